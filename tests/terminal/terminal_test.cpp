#include "platform/terminal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <utility>

#include "platform/line_terminal.hpp"
#include "platform/signals.hpp"
#include "base/errors.hpp"
#include "support/case_in_child.hpp"
#include "support/counted_output.hpp"
#include "support/temp_dir.hpp"
#include "terminal/pty_harness.hpp"

namespace npc::testing {
namespace {

using namespace std::chrono_literals;
using testing::CountedOutput;
using testing::PtyPair;
using testing::VirtualScreen;

// Tests name just the fields they change with designated initializers, which must follow the order
// of declaration here, so reordering the fields breaks their calls.
struct Options {
  int rows = 25;
  int columns = 80;
  // With false the pty is left without a size, so the Terminal has to find one elsewhere, as
  // SizeOfANewPty checks.
  bool setSize = true;
  // With false the request for the cursor's position gets no reply while the Terminal opens.
  bool answer = true;
  bool utf8 = true;
  // With false the Terminal drives the screen alone and must leave the terminal settings as they
  // were.
  bool readKeys = true;
  std::string term = "xterm-256color";
};

// A Terminal on the slave side of a pty whose master side is rendered by
// libvterm. The constructor asks where the cursor is, so it runs while this
// thread answers.
struct OnPty {
  // No Terminal is made yet, so a test can still move the cursor, type keys or change the size and
  // have open() meet that state.
  explicit OnPty(Options o = {}) : options(o), pty(o.rows, o.columns, o.setSize) {}

  // Builds the Terminal on another thread while this one pumps the master side. Done on one
  // thread, the constructor would wait for an answer that nobody is there to give.
  Terminal& open() {
    TerminalSetup setup;
    setup.keyFd = pty.slave();
    setup.screenFd = pty.slave();
    setup.readKeys = options.readKeys;
    setup.term = options.term;
    setup.utf8 = options.utf8;
    setup.output = output;
    // The setup is captured by copy, so the thread does not depend on this function's local
    // variable.
    auto made = std::async(std::launch::async, [setup] { return std::make_unique<Terminal>(setup); });
    while (made.wait_for(1ms) != std::future_status::ready) opening += pty.pumpOnce(5ms, options.answer);
    // An exception thrown by the constructor comes out of get() on this thread; RefusedTerminals
    // relies on that to catch RunTimeError.
    terminal = made.get();
    // Takes what is left of the opening output, so that a later flushed() returns what the test
    // itself caused.
    opening += pty.drain(50ms);
    return *terminal;
  }

  // Flushes and returns what reached the master side.
  std::string flushed() {
    // The flush has to come first: drawing is held in the Terminal until then, and the drain would
    // miss it.
    terminal->flush();
    return pty.drain();
  }

  // Waits at most two seconds for typed bytes to become readable on the slave side. The result of
  // the poll is not looked at, so running out of time shows up later as a failed expectation.
  void waitReadable() {
    pollfd p{pty.slave(), POLLIN, 0};
    ::poll(&p, 1, 2000);
  }

  VirtualScreen& screen() { return pty.screen(); }

  Options options;
  PtyPair pty;
  // Must stay declared after pty, because its initializer calls pty.slave(). It is shared with the
  // Terminal's setup, which lets a test read the counts while the Terminal is in use.
  std::shared_ptr<CountedOutput> output = std::make_shared<CountedOutput>(pty.slave());
  // Declared after pty and output, so it is destroyed before them, while the slave side it writes
  // to still exists.
  std::unique_ptr<Terminal> terminal;
  std::string opening;  // what reached the master side while it opened
};

// Writes to the right from the given column with no wrap, so the caller keeps the text within the
// row. The cast keeps bytes above 0x7F in 128 to 255 where char is signed.
void putText(Terminal& t, int row, int column, std::string_view text) {
  for (char c : text) t.put(row, column++, static_cast<unsigned char>(c));
}

TEST(TerminalStart, PositionFromTheTerminalsAnswer) {
  OnPty on;
  // Puts the virtual terminal's cursor on row 10, column 5 before the Terminal asks, so the answer
  // differs from the fallback of last row, column 1.
  on.screen().feed("\x1b[10;5H");
  Terminal& t = on.open();
  EXPECT_EQ(t.width(), 80);
  EXPECT_EQ(t.height(), 25);
  EXPECT_EQ(t.startRow(), 10);
  EXPECT_EQ(t.startColumn(), 5);
}

TEST(TerminalStart, WithoutAnAnswerTheLastRow) {
  OnPty on({.rows = 30, .columns = 100, .answer = false});
  Terminal& t = on.open();
  EXPECT_EQ(t.startRow(), 30);
  EXPECT_EQ(t.startColumn(), 1);
  EXPECT_EQ(t.width(), 100);
}

TEST(TerminalStart, KeysTypedBeforeTheAnswerAreKept) {
  OnPty on;
  // Sent before open(), so these bytes lie ahead of the position answer in the same input. The
  // constructor must pick out the answer and keep the rest in order.
  on.pty.send("ab");
  Terminal& t = on.open();
  EXPECT_EQ(t.next(), Key::character('a'));
  EXPECT_EQ(t.next(), Key::character('b'));
}

TEST(TerminalStart, SizeOfANewPty) {
  OnPty known({.setSize = false});
  EXPECT_EQ(known.open().height(), 24);  // terminfo's lines for xterm-256color
  EXPECT_EQ(known.terminal->width(), 80);
  // With neither a window size nor a terminfo entry, 25 rows by 80 columns is used; the known
  // terminal above gets 24 rows from its entry.
  OnPty unknown({.setSize = false, .term = "no-such-terminal"});
  EXPECT_EQ(unknown.open().height(), 25);
  EXPECT_EQ(unknown.terminal->width(), 80);
  // A size with one side unknown (a serial line's) is no size: terminfo's
  // is taken, not a width or height of 0.
  for (const auto& [rows, columns] : {std::pair{30, 0}, std::pair{0, 100}}) {
    OnPty half;
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    // Overwrites the 25 by 80 that the harness set, and must happen before open() reads the size.
    ASSERT_EQ(::ioctl(half.pty.slave(), TIOCSWINSZ, &ws), 0);
    EXPECT_EQ(half.open().height(), 24) << rows << "x" << columns;
    EXPECT_EQ(half.terminal->width(), 80) << rows << "x" << columns;
  }
}

TEST(TerminalStart, RefusedTerminals) {
  // Each case fails on one count alone: a row too few, a column too few (20 is the least), or a
  // terminal type that cannot be driven.
  const Options refused[] = {{.rows = 1}, {.columns = 19}, {.term = "dumb"}};
  for (const auto& o : refused) {
    OnPty on(o);
    const termios before = on.pty.settings();
    try {
      on.open();
      ADD_FAILURE() << o.rows << "x" << o.columns << " " << o.term << " accepted";
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.condition(), Condition::startFailure);
      EXPECT_FALSE(e.text().empty());
    }
    // A refused start must leave the settings untouched, since the caller gets no Terminal on
    // which to call restore().
    EXPECT_TRUE(testing::sameSettings(before, on.pty.settings()));
  }
}

// A resize to the smallest usable size is taken; one below it leaves the
// old size.
TEST(TerminalStart, NewSizesAtTheSmallestEdge) {
  struct Case {
    int rows, columns;
    bool taken;
  };
  // 2 by 20 is the least on both sides at once. The next two fall one short on a single side and
  // must leave 25 by 80 in force; the last is an ordinary change.
  const Case cases[] = {{2, 20, true}, {1, 20, false}, {2, 19, false}, {30, 100, true}};
  for (const Case& c : cases) {
    OnPty on;
    Terminal& t = on.open();
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(c.rows);
    ws.ws_col = static_cast<unsigned short>(c.columns);
    ASSERT_EQ(::ioctl(on.pty.slave(), TIOCSWINSZ, &ws), 0);
    ::raise(SIGWINCH);  // the pty's own goes to its foreground group, not to this test
    EXPECT_EQ(t.takeNewSize(), c.taken) << c.rows << "x" << c.columns;
    EXPECT_EQ(t.height(), c.taken ? c.rows : 25) << c.rows << "x" << c.columns;
    EXPECT_EQ(t.width(), c.taken ? c.columns : 80) << c.rows << "x" << c.columns;
  }
}

TEST(TerminalModes, RawWhileRunningRestoredAfter) {
  OnPty on;
  const termios before = on.pty.settings();
  Terminal& t = on.open();
  const termios raw = on.pty.settings();
  // With these off, control keys arrive as bytes: Ctrl-C as 3 instead of a signal, Ctrl-S as 19
  // instead of stopping output, Enter as 13 instead of a newline. KeysAsTyped depends on this.
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL | INLCR | IGNCR), 0u);
  EXPECT_NE(raw.c_oflag & OPOST, 0u);
  // A read waits for at least one byte and has no timer of its own.
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  t.restore();
  EXPECT_TRUE(testing::sameSettings(before, on.pty.settings()));
  EXPECT_NE(on.pty.drain(), "");
  // Given back once: a second restore sends nothing more.
  t.restore();
  EXPECT_TRUE(testing::sameSettings(before, on.pty.settings()));
  EXPECT_EQ(on.pty.drain(200ms), "");
}

TEST(TerminalModes, ScreenOnlyLeavesTheKeysAlone) {
  OnPty on({.readKeys = false});
  const termios before = on.pty.settings();
  on.pty.send("xy");
  on.screen().feed("\x1b[7;3H");
  Terminal& t = on.open();
  EXPECT_EQ(t.startRow(), 7);
  EXPECT_TRUE(testing::sameSettings(before, on.pty.settings()));
  // Nor the keypad's mode: its keys are read elsewhere.
  t.restore();
  // What was sent while opening is included, because that is when the keypad would be switched on;
  // the drain covers the switch back at restore().
  const std::string sent = on.opening + on.pty.drain(200ms);
  EXPECT_EQ(sent.find("\x1b[?1h"), std::string::npos);
  EXPECT_EQ(sent.find("\x1b[?1l"), std::string::npos);
}

// Keys read elsewhere, so no key wait: a continue in the foreground is
// taken when the screen is next written, which then goes on being drawn.
TEST(TerminalModes, ScreenOnlyDrawsOnAfterAContinue) {
  caseInChild([] {
    installSignalHandlers();
    OnPty on({.readKeys = false});
    Terminal& t = on.open();
    putText(t, 3, 1, "before");
    on.flushed();
    ::raise(SIGCONT);
    putText(t, 4, 1, "after");
    on.flushed();
    putText(t, 5, 1, "later");
    on.flushed();
    EXPECT_EQ(on.screen().row(3), "before");
    EXPECT_EQ(on.screen().row(5), "later");
    t.restore();
  });
}

TEST(TerminalOutput, CharactersAsTheirGlyphs) {
  OnPty on;
  Terminal& t = on.open();
  // The bytes stand for code page 437 glyphs, so control codes are drawn and not obeyed: 0x01 is a
  // face, 0x07 a bullet, 0x0D a note, 0x1B an arrow. 0x00 shows as a space. Writing starts at
  // column 5, hence the four leading spaces expected in the row.
  const unsigned char bytes[] = {'H', 'i', 0x01, 0x82, 0x00, 0x7F, 0xDB, 0x1B, 0x07, 0x0D};
  for (int i = 0; i < 10; ++i) t.put(3, 5 + i, bytes[i]);
  const std::string sent = on.flushed();
  EXPECT_EQ(on.screen().row(3), "    Hi\u263A\u00E9 \u2302\u2588\u2190\u2022\u266A");
  EXPECT_EQ(on.screen().bells(), 0);
  for (char c : sent.substr(sent.find('H')))
    EXPECT_FALSE(c == '\a' || c == '\r') << "a control byte reached the terminal";
}

TEST(TerminalOutput, PlainAsciiTerminal) {
  OnPty on({.utf8 = false});
  Terminal& t = on.open();
  // Without UTF-8, whatever is not printable ASCII becomes a question mark. That includes 0x00,
  // which is a space on a UTF-8 terminal.
  const unsigned char bytes[] = {'A', 0x82, 0x07, 0x00, '~', 0x7F};
  for (int i = 0; i < 6; ++i) t.put(2, 1 + i, bytes[i]);
  EXPECT_EQ(on.flushed().find('\a'), std::string::npos);
  EXPECT_EQ(on.screen().row(2), "A???~?");
}

TEST(TerminalOutput, ScrollKeepsTheLastRow) {
  OnPty on;
  on.screen().feed("\x1b[25;1Hstatus line");
  Terminal& t = on.open();
  putText(t, 1, 1, "first");
  putText(t, 2, 1, "second");
  putText(t, 24, 1, "last");
  // Moves rows 1 to 24 up by one: "first" is gone, "second" goes from row 2 to 1, "last" from 24
  // to 23, and row 24 is free for "new". Row 25 lies outside the range and must not move.
  t.scrollUp(1, 24);
  putText(t, 24, 1, "new");
  on.flushed();
  EXPECT_EQ(on.screen().row(1), "second");
  EXPECT_EQ(on.screen().row(23), "last");
  EXPECT_EQ(on.screen().row(24), "new");
  EXPECT_EQ(on.screen().row(25), "status line");
}

TEST(TerminalOutput, BlankRowsAndBell) {
  OnPty on;
  Terminal& t = on.open();
  for (int r = 1; r <= 4; ++r) putText(t, r, 1, "row " + std::to_string(r));
  // Both ends of the range are blanked, so rows 2 and 3 go and their neighbours 1 and 4 stay.
  t.blankRows(2, 3);
  t.bell();
  on.flushed();
  EXPECT_EQ(on.screen().row(1), "row 1");
  EXPECT_EQ(on.screen().row(2), "");
  EXPECT_EQ(on.screen().row(3), "");
  EXPECT_EQ(on.screen().row(4), "row 4");
  EXPECT_EQ(on.screen().bells(), 1);
}

TEST(TerminalOutput, LastColumnThenNextRow) {
  OnPty on;
  Terminal& t = on.open();
  // Fills columns 79 and 80. Terminals differ in where the cursor stands after the last column, so
  // the next put must still land on row 6 and not a row lower.
  putText(t, 5, 79, "xy");
  t.put(6, 1, 'z');
  on.flushed();
  EXPECT_EQ(on.screen().row(5).substr(78), "xy");
  EXPECT_EQ(on.screen().row(6), "z");
}

TEST(TerminalCursor, ShapesAndVisibility) {
  OnPty on;
  Terminal& t = on.open();
  t.showCursor(5, 10, CursorShape::underline);
  on.flushed();
  EXPECT_TRUE(on.screen().cursorVisible());
  EXPECT_EQ(on.screen().cursorShape(), VirtualScreen::Shape::underline);
  EXPECT_EQ(on.screen().cursorRow(), 5);
  EXPECT_EQ(on.screen().cursorColumn(), 10);
  t.showCursor(5, 11, CursorShape::block);
  on.flushed();
  EXPECT_EQ(on.screen().cursorShape(), VirtualScreen::Shape::block);
  EXPECT_EQ(on.screen().cursorColumn(), 11);
  // No showCursor follows before the flush, so the hide has to reach the terminal.
  t.hideCursor();
  putText(t, 6, 1, "out");
  on.flushed();
  EXPECT_FALSE(on.screen().cursorVisible());
}

// Where the terminal goes on after the run: the first and last rows count,
// a column beyond either side is the nearest one.
TEST(TerminalCursor, PlacedOnEveryRow) {
  struct Case {
    int row, column, shownRow, shownColumn;
  };
  const Case cases[] = {{1, 5, 1, 5}, {25, 80, 25, 80}, {1, 0, 1, 1}, {12, 99, 12, 80}};
  for (const Case& c : cases) {
    OnPty on;
    Terminal& t = on.open();
    // Leaves the cursor on row 10, which no case expects, so placeCursor has to move it.
    putText(t, 10, 10, "x");
    t.placeCursor(c.row, c.column);
    on.flushed();
    EXPECT_EQ(on.screen().cursorRow(), c.shownRow) << c.row << "," << c.column;
    EXPECT_EQ(on.screen().cursorColumn(), c.shownColumn) << c.row << "," << c.column;
  }
}

// The cursor's shapes, and the terminal's own shape at the end, go by the
// entry's Ss alone, whatever the terminal is called: rxvt-unicode and kitty
// take ESC [ 0 SP q for a blinking block. Without Ss, cvvis shows insert mode.
TEST(TerminalCursor, ShapesWhereTheEntryNamesThem) {
  TempDir terminfo;
  terminfo.write("entries.src",
                 "npc-shapes|vt220 with Ss,\n\tSs=\\E[%p1%d q, Se=\\E[0 q, use=vt220,\n"
                 "npc-plain|vt220 without Ss,\n\tuse=vt220,\n"
                 "rxvt-npc|rxvt-like without Ss,\n\tcvvis=\\E[?25h\\E[?12h, use=vt220,\n"
                 "xterm-npc|xterm-like without Ss,\n\tuse=vt220,\n");
  ASSERT_EQ(std::system(
                ("tic -x -o '" + terminfo.path() + "' '" + terminfo.file("entries.src") + "' 2>/dev/null").c_str()),
            0);
  ::setenv("TERMINFO", terminfo.path().c_str(), 1);
  for (const auto& [term, shapes] : {std::pair{"npc-shapes", true}, std::pair{"npc-plain", false},
                                     std::pair{"rxvt-npc", false}, std::pair{"xterm-npc", false}}) {
    OnPty on({.term = term});
    Terminal& t = on.open();
    t.showCursor(5, 10, CursorShape::underline);
    std::string sent = on.flushed();
    t.showCursor(5, 11, CursorShape::block);
    sent += on.flushed();
    t.restore();
    sent += on.pty.drain();
    EXPECT_EQ(sent.find("\x1b[4 q") != std::string::npos, shapes) << term << ::testing::PrintToString(sent);
    EXPECT_EQ(sent.find("\x1b[0 q") != std::string::npos, shapes) << term << ::testing::PrintToString(sent);
    if (std::string(term) == "rxvt-npc") {
      EXPECT_NE(sent.find("\x1b[?25h\x1b[?12h"), std::string::npos) << ::testing::PrintToString(sent);
    }
    if (!shapes) {
      EXPECT_EQ(sent.find(" q"), std::string::npos) << term << ::testing::PrintToString(sent);
    }
  }
  ::unsetenv("TERMINFO");
}

// The Linux console has no DECSCUSR: its entry's cvvis and cnorm give the
// block and the usual cursor, and the end gives back cnorm only.
TEST(TerminalCursor, ShapesOnTheLinuxConsole) {
  OnPty on({.term = "linux"});
  Terminal& t = on.open();
  t.showCursor(5, 10, CursorShape::block);
  std::string sent = on.flushed();
  EXPECT_NE(sent.find("\x1b[?25h\x1b[?8c"), std::string::npos) << ::testing::PrintToString(sent);
  t.showCursor(5, 11, CursorShape::underline);
  // Added to the earlier output so that the search for " q" at the end covers both shapes as well
  // as the restore.
  sent += on.flushed();
  EXPECT_NE(sent.find("\x1b[?25h\x1b[?0c"), std::string::npos) << ::testing::PrintToString(sent);
  // Shown again after it was hidden: cvvis itself shows the block, and no
  // cnorm after it takes the block away.
  t.hideCursor();
  putText(t, 6, 1, "out");
  on.flushed();
  t.showCursor(5, 12, CursorShape::block);
  const std::string again = on.flushed();
  EXPECT_NE(again.find("\x1b[?25h\x1b[?8c"), std::string::npos) << ::testing::PrintToString(again);
  EXPECT_EQ(again.find("\x1b[?0c"), std::string::npos) << ::testing::PrintToString(again);
  sent += again;
  t.restore();
  sent += on.pty.drain();
  EXPECT_EQ(sent.find(" q"), std::string::npos) << ::testing::PrintToString(sent);
  EXPECT_TRUE(on.screen().cursorVisible());
}

// cons25 (the FreeBSD console) cannot hide its cursor: a hide leaves it as
// it is, so the block shown again needs nothing, least of all the cnorm that
// would make it the usual cursor.
TEST(TerminalCursor, ACursorThatCannotBeHidden) {
  OnPty on({.term = "cons25"});
  Terminal& t = on.open();
  t.showCursor(5, 10, CursorShape::block);
  const std::string sent = on.flushed();
  // This entry's sequence for the block cursor; the one for the usual cursor, searched for below,
  // ends in 0C instead of 1C.
  EXPECT_NE(sent.find("\x1b[=1C"), std::string::npos) << ::testing::PrintToString(sent);
  t.hideCursor();
  putText(t, 6, 1, "out");
  on.flushed();
  t.showCursor(5, 10, CursorShape::block);
  const std::string again = on.flushed();
  EXPECT_EQ(again.find("\x1b[=0C"), std::string::npos) << ::testing::PrintToString(again);
}

TEST(TerminalCursor, HiddenAroundALargeUpdate) {
  OnPty on;
  Terminal& t = on.open();
  t.showCursor(1, 1, CursorShape::underline);
  on.flushed();
  t.hideCursor();
  putText(t, 2, 1, std::string(70, 'x'));
  t.showCursor(3, 1, CursorShape::underline);
  const std::string sent = on.flushed();
  // Offset 0 means the hide goes out ahead of the text; otherwise the cursor would be seen running
  // along the 70 characters. A single typed character gets no hide at all, as
  // TypingAtTheEndOfAnAnswer requires.
  EXPECT_EQ(sent.find("\x1b[?25l"), 0u);
  EXPECT_TRUE(on.screen().cursorVisible());
}

// A terminal that passes CR on as it is (-icrnl): its CR LF is one Enter,
// and a lone LF is one too.
TEST(LineTerminalKeys, CrLfIsOneEnter) {
  PtyPair pty(25, 80);
  termios modes{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &modes), 0);
  modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
  ASSERT_EQ(::tcsetattr(pty.slave(), TCSANOW, &modes), 0);
  LineTerminal lines(pty.slave(), -1, true);
  pty.send("ab\r\nc\n");
  std::string got;
  for (int i = 0; i < 5; ++i) {
    const Key key = lines.next();
    got += key.kind == KeyKind::character ? static_cast<char>(key.code) : '#';
  }
  EXPECT_EQ(got, "ab\rc\r");
}

TEST(TerminalRestore, GivesBackWhatItChanged) {
  OnPty on;
  Terminal& t = on.open();
  putText(t, 1, 1, "top");
  // Scrolling part of the screen and showing a block cursor give restore() a scroll region and a
  // shape to undo.
  t.scrollUp(1, 24);
  putText(t, 24, 1, "end");
  t.showCursor(24, 4, CursorShape::block);
  on.flushed();
  // Hidden just before the end, so restore() must itself show the cursor again, at its last shown
  // place, row 24, column 4.
  t.hideCursor();
  t.restore();
  const std::string sent = on.pty.drain();
  EXPECT_NE(sent.find("\x1b[?1l\x1b>"), std::string::npos) << "keypad mode";
  EXPECT_NE(sent.find("\x1b[0 q"), std::string::npos) << "cursor shape";
  EXPECT_TRUE(on.screen().cursorVisible());
  EXPECT_EQ(on.screen().cursorRow(), 24);
  EXPECT_EQ(on.screen().cursorColumn(), 4);
  // The whole screen scrolls again: the region is reset, to rows that
  // exist (a terminal may refuse a region past its last row).
  EXPECT_NE(sent.find("\x1b[1;25r"), std::string::npos) << ::testing::PrintToString(sent);
  // A line feed on the last row scrolls the whole screen only if the region was reset, which moves
  // "end" from row 24 to 23.
  on.screen().feed("\x1b[25;1H\n");
  EXPECT_EQ(on.screen().row(23), "end");
}

// What one typed key costs, as the console drives the screen for it.
TEST(TerminalCost, TypingAtTheEndOfAnAnswer) {
  OnPty on;
  Terminal& t = on.open();
  t.showCursor(5, 10, CursorShape::underline);
  on.flushed();
  const struct {
    unsigned char ch;
    std::string bytes;
  } cases[] = {{'x', "x"}, {0x82, "\xc3\xa9"}, {0x01, "\xe2\x98\xba"}};
  int column = 10;
  for (const auto& c : cases) {
    // A copy of the counters, so the differences below belong to this one key.
    const CountedOutput before = *on.output;
    t.hideCursor();
    t.put(5, column, c.ch);
    t.showCursor(5, ++column, CursorShape::underline);
    // The glyph's own bytes and nothing else: the cursor already stands where the character goes
    // and ends up where it is wanted, so hiding, moving and showing it must cost nothing.
    EXPECT_EQ(on.flushed(), c.bytes);
    EXPECT_EQ(on.output->writes - before.writes, 1u);
    EXPECT_EQ(on.output->bytes - before.bytes, c.bytes.size());
  }
  // Three characters from column 10 lead to 13, although their glyphs take one, two and three
  // bytes: the column counts characters, not bytes.
  EXPECT_EQ(on.screen().cursorColumn(), 13);
}

TEST(TerminalCost, InsertingInTheMiddle) {
  OnPty on;
  Terminal& t = on.open();
  putText(t, 5, 1, "abcdef");
  t.showCursor(5, 3, CursorShape::block);
  on.flushed();
  const CountedOutput before = *on.output;
  t.hideCursor();
  putText(t, 5, 3, "Xcdef");
  t.showCursor(5, 4, CursorShape::block);
  on.flushed();
  EXPECT_EQ(on.output->writes - before.writes, 1u);
  // The five characters "Xcdef" leave the cursor at column 8, and it must go back to 4. Four bytes
  // are enough for that, as four backspaces or one move sequence, which makes 9 and leaves no room
  // for a hide.
  EXPECT_LE(on.output->bytes - before.bytes, 9u);
  EXPECT_EQ(on.screen().row(5), "abXcdef");
  EXPECT_EQ(on.screen().cursorColumn(), 4);
}

TEST(TerminalKeys, KeysAsTyped) {
  OnPty on;
  Terminal& t = on.open();
  on.pty.send("a\x1b[D\x1bOH\x1b[3~\x03\x1a\x11\x13\x16\x1c\x1d\r\x7f\xc3\xa9");
  const Key expected[] = {Key::character('a'), Key::of(NamedKey::left), Key::of(NamedKey::home), Key::of(NamedKey::del),
                          Key::character(3),   Key::character(26),      Key::character(17),      Key::character(19),
                          Key::character(22),  Key::character(28),      Key::character(29),      Key::character(13),
                          Key::character(8),   Key::character(0x82)};
  for (const Key& k : expected) EXPECT_EQ(t.next(), k);
}

TEST(TerminalKeys, LoneEscapeAfterAPause) {
  OnPty on;
  Terminal& t = on.open();
  // An escape byte may begin a key sequence, so it counts as a key of its own only once nothing
  // has followed for a while. The "z" is therefore sent after the escape has been read.
  on.pty.send("\x1b");
  EXPECT_EQ(t.next(), Key::character(27));
  on.pty.send("z");
  EXPECT_EQ(t.next(), Key::character('z'));
}

TEST(TerminalKeys, EscapeWaitFromEscdelay) {
  const struct {
    const char* value;
    int ms;
  } cases[] = {
      {nullptr, 300},
      {"", 300},
      {"50", 50},
      {"1000", 1000},
      {"0", 0},
      {"0x20", 32},
      {"-5", 300},
      {"12ms", 300},
      {"99999999999", 300},
      // ncurses takes every value that fits an int.
      {"2147483647", 2147483647},
      {"2147483648", 300},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeDelay(c.value).count(), c.ms) << (c.value ? c.value : "unset");
}

// A locale that is named but not installed is taken by its name, in any
// case, and only the first variable set counts, as for an installed one.
TEST(TerminalStart, CodesetOfALocaleNotInstalled) {
  // The variables are consulted in the order LC_ALL, LC_CTYPE, LANG, and an empty one counts as
  // unset: in the third case LANG decides. In the last case LC_ALL is set, so the UTF-8 in LANG
  // has no effect.
  const struct {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    bool utf8;
  } cases[] = {
      {"xx_YY.UTF-8", nullptr, nullptr, true},
      {nullptr, "xx_YY.Utf8", nullptr, true},
      {"", nullptr, "xx_YY.utf-8", true},
      {nullptr, nullptr, "xx_YY.ISO-8859-1", false},
      {"xx_YY.ISO-8859-1", nullptr, "xx_YY.UTF-8", false},
  };
  const char* const names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  // The environment belongs to the whole process, so it is put back for later tests. The optional
  // tells a variable that was unset from one that was empty.
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i)
    if (const char* v = std::getenv(names[i])) saved[i] = v;
  for (const auto& c : cases) {
    const char* values[] = {c.lcAll, c.lcCtype, c.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i])
        ::setenv(names[i], values[i], 1);
      else
        ::unsetenv(names[i]);
    }
    EXPECT_EQ(localeIsUtf8(), c.utf8) << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " "
                                      << (c.lang ? c.lang : "-");
  }
  for (int i = 0; i < 3; ++i) {
    if (saved[i])
      ::setenv(names[i], saved[i]->c_str(), 1);
    else
      ::unsetenv(names[i]);
  }
}

TEST(TerminalKeys, DiscardTypeAhead) {
  OnPty on;
  Terminal& t = on.open();
  on.pty.send("abc");
  // Without this wait the discard could run before "abc" has arrived, and next() would then return
  // 'a'.
  on.waitReadable();
  t.discardTypeAhead();
  on.pty.send("z");
  EXPECT_EQ(t.next(), Key::character('z'));
}

TEST(TerminalKeys, TerminalGoneEndsTheRun) {
  OnPty on;
  Terminal& t = on.open();
  // With the master side closed no key can ever come, so next() must end the run as a hangup would
  // and not wait.
  on.pty.closeMaster();
  try {
    t.next();
    ADD_FAILURE() << "no end";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.cause, EndCause::endingSignal);
    EXPECT_EQ(end.signal, SIGHUP);
  }
  // Must still return without throwing, although nothing is left at the other end.
  t.restore();
}

// The signal paths change process-wide handlers: each runs in a child.
class TerminalSignals : public ::testing::Test {
 protected:
  // In this style the child runs the test program afresh instead of going on from a bare fork,
  // which matters because open() starts threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The break is raised after "a" was typed and is still delivered first. The child leaves through
// _exit with 0 only if every key matched.
TEST_F(TerminalSignals, BreakArrivesAsAKey) {
  EXPECT_EXIT(
      {
        installSignalHandlers();
        OnPty on;
        Terminal& t = on.open();
        on.pty.send("a");
        ::raise(SIGINT);
        const bool ok = t.next() == Key::userBreak() && t.next() == Key::character('a');
        ::raise(SIGINT);
        t.discardTypeAhead();  // drops the pending break too
        on.pty.send("b");
        ::_exit(ok && t.next() == Key::character('b') ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(TerminalSignals, EndingSignalEndsTheRun) {
  EXPECT_EXIT(
      {
        installSignalHandlers();
        OnPty on;
        Terminal& t = on.open();
        ::raise(SIGTERM);
        try {
          // The signal was raised before this call, so next() must notice one already pending and
          // not block. Status 1 means it returned normally, 2 that the run ended for another
          // reason.
          t.next();
        } catch (const RunEnd& end) {
          ::_exit(end.cause == EndCause::endingSignal && end.signal == SIGTERM ? 0 : 2);
        }
        ::_exit(1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace npc::testing
