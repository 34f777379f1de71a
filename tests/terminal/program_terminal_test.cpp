// The built editor on a pseudo-terminal, as a user sees it through a
// libvterm screen: whole runs, the dialogue's layout, the break and the
// fatal end, and what signals and a lost output do to a run.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/binary_run.hpp"
#include "support/example_character.hpp"
#include "terminal/pty_harness.hpp"

namespace npc::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::MatchesRegex;

const std::string reportPattern = " in module TOVRA    at address [0-9A-F]{4}:[0-9A-F]{4}";

const char* const insertKey = "\x1b[2~";
const char* const leftKey = "\x1b[D";
const char* const homeKey = "\x1b[H";
const char* const endKey = "\x1b[F";

bool isRaw(const termios& t) { return (t.c_lflag & (ECHO | ICANON)) == 0; }

// Single-quoted for sh.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// What the program wrote with the terminal's control sequences left out, so
// that a prompt the terminal layer wraps with a cursor move still reads as
// one text.
std::string withoutControls(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') {
      out += bytes[i];
    } else if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
    } else {
      ++i;  // ESC and one more byte
    }
  }
  return out;
}

// One run of the editor on the terminal, in dir. Prompts are awaited in the
// order the program writes them, so a prompt asked again is not mistaken
// for its earlier appearance.
class Dialogue {
 public:
  explicit Dialogue(const TempDir& dir, std::vector<std::string> argv = {editorBinary()},
                    std::vector<std::string> environment = {}, int rows = 25, int columns = 80)
      : session_(std::move(argv), options(dir, std::move(environment), rows, columns)) {}

  // argv for a shell that prints before it runs the editor in its place.
  static std::vector<std::string> after(const std::string& shellPrintf) {
    return {"/bin/sh", "-c", "printf " + quoted(shellPrintf) + "; exec " + quoted(editorBinary())};
  }

  PtySession& session() { return session_; }
  VirtualScreen& screen() { return session_.screen(); }

  // Waits until text has been written after what was awaited before and,
  // for an answer, the program waits for a key (its cursor shown; the key
  // wait at the end keeps it hidden).
  bool reach(const std::string& text, bool answerAwaited = true) {
    if (lost_) return false;  // one missed prompt is enough; the rest would only time out
    lost_ = true;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
      const auto at = withoutControls(session_.output()).find(text, seen_);
      if (at != std::string::npos && (!answerAwaited || screen().cursorVisible())) {
        session_.pump(20ms);
        seen_ = at + text.size();
        lost_ = false;
        return true;
      }
      if (!session_.running()) {
        session_.pump(20ms);
        if (withoutControls(session_.output()).find(text, seen_) == std::string::npos) return false;
      }
      session_.pump(20ms);
    }
    return false;
  }

  // The first-time question, then the menu's choice of a new character.
  void newCharacter(const std::string& firstTime) {
    answer("y/n? ", firstTime);
    answer("What do you wish to do? ", "1");
  }

  // The first-time question answered n, then the menu's choice of editing
  // the character of that number.
  void editCharacter(const std::string& number) {
    answer("y/n? ", "n");
    answer("What do you wish to do? ", "2");
    answer("NPC's Number? ", number);
  }

  void answer(const std::string& prompt, const std::string& keys) {
    ASSERT_TRUE(reach(prompt)) << "no prompt " << prompt << "\n" << screen().text();
    session_.send(keys + "\r");
  }

  // The rows from..to as shown.
  std::vector<std::string> rows(int from, int to) {
    std::vector<std::string> out;
    for (int r = from; r <= to; ++r) out.push_back(session_.screen().row(r));
    return out;
  }

  // Pumps the output until the program has been quiet for a moment.
  void settle() {
    const auto end = std::chrono::steady_clock::now() + 5s;
    for (std::size_t seen = std::string::npos; seen != session_.output().size() && std::chrono::steady_clock::now() < end;) {
      seen = session_.output().size();
      session_.pump(150ms);
    }
  }

  // Pumps the output until condition holds (or 20 seconds went by: a loaded
  // machine can hold a run up for long).
  template <class F>
  bool until(F condition) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!condition() && std::chrono::steady_clock::now() < end) session_.pump(20ms);
    return condition();
  }

  // Pumps the output until the program has read every byte sent (the pty's
  // input queue is empty), however long a loaded machine takes.
  bool drained() {
    for (const auto end = std::chrono::steady_clock::now() + 20s; session_.unreadInput() != 0; session_.pump(10ms))
      if (std::chrono::steady_clock::now() >= end) return false;
    return true;
  }

  // Answers the key wait at the end. Keys that arrive during its short
  // pause are thrown away, so the key is pressed until the program goes.
  int pressKeyToEnd(const std::string& key) {
    for (int i = 0; i < 100 && session_.running(); ++i) {
      session_.send(key);
      session_.pump(100ms);
    }
    return finish();
  }

  // Waits for the exit; the exit status, or -1.
  int finish() {
    if (!session_.waitForExit()) return -1;
    return session_.exitCode().value_or(-1);
  }

 private:
  static PtyOptions options(const TempDir& dir, std::vector<std::string> environment, int rows, int columns) {
    PtyOptions o;
    o.workDir = dir.path();
    o.environment = std::move(environment);
    o.rows = rows;
    o.columns = columns;
    return o;
  }

  PtySession session_;
  std::size_t seen_ = 0;
  bool lost_ = false;
};

// A directory with a counter file and the example character as npc1.txt.
void storeExample(const TempDir& dir) {
  dir.write("npcs.txt", "1\r\n");
  dir.write("npc1.txt", exampleFile);
}

// ---- whole runs -----------------------------------------------------------

TEST(ProgramRun, FirstCharacterThenAnEditingRound) {
  TempDir dir;
  {
    Dialogue d(dir);
    d.newCharacter("y");
    for (std::size_t i = 0; i < exampleAnswers.size(); ++i) d.answer(characterPrompts[i], exampleAnswers[i]);
    EXPECT_EQ(d.finish(), 0);
    // Twenty-four rows of dialogue: the first has scrolled away, and the
    // last row is never written.
    EXPECT_THAT(d.rows(1, 25),
                ::testing::ElementsAre(
                    "1)New Character", "2)Edit Character", "What do you wish to do? 1", "Name? Ann", "Hello? Hi",
                    "Speech 1? a", "Speech 2? b", "Speech 3? c", "Speech 4? d", "Speech 5? e",
                    "Temper (More = Gets anoyed quicker Max  1000, min  0)? 500",
                    "Fun (More = Funner Max  1000, Min  0)? 10", "Honesty (More = More Honest Max  1000, Min  0)? 0",
                    "Ruthlessness (Higher = More Dangerous situations an NPC will put themself in to",
                    "get his goal Max 1000 Min 0)? 1000", "Romance (More = A more Loving NPC Max 1000,Min 0)? 3",
                    "Sensitivity (More = More Sensitive Max 1000, Min 0)? 7",
                    "Emotion (More = The NPC will show more emotion Max 1000, Min 0)? 2",
                    "Inpulsity (More = Less an NPC stops and thinks about there actions Max 1000, Min", " 0)? 4",
                    "Generosity (More = More Generous NPC Max 1000, Min 0)? 1",
                    "Alignment (Positive = Holy, Negative = Evil Max 100 Min -100)? -100",
                    "Chaos (More = The NPC likes dealing more damage to things Max 1000 Min 0)? 5", "", ""));
    // The shell's prompt comes on the row below the last answer.
    EXPECT_EQ(d.screen().cursorRow(), 24);
    EXPECT_EQ(d.screen().cursorColumn(), 1);
    EXPECT_EQ(dir.read("npcs.txt"), "1\r\n");
    EXPECT_EQ(dir.read("npc1.txt"), exampleFile);
    EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings()));
  }
  {
    Dialogue d(dir);
    d.editCharacter("1");
    d.answer("Which do you want to edit? ", "1");
    d.answer("New Name? ", "Bob");
    d.answer("Edit More y/n? ", "n");
    EXPECT_EQ(d.finish(), 0);
    EXPECT_THAT(d.rows(4, 17),
                ::testing::ElementsAre("What do you wish to do? 2", "NPC's Number? 1", "1)Name: Ann",
                                       "2)Hello Speech: Hi", "3)Text 1: a", "4)Text 2: b", "5)Text 3: c",
                                       "6)Text 4: d", "7)Text 5: e", "8)Main Menu", "Which do you want to edit? 1",
                                       "New Name? Bob", "Edit More y/n? n", ""));
    EXPECT_EQ(d.screen().cursorRow(), 17);
    EXPECT_EQ(d.screen().cursorColumn(), 1);
    EXPECT_EQ(dir.read("npc1.txt"), exampleFile + "\"Bob\"\r\n");
    EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings()));
  }
}

// Terminals without cursor control: the dialogue line by line, the answers
// typed with the terminal's own line editing and echo; Ctrl-C is the
// terminal's break.
TEST(ProgramRun, TerminalsWithoutCursorControl) {
  for (const char* term : {"dumb", "vt52"}) {
    SCOPED_TRACE(term);
    TempDir dir;
    {
      Dialogue d(dir, {editorBinary()}, {std::string("TERM=") + term});
      d.newCharacter("y");
      // Typed with an erase: the terminal's editing, not the program's.
      d.answer(characterPrompts[0], "Ax\x7fnn");
      for (std::size_t i = 1; i < exampleAnswers.size(); ++i) d.answer(characterPrompts[i], exampleAnswers[i]);
      EXPECT_EQ(d.finish(), 0);
      const std::string shown = d.screen().text();
      EXPECT_THAT(shown, ::testing::HasSubstr("What do you wish to do? 1\nName? Ann\nHello? Hi\nSpeech 1? a\n"));
      EXPECT_THAT(shown, ::testing::HasSubstr("Chaos (More = The NPC likes dealing more damage to things Max 1000 Min 0)? 5\n"));
      EXPECT_EQ(dir.read("npc1.txt"), exampleFile);
      EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings()));
      EXPECT_EQ(d.session().output().find('\x1b'), std::string::npos) << ::testing::PrintToString(d.session().output().substr(0, 40));
    }
    {
      // Ctrl-D on an empty line is no key, and the line typed after it is
      // read. A break mid-answer, then the key wait: one key, not a line,
      // and the keys typed before it are dropped.
      Dialogue d(dir, {editorBinary()}, {std::string("TERM=") + term});
      ASSERT_TRUE(d.reach("y/n? "));
      d.session().send("n\r\x04" "2\r");
      ASSERT_TRUE(d.reach("NPC's Number? "));
      d.session().send("1");
      d.session().pump(100ms);
      d.session().send("\x03zz");
      ASSERT_TRUE(d.reach("Hit any key to return to system", false));
      EXPECT_THAT(d.screen().text(), ::testing::HasSubstr("*Break*"));
      // In the key wait's mode, nothing left unread, asleep: it waits for a
      // key, and still sleeps long after the wait's pause.
      EXPECT_TRUE(d.until([&] {
        return (d.session().settings().c_lflag & ICANON) == 0 && d.session().unreadInput() == 0 &&
               processState(d.session().pid()) == 'S';
      }));
      d.session().pump(300ms);
      EXPECT_EQ(processState(d.session().pid()), 'S');
      EXPECT_TRUE(d.session().running());
      EXPECT_EQ(d.pressKeyToEnd("x"), 130);
      EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings()));
    }
    {
      // Stopped in the key wait, whose one-key mode is the run's own: the
      // shell (sh, which keeps no modes of its own) gets the terminal's
      // modes back, and the wait has its mode again when continued.
      TempDir empty;
      empty.write("npcs.txt", "0\r\n");
      Dialogue d(empty,
                 {"/bin/sh", "-c",
                  "set -m; " + quoted(editorBinary()) +
                      "; echo \"stop $?\"; read -r go; fg >/dev/null; echo \"status $?\""},
                 {std::string("TERM=") + term});
      d.editCharacter("5");
      ASSERT_TRUE(d.reach("Hit any key to return to system", false));
      auto waiting = [&] { return (d.session().settings().c_lflag & ICANON) == 0; };
      ASSERT_TRUE(d.until(waiting));
      const pid_t job = d.session().foregroundGroup();
      ASSERT_GT(job, 0);
      ::kill(-job, SIGTSTP);
      ASSERT_TRUE(d.session().waitForText("stop 148"));
      EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings()));
      d.session().send("\r");
      ASSERT_TRUE(d.until(waiting));
      d.session().pump(100ms);
      d.session().send("x");
      EXPECT_TRUE(d.session().waitForText("status 1"));
      EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings()));
    }
    {
      // A file's bytes are never sent to the terminal as they are: in a
      // locale without UTF-8, a control code and a byte past ASCII show "?".
      TempDir odd;
      odd.write("npcs.txt", "1\r\n");
      odd.write("npc1.txt", characterFile("A\x01" "B\x82" "C"));
      Dialogue d(odd, {editorBinary()}, {std::string("TERM=") + term, "LC_ALL=C"});
      d.editCharacter("1");
      ASSERT_TRUE(d.reach("A?B?C"));
      EXPECT_EQ(d.session().output().find_first_of("\x01\x82"), std::string::npos);
    }
    {
      // A fatal error: the report's line ends are the terminal's.
      TempDir empty;
      empty.write("npcs.txt", "0\r\n");
      Dialogue d(empty, {editorBinary()}, {std::string("TERM=") + term});
      d.editCharacter("5");
      ASSERT_TRUE(d.reach("Hit any key to return to system", false));
      d.settle();
      EXPECT_THAT(d.screen().text(), MatchesRegex("(.|\n)*NPC's Number\\? 5\n\nFile not found" + reportPattern +
                                                  "\n\nHit any key to return to system(.|\n)*"));
      EXPECT_EQ(d.pressKeyToEnd("x"), 1);
    }
  }
}

// A terminal without cursor control under a shell with job control: Ctrl-Z
// mid-answer (the terminal drops the half-typed line) and fg ask the
// question again on a line of its own; in the key wait, bg and fg (which
// sends no signal to a running job) give the wait its one-key mode again,
// and in the background the run neither stops nor touches the modes.
TEST(ProgramRun, TerminalsWithoutCursorControlUnderJobControl) {
  for (const char* term : {"dumb", "vt52"}) {
    SCOPED_TRACE(term);
    {
      TempDir dir;
      dir.write("npcs.txt", "0\r\n");
      Dialogue d(dir,
                 {"/bin/bash", "-c",
                  "set -m; " + quoted(editorBinary()) +
                      "; echo \"stop $?\"; read -r go; fg >/dev/null; echo \"status $?\""},
                 {std::string("TERM=") + term});
      PtySession& s = d.session();
      d.newCharacter("n");
      ASSERT_TRUE(d.reach("Name? "));
      s.send("Bo");
      ASSERT_TRUE(s.waitForText("Name? Bo"));
      s.send("\x1a");
      ASSERT_TRUE(s.waitForText("stop 148"));
      s.send("\r");
      ASSERT_TRUE(d.reach("Name? "));
      EXPECT_EQ(s.screen().row(s.screen().cursorRow()), "Name?");
      EXPECT_EQ(s.screen().cursorColumn(), 7);
      s.send(exampleAnswers[0] + "\r");
      for (std::size_t i = 1; i < exampleAnswers.size(); ++i) d.answer(characterPrompts[i], exampleAnswers[i]);
      EXPECT_TRUE(s.waitForText("status 0"));
      EXPECT_EQ(dir.read("npc1.txt"), exampleFile);
    }
    {
      TempDir dir;
      dir.write("npcs.txt", "0\r\n");
      Dialogue d(dir,
                 {"/bin/bash", "-c",
                  "set -m; " + quoted(editorBinary()) +
                      "; echo \"stop $?\"; read -r go; bg >/dev/null; echo \"in bg\"; read -r go; fg >/dev/null; "
                      "echo \"status $?\""},
                 {std::string("TERM=") + term});
      PtySession& s = d.session();
      d.editCharacter("5");
      ASSERT_TRUE(d.reach("Hit any key to return to system", false));
      auto oneKey = [&] { return (s.settings().c_lflag & ICANON) == 0; };
      ASSERT_TRUE(d.until(oneKey));
      const pid_t job = s.foregroundGroup();
      ASSERT_GT(job, 0);
      ::kill(-job, SIGTSTP);
      ASSERT_TRUE(s.waitForText("stop 148"));
      s.send("\r");
      ASSERT_TRUE(s.waitForText("in bg"));
      const std::size_t shown = s.output().size();
      const termios shells = s.settings();
      s.pump(500ms);
      EXPECT_EQ(processState(job), 'S');
      EXPECT_EQ(s.output().size(), shown);
      EXPECT_TRUE(sameSettings(shells, s.settings()));
      s.send("\r");
      ASSERT_TRUE(d.until(oneKey));
      s.pump(100ms);
      s.send("x");
      EXPECT_TRUE(s.waitForText("status 1"));
      EXPECT_TRUE(sameSettings(s.settingsAtStart(), s.settings()));
    }
  }
}

// Standard input redirected, standard output the terminal: each answer read
// is shown after its prompt, line by line where the terminal has no cursor
// control, on the screen where it has.
TEST(ProgramRun, RedirectedAnswersShownOnTheTerminal) {
  std::string input = "y\n1\n";
  for (const std::string& answer : exampleAnswers) input += answer + "\n";
  for (const std::string term : {"dumb", "xterm-256color"}) {
    SCOPED_TRACE(term);
    TempDir dir;
    dir.write("answers.txt", input);
    PtyOptions redirected;
    redirected.workDir = dir.path();
    redirected.stdinFile = "answers.txt";
    redirected.environment = {"TERM=" + term};
    PtySession s({editorBinary()}, redirected);
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
    const std::string shown = s.screen().text();
    EXPECT_THAT(shown, ::testing::HasSubstr("What do you wish to do? 1\nName? Ann\nHello? Hi\nSpeech 1? a\n"));
    EXPECT_THAT(shown, ::testing::HasSubstr("Chaos (More = The NPC likes dealing more damage to things Max 1000 Min 0)? 5\n"));
    EXPECT_EQ(dir.read("npc1.txt"), exampleFile);
    if (term == "dumb") {
      EXPECT_EQ(s.output().find('\x1b'), std::string::npos);
    }
    EXPECT_TRUE(sameSettings(s.settingsAtStart(), s.settings()));
  }
}

// ---- the dialogue's layout ------------------------------------------------

TEST(ProgramDialogue, AnswerPlaceAndCursorShape) {
  TempDir dir;
  dir.write("npcs.txt", "0\r\n");
  Dialogue d(dir);
  d.answer("y/n? ", "n");
  ASSERT_TRUE(d.reach("What do you wish to do? "));
  EXPECT_EQ(d.screen().cursorRow(), 4);
  EXPECT_EQ(d.screen().cursorColumn(), 25);
  EXPECT_EQ(d.screen().cursorShape(), VirtualScreen::Shape::underline);

  d.session().send(insertKey);
  d.until([&] { return d.screen().cursorShape() == VirtualScreen::Shape::block; });
  EXPECT_EQ(d.screen().cursorShape(), VirtualScreen::Shape::block);
  EXPECT_TRUE(d.screen().cursorVisible());

  // Enter ends insert mode: the next answer starts in overwrite mode.
  d.session().send("1\r");
  ASSERT_TRUE(d.reach("Name? "));
  EXPECT_EQ(d.screen().cursorShape(), VirtualScreen::Shape::underline);
  EXPECT_EQ(d.screen().cursorColumn(), 7);
}

TEST(ProgramDialogue, WrappingAnswersAndPrompts) {
  TempDir dir;
  dir.write("npcs.txt", "0\r\n");
  Dialogue d(dir);
  d.newCharacter("n");
  ASSERT_TRUE(d.reach("Name? "));
  // The last character lands in column 80: the cursor waits on the next row.
  const std::string name(74, 'x');
  d.session().send(name);
  d.until([&] { return d.screen().cursorRow() == 6; });
  EXPECT_EQ(d.screen().cursorRow(), 6);
  EXPECT_EQ(d.screen().cursorColumn(), 1);
  d.session().send("\r");
  ASSERT_TRUE(d.reach("Hello? "));
  EXPECT_EQ(d.rows(5, 7), (std::vector<std::string>{"Name? " + name, "", "Hello?"}));

  d.session().send("Hi\r");
  for (std::size_t i = 2; i < 10; ++i) d.answer(characterPrompts[i], exampleAnswers[i]);
  // The 108-character prompt fills its first row and goes on in the next.
  ASSERT_TRUE(d.reach("Min 0)? "));
  const int row = d.screen().cursorRow();
  EXPECT_EQ(d.screen().row(row - 1) + " ", characterPrompts[10].substr(0, 80));
  EXPECT_EQ(d.screen().row(row), "get his goal Max 1000 Min 0)?");
  EXPECT_EQ(d.screen().cursorColumn(), 31);
}

TEST(ProgramDialogue, RefusedAnswersAreAskedAgain) {
  struct Case {
    const char* answer;
    std::vector<std::string> rows;  // from the answer's row on
  };
  const Case cases[] = {
      {"12abc", {"What do you wish to do? 12abc", "", "Redo from start", "What do you wish to do?"}},
      {"1E39", {"What do you wish to do? 1E39", "", "Overflow", "Redo from start", "What do you wish to do?"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("npcs.txt", "0\r\n");
    Dialogue d(dir);
    d.answer("y/n? ", "n");
    d.answer("What do you wish to do? ", c.answer);
    ASSERT_TRUE(d.reach("What do you wish to do? ")) << c.answer;
    EXPECT_EQ(d.rows(4, 3 + static_cast<int>(c.rows.size())), c.rows) << c.answer;
    EXPECT_EQ(d.screen().cursorRow(), 3 + static_cast<int>(c.rows.size())) << c.answer;
    EXPECT_EQ(d.screen().cursorColumn(), 25) << c.answer;
  }
}

// The first prompt is written where the terminal's cursor stands; from the
// last row the output area scrolls first.
TEST(ProgramDialogue, StartsWhereTheTerminalCursorIs) {
  struct Case {
    const char* before;  // printed ahead of the program
    int row, column;     // where the first prompt begins
  };
  const Case cases[] = {
      {"", 1, 1},
      {"one\ntwo\nthree\n", 4, 1},
      {"abc", 1, 4},
      {"\033[24;1H", 24, 1},
      {"top\033[25;1Hlast", 24, 5},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Dialogue d(dir, Dialogue::after(c.before));
    ASSERT_TRUE(d.reach("y/n? ")) << c.before;
    const std::string prompt = "Is this your first time using this editor y/n?";
    EXPECT_EQ(d.screen().row(c.row).substr(static_cast<std::size_t>(c.column - 1)), prompt) << c.before;
    EXPECT_EQ(d.screen().cursorRow(), c.row) << c.before;
    EXPECT_EQ(d.screen().cursorColumn(), c.column + static_cast<int>(prompt.size()) + 1) << c.before;
  }
}

TEST(ProgramDialogue, ScrollingLeavesTheLastRowAlone) {
  TempDir dir;
  dir.write("npcs.txt", "0\r\n");
  Dialogue d(dir, Dialogue::after("\033[25;1HMARK\033[24;1H"));
  d.newCharacter("n");
  for (std::size_t i = 0; i < 3; ++i) d.answer(characterPrompts[i], exampleAnswers[i]);
  ASSERT_TRUE(d.reach(characterPrompts[3]));
  EXPECT_EQ(d.rows(16, 25),
            (std::vector<std::string>{"", "Is this your first time using this editor y/n? n", "1)New Character",
                                      "2)Edit Character", "What do you wish to do? 1", "Name? Ann", "Hello? Hi",
                                      "Speech 1? a", "Speech 2?", "MARK"}));
}

// An insertion or a Tab that pushes the answer's tail onto the row below
// the output area scrolls it, as writing does, though the cursor stays put;
// a tail that ends exactly in the last column of the area's last row does
// not. The first question is on row 24, so "Name?" is too.
TEST(ProgramDialogue, InsertionNearTheBottomScrolls) {
  struct Case {
    std::size_t as;   // typed first
    std::string keys;  // after Home and Insert
    std::vector<std::string> rows;  // 21 to 24
    int cursorRow, cursorColumn;
  };
  const std::string a72(72, 'a');
  const Case cases[] = {
      {73, "bc", {"2)Edit Character", "What do you wish to do? 1", "Name? bc" + a72, "a"}, 23, 9},
      {70, "\t", {"2)Edit Character", "What do you wish to do? 1", "Name?         " + std::string(66, 'a'), "aaaa"}, 23, 15},
      {153, "bc", {"What do you wish to do? 1", "Name? bc" + a72, std::string(80, 'a'), "a"}, 22, 9},
      {72, "bc", {"1)New Character", "2)Edit Character", "What do you wish to do? 1", "Name? bc" + a72}, 24, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.as) + " a, then " + c.keys);
    TempDir dir;
    Dialogue d(dir, Dialogue::after(std::string(23, '\n')));
    d.newCharacter("y");
    ASSERT_TRUE(d.reach("Name? "));
    ASSERT_EQ(d.screen().cursorRow(), 24);
    d.session().send(std::string(c.as, 'a') + homeKey + insertKey + c.keys);
    ASSERT_TRUE(d.drained());
    d.until([&] { return d.rows(21, 24) == c.rows && d.screen().cursorColumn() == c.cursorColumn; });
    EXPECT_EQ(d.rows(21, 24), c.rows);
    EXPECT_EQ(d.screen().row(25), "");
    EXPECT_EQ(d.screen().cursorRow(), c.cursorRow);
    EXPECT_EQ(d.screen().cursorColumn(), c.cursorColumn);
    d.session().signal(SIGTERM);
    d.finish();
  }
}

// Control codes read from a file are shown as their symbols; none of them
// reaches the terminal as a control.
// After Enter the cursor is hidden at once, also while the run then waits
// for another run's hold of the folder.
TEST(ProgramDialogue, EnterHidesTheCursorBeforeTheWaitForTheFolder) {
  TempDir dir;
  dir.write("npcs.txt", "0\r\n");
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(::flock(folder, LOCK_EX), 0);
  Dialogue d(dir);
  d.newCharacter("n");
  ASSERT_TRUE(d.drained());
  ASSERT_TRUE(d.until([&] { return !d.screen().cursorVisible(); }));
  // Still waiting: the wait has not run out.
  EXPECT_FALSE(d.screen().contains("Permission denied")) << d.screen().text();
  ::flock(folder, LOCK_UN);
  ::close(folder);
  EXPECT_TRUE(d.reach("Name? "));
  d.session().signal(SIGTERM);
  d.finish();
  EXPECT_EQ(dir.read("npcs.txt"), "1\r\n");
}

TEST(ProgramDialogue, ControlCodesShowAsSymbols) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"A\x01" "B\x03", "1)Name: A\u263AB\u2665"},
      {"\x1b[2J", "1)Name: \u2190[2J"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("npcs.txt", "1\r\n");
    dir.write("npc1.txt", "\"" + c.name + "\",\"Hi\",\"a\",\"b\",\"c\",\"d\",\"e\",1,2,3\r\n4,5,6,7,8,9,10,11\r\n");
    Dialogue d(dir);
    d.editCharacter("1");
    ASSERT_TRUE(d.reach("Which do you want to edit? "));
    EXPECT_EQ(d.screen().row(1), "Is this your first time using this editor y/n? n");
    EXPECT_EQ(d.screen().row(6), c.shown);
    d.session().send("8\r");
    EXPECT_EQ(d.finish(), 0);
  }
}

// Whatever TERM says, an unknown or missing entry included, the dialogue and
// its keys work (the xterm sequences stand in where the entry has none).
TEST(ProgramRun, EditsUnderEveryKindOfTerminal) {
  for (const std::string term : {"", "nosuchterm", "linux", "screen", "tmux-256color", "xterm"}) {
    TempDir dir;
    storeExample(dir);
    Dialogue d(dir, {editorBinary()}, {"TERM=" + term});
    d.editCharacter("1");
    d.answer("Which do you want to edit? ", "1");
    d.answer("New Name? ", std::string("Bx") + leftKey + "ob");
    d.answer("Edit More y/n? ", "n");
    EXPECT_EQ(d.finish(), 0) << term;
    EXPECT_EQ(dir.read("npc1.txt"), exampleFile + "\"Bob\"\r\n") << term;
  }
}

// Entries that lack one of the capabilities the screen prefers, compiled
// with tic into a private terminfo folder: a whole small-window run (it
// scrolls, erases a wrapped answer, goes on at other sizes and ends; every
// prompt fits in a row) shows at each step what it shows with the full
// entry, the last row left alone too, uses none of the missing sequences,
// and leaves the whole screen scrolling again.
TEST(ProgramRun, EntriesLackingACapability) {
  struct Case {
    const char* name;
    const char* cancelled;
    const char* never;  // a sequence the full entry sends for it
    const char* before;  // printed before the run: the last row marked, where the start is known
  };
  const char* const marked = "\033[8;1HMARK\033[7;1H";
  const Case cases[] = {
      {"npc-nocsr", "csr@", "\x1b[1;7r", marked},
      {"npc-noel", "el@", "\x1b[K", marked},
      {"npc-noscrc", "sc@, rc@", "\x1b" "7", marked},
      {"npc-nou7", "u7@", "\x1b[6n", "\033[8;1H"},
      {"npc-nocuf", "cuf@, cub@, cub1@", "\x1b[1C", marked},
  };
  TempDir terminfo;
  std::string source;
  for (const Case& c : cases)
    source += std::string(c.name) + "|xterm-256color without " + c.cancelled + ",\n\t" + c.cancelled +
              ", use=xterm-256color,\n";
  terminfo.write("entries.src", source);
  ASSERT_EQ(std::system(("tic -o " + quoted(terminfo.path()) + " " + quoted(terminfo.path() + "/entries.src") +
                         " 2>/dev/null").c_str()),
            0);

  struct Seen {
    std::vector<std::string> shots;  // the screen before each resize
    std::string text;
    int row = 0, column = 0;
    std::string scrolled;  // the text after a line feed on the last row
    std::string output;
  };
  auto run = [&](const std::string& term, const char* before) {
    Seen seen;
    TempDir dir;
    dir.write("npcs.txt", "0\r\n");
    Dialogue d(dir, Dialogue::after(before), {"TERM=" + term, "TERMINFO=" + terminfo.path()}, 8, 120);
    d.newCharacter("y");
    EXPECT_TRUE(d.reach("Name? "));
    d.session().send(std::string(130, 'x'));
    EXPECT_TRUE(d.until([&] { return d.screen().contains("Name? xxxxx"); }));
    d.session().send("\x1b");
    EXPECT_TRUE(d.until([&] { return !d.screen().contains("xxxxx"); }));
    d.settle();
    for (const int rows : {5, 2}) {  // on two rows each line blanks the only one
      seen.shots.push_back(d.screen().text());
      d.session().resize(rows, 120);
      d.settle();
    }
    d.session().send("Ann\r");
    for (std::size_t i = 1; i < exampleAnswers.size(); ++i) {
      if (i == 10) {
        d.settle();
        seen.shots.push_back(d.screen().text());
        d.session().resize(6, 120);
        d.settle();
      }
      d.answer(characterPrompts[i], exampleAnswers[i]);
    }
    EXPECT_EQ(d.finish(), 0);
    EXPECT_EQ(dir.read("npc1.txt"), exampleFile);
    EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings()));
    seen.text = d.screen().text();
    seen.row = d.screen().cursorRow();
    seen.column = d.screen().cursorColumn();
    d.screen().feed("\x1b[6;1H\n");
    seen.scrolled = d.screen().text();
    seen.output = d.session().output();
    return seen;
  };
  std::map<std::string, Seen> fullRuns;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!fullRuns.contains(c.before)) fullRuns[c.before] = run("xterm-256color", c.before);
    const Seen& full = fullRuns[c.before];
    ASSERT_NE(full.output.find(c.never), std::string::npos) << "the full entry sends it";
    const Seen seen = run(c.name, c.before);
    EXPECT_EQ(seen.shots, full.shots);
    EXPECT_EQ(seen.text, full.text);
    EXPECT_EQ(seen.row, full.row);
    EXPECT_EQ(seen.column, full.column);
    EXPECT_EQ(seen.scrolled, full.scrolled);
    EXPECT_EQ(seen.output.find(c.never), std::string::npos);
  }
}

// ---- the break and the fatal end -------------------------------------------

// Ctrl-C typed, and a break signal from outside (this host's Ctrl-Break).
TEST(ProgramEnd, BreakShowsAfterTheTypedTextAndWaitsForAKey) {
  for (bool fromOutside : {false, true}) {
    TempDir dir;
    dir.write("npcs.txt", "0\r\n");
    Dialogue d(dir);
    d.newCharacter("n");
    ASSERT_TRUE(d.reach("Name? "));
    d.session().send(std::string("Ann") + leftKey + leftKey);
    ASSERT_TRUE(d.until([&] { return d.screen().row(5) == "Name? Ann" && d.screen().cursorColumn() == 8; }));
    if (fromOutside)
      d.session().signal(SIGINT);
    else
      d.session().send("\x03");
    ASSERT_TRUE(d.reach("Hit any key to return to system", false)) << fromOutside;
    EXPECT_EQ(d.rows(5, 6), (std::vector<std::string>{"Name? Ann*Break*", "Hit any key to return to system"}));
    EXPECT_TRUE(d.session().running());
    EXPECT_EQ(d.pressKeyToEnd("x"), 130);
    EXPECT_EQ(dir.read("npcs.txt"), "1\r\n");
    EXPECT_FALSE(dir.exists("npc1.txt"));
    EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings()));
    EXPECT_TRUE(d.screen().cursorVisible());
  }
}

TEST(ProgramEnd, FatalErrorReportThenKeyWait) {
  TempDir dir;
  storeExample(dir);
  Dialogue d(dir);
  d.editCharacter("5");
  ASSERT_TRUE(d.reach("Hit any key to return to system", false));
  const auto rows = d.rows(5, 10);
  EXPECT_EQ(rows[0], "NPC's Number? 5");
  EXPECT_EQ(rows[1], "");
  EXPECT_THAT(rows[2], MatchesRegex("File not found" + reportPattern));
  EXPECT_EQ(rows[3], "");
  EXPECT_EQ(rows[4], "Hit any key to return to system");
  EXPECT_EQ(rows[5], "");
  EXPECT_TRUE(d.session().running());
  EXPECT_EQ(d.pressKeyToEnd(" "), 1);
  EXPECT_EQ(dir.read("npc1.txt"), exampleFile);
  EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings()));
}

// ---- signals ----------------------------------------------------------------

// An ending signal at "New Name?", where the Append slot is open with
// nothing written: the file stays as it was, nothing more is shown.
TEST(ProgramSignals, EndingSignalsCloseAndRestore) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    TempDir dir;
    storeExample(dir);
    Dialogue d(dir);
    d.editCharacter("1");
    d.answer("Which do you want to edit? ", "1");
    ASSERT_TRUE(d.reach("New Name? ")) << sig;
    d.session().send("Bo");
    d.session().pump(100ms);
    d.session().signal(sig);
    EXPECT_EQ(d.finish(), 128 + sig) << sig;
    EXPECT_EQ(dir.read("npc1.txt"), exampleFile) << sig;
    EXPECT_FALSE(d.screen().contains("Hit any key")) << sig;
    EXPECT_FALSE(d.screen().contains("TOVRA")) << sig;
    EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings())) << sig;
    EXPECT_TRUE(d.screen().cursorVisible()) << sig;
  }
}

TEST(ProgramSignals, CountIsStoredBeforeTheQuestions) {
  TempDir dir;
  Dialogue d(dir);
  d.newCharacter("y");
  ASSERT_TRUE(d.reach("Name? "));
  d.session().signal(SIGTERM);
  EXPECT_EQ(d.finish(), 143);
  EXPECT_EQ(dir.read("npcs.txt"), "1\r\n");
  EXPECT_FALSE(dir.exists("npc1.txt"));
}

TEST(ProgramSignals, TerminalGoneEndsAsHangup) {
  TempDir dir;
  storeExample(dir);
  Dialogue d(dir);
  d.editCharacter("1");
  d.answer("Which do you want to edit? ", "1");
  ASSERT_TRUE(d.reach("New Name? "));
  d.session().hangUp();
  EXPECT_EQ(d.finish(), 129);
  EXPECT_EQ(dir.read("npc1.txt"), exampleFile);
}

TEST(ProgramSignals, CrashStillRestoresTheTerminal) {
  // No core files from the deliberate crashes.
  rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  for (int sig : {SIGSEGV, SIGABRT}) {
    TempDir dir;
    dir.write("npcs.txt", "0\r\n");
    Dialogue d(dir);
    d.answer("y/n? ", "n");
    ASSERT_TRUE(d.reach("What do you wish to do? ")) << sig;
    ASSERT_TRUE(isRaw(d.session().settings())) << sig;
    d.session().signal(sig);
    ASSERT_TRUE(d.session().waitForExit()) << sig;
    EXPECT_EQ(d.session().termSignal(), sig);
    EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings())) << sig;
    EXPECT_TRUE(d.screen().cursorVisible()) << sig;
  }
}

// Ctrl-Z stops a job, not a session leader: the editor runs as a job of a
// shell with job control; the shell waits for a line before it continues it.
// Every stop gives the terminal back, not only the first. A plain sh, as bash
// would give the terminal its own modes itself.
TEST(ProgramSignals, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  TempDir dir;
  dir.write("npcs.txt", "0\r\n");
  Dialogue d(dir, {"/bin/sh", "-c",
                   "set -m; " + quoted(editorBinary()) +
                       "; echo \"stop 1 $?\"; read -r go; fg >/dev/null; echo \"stop 2 $?\"; read -r go; "
                       "fg >/dev/null; echo \"status $?\""});
  PtySession& s = d.session();
  d.newCharacter("n");
  ASSERT_TRUE(d.reach("Name? "));
  s.send("An");
  ASSERT_TRUE(s.waitForText("Name? An"));
  const pid_t job = s.foregroundGroup();
  ASSERT_GT(job, 0);
  const termios raw = s.settings();
  for (int stop = 1; stop <= 2; ++stop) {
    SCOPED_TRACE(stop);
    ::kill(-job, SIGTSTP);
    ASSERT_TRUE(s.waitForText("stop " + std::to_string(stop) + " 148"));
    EXPECT_TRUE(sameSettings(s.settingsAtStart(), s.settings()));
    EXPECT_TRUE(s.screen().cursorVisible());

    s.send("\r");  // the shell continues the job in the foreground
    ASSERT_TRUE(d.until([&] { return isRaw(s.settings()); }));
    // Every field of the run's modes, not only the ones that make them raw.
    EXPECT_TRUE(sameSettings(raw, s.settings()));
  }
  s.send("n\r");
  ASSERT_TRUE(d.reach("Hello? "));
  EXPECT_EQ(s.screen().row(5), "Name? Ann");
  EXPECT_EQ(s.screen().cursorRow(), 6);
  EXPECT_EQ(s.screen().cursorColumn(), 8);
  ::kill(-job, SIGTERM);
  ASSERT_TRUE(s.waitForText("status 143"));
  EXPECT_TRUE(sameSettings(s.settingsAtStart(), s.settings()));
}

// Stopped mid-answer or in the key wait, the terminal has the modes it had
// before the run; continued in the background the run leaves the terminal
// alone (and is not stopped again for touching it); brought to the
// foreground it draws its screen again over the shell's lines.
TEST(ProgramSignals, ContinuedRunDrawsItsScreenAgain) {
  struct Phase {
    const char* what;
    bool example;
    std::function<void(Dialogue&)> reach;
    std::function<int(Dialogue&)> finish;  // the run's status, as the shell reports it
  };
  const Phase phases[] = {
      {"mid-answer", false,
       [](Dialogue& d) {
         d.newCharacter("n");
         ASSERT_TRUE(d.reach("Name? "));
         d.session().send("An" + std::string(leftKey));
         ASSERT_TRUE(d.until([&] { return d.screen().row(5) == "Name? An" && d.screen().cursorColumn() == 8; }));
       },
       [](Dialogue& d) {
         d.session().send("x\r");
         EXPECT_TRUE(d.reach("Hello? "));
         EXPECT_EQ(d.screen().row(5), "Name? Ax");
         return 143;
       }},
      {"the key wait", true,
       [](Dialogue& d) {
         d.editCharacter("5");
         ASSERT_TRUE(d.reach("Hit any key to return to system", false));
       },
       [](Dialogue& d) {
         d.pressKeyToEnd(" ");
         return 1;
       }},
  };
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.what);
    TempDir dir;
    if (phase.example)
      storeExample(dir);
    else
      dir.write("npcs.txt", "0\r\n");
    Dialogue d(dir, {"/bin/bash", "-c",
                     "set -m; " + quoted(editorBinary()) +
                         "; echo \"stopped $?\"; read -r go; fg >/dev/null; echo \"status $?\"; sleep 5"});
    PtySession& s = d.session();
    phase.reach(d);
    d.settle();
    const std::vector<std::string> before = d.rows(1, 24);
    const int row = s.screen().cursorRow(), column = s.screen().cursorColumn();
    const pid_t job = s.foregroundGroup();
    ASSERT_GT(job, 0);
    const termios raw = s.settings();
    ::kill(-job, SIGTSTP);
    ASSERT_TRUE(s.waitForText("stopped 148"));
    EXPECT_TRUE(sameSettings(s.settingsAtStart(), s.settings()));

    // The shell has the terminal: a continue from outside draws nothing.
    ::kill(-job, SIGCONT);
    ASSERT_TRUE(d.until([&] { return processState(job) == 'S'; }));
    s.pump(300ms);
    EXPECT_EQ(processState(job), 'S');
    EXPECT_TRUE(s.screen().contains("stopped 148"));
    EXPECT_TRUE(sameSettings(s.settingsAtStart(), s.settings()));

    s.send("\r");  // the shell brings the job to the foreground
    d.until([&] { return isRaw(s.settings()) && d.rows(1, 24) == before; });
    d.settle();
    EXPECT_EQ(d.rows(1, 24), before);
    EXPECT_EQ(s.screen().cursorRow(), row);
    EXPECT_EQ(s.screen().cursorColumn(), column);
    EXPECT_TRUE(sameSettings(raw, s.settings()));
    const int status = phase.finish(d);
    if (status == 143) ::kill(-job, SIGTERM);
    EXPECT_TRUE(s.waitForText("status " + std::to_string(status)));
    EXPECT_TRUE(sameSettings(s.settingsAtStart(), s.settings()));
  }
}

// Under nohup, or as a shell's background job, an ending signal is ignored
// when the run begins; it stays ignored, and the run keeps its character.
TEST(ProgramSignals, IgnoredAtStartStayIgnored) {
  // SIGALRM too, though the run's own timer sends it.
  for (const auto& [sig, name] : {std::pair{SIGHUP, "HUP"}, std::pair{SIGINT, "INT"}, std::pair{SIGQUIT, "QUIT"},
                                  std::pair{SIGALRM, "ALRM"}}) {
    SCOPED_TRACE(name);
    TempDir dir;
    storeExample(dir);
    Dialogue d(dir, {"/bin/sh", "-c", std::string("trap '' ") + name + "; exec " + quoted(editorBinary())});
    d.editCharacter("1");
    d.answer("Which do you want to edit? ", "1");
    ASSERT_TRUE(d.reach("New Name? "));
    d.session().send("Bo");
    ASSERT_TRUE(d.until([&] { return d.screen().contains("New Name? Bo"); }));
    d.session().signal(sig);
    d.session().pump(200ms);
    EXPECT_TRUE(d.session().running());
    d.session().send("b\r");
    d.answer("Edit More y/n? ", "n");
    EXPECT_EQ(d.finish(), 0);
    EXPECT_EQ(dir.read("npc1.txt"), exampleFile + "\"Bob\"\r\n");
  }
}

// ---- a resized window ------------------------------------------------------

// What a terminal of a size shows when these lines were written one after
// another from its first row, the cursor at index cursor of the last one:
// each line wrapped at the width, the output area (every row but the last)
// scrolled as far as the end of the last line and the cursor need.
struct ScreenModel {
  std::vector<std::string> rows;  // 1..height, trailing blanks cut
  int cursorRow = 0;
  int cursorColumn = 0;
};

ScreenModel modelOf(const std::vector<std::string>& lines, std::size_t cursor, int rows, int columns) {
  const auto width = static_cast<std::size_t>(columns);
  std::vector<std::string> laid;
  std::size_t lastTop = 0;
  for (const std::string& line : lines) {
    lastTop = laid.size();
    for (std::size_t i = 0; i == 0 || i < line.size(); i += width) {
      std::string part = line.substr(i, width);
      part.erase(part.find_last_not_of(' ') + 1);
      laid.push_back(part);
    }
  }
  const std::size_t end = lines.back().empty() ? 0 : lines.back().size() - 1;
  const std::size_t cursorAt = lastTop + cursor / width;
  const std::size_t inView = std::max(cursorAt, lastTop + end / width);
  const std::size_t area = static_cast<std::size_t>(rows - 1);
  const std::size_t shift = inView >= area ? inView - area + 1 : 0;
  ScreenModel m;
  for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r)
    m.rows.push_back(r < area && r + shift < laid.size() ? laid[r + shift] : "");
  m.cursorRow = static_cast<int>(cursorAt - shift) + 1;
  m.cursorColumn = static_cast<int>(cursor % width) + 1;
  return m;
}

// The editing dialogue up to the new name's prompt, with the example character.
const std::vector<std::string> editingLines = {
    "Is this your first time using this editor y/n? n", "1)New Character", "2)Edit Character",
    "What do you wish to do? 2", "NPC's Number? 1", "1)Name: Ann", "2)Hello Speech: Hi", "3)Text 1: a",
    "4)Text 2: b", "5)Text 3: c", "6)Text 4: d", "7)Text 5: e", "8)Main Menu", "Which do you want to edit? 1"};

std::vector<std::string> linesWith(std::vector<std::string> lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// Waits until the screen shows the model, and says where it does not.
void expectScreen(Dialogue& d, const ScreenModel& m, bool cursor = true) {
  auto shows = [&] {
    return d.rows(1, d.screen().rows()) == m.rows &&
           (!cursor || (d.screen().cursorRow() == m.cursorRow && d.screen().cursorColumn() == m.cursorColumn));
  };
  d.until(shows);
  EXPECT_EQ(d.rows(1, d.screen().rows()), m.rows);
  if (!cursor) return;
  EXPECT_EQ(d.screen().cursorRow(), m.cursorRow);
  EXPECT_EQ(d.screen().cursorColumn(), m.cursorColumn);
}

struct Size {
  int rows, columns;
};

// A new name of 97 characters, three rows at some widths, typed at one
// size; then the window is resized with the cursor somewhere in it. The
// whole dialogue is drawn again at the new size, the answer with it, and
// what is typed after follows the new size; the value is as typed.
TEST(ProgramResize, AnswerDrawnAgainAtTheNewSize) {
  std::string text;
  for (int i = 0; i < 97; ++i) text += static_cast<char>('a' + i % 26);
  struct Case {
    const char* when;
    Size start;
    std::vector<Size> sizes;  // resized to each in turn
    std::string keys;         // after the text, before the resize
    std::size_t cursor;       // where the keys leave the cursor
    std::string after;        // typed at the new size
    std::string value;
  };
  std::string middle;
  for (int i = 0; i < 40; ++i) middle += leftKey;
  const std::string more(30, 'z');
  const Case cases[] = {
      {"at its start, from a width that wrapped the first line", {25, 45}, {{20, 60}}, homeKey, 0, "X",
       "X" + text.substr(1)},
      {"in its middle", {25, 80}, {{25, 45}}, middle, 57, "Y", text.substr(0, 57) + "Y" + text.substr(58)},
      {"at its end", {25, 80}, {{30, 100}}, "", 97, "Z", text + "Z"},
      {"in insert mode", {25, 80}, {{20, 60}}, std::string(homeKey) + insertKey, 0, "AB", "AB" + text},
      {"on the bottom row, then scrolling", {16, 80}, {{12, 60}}, homeKey, 0, endKey + more, text + more},
      {"too small for a while", {25, 80}, {{25, 15}, {20, 60}}, "", 97, "", text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    TempDir dir;
    storeExample(dir);
    Dialogue d(dir, {editorBinary()}, {}, c.start.rows, c.start.columns);
    d.editCharacter("1");
    d.answer("Which do you want to edit? ", "1");
    ASSERT_TRUE(d.reach("New Name? "));
    d.session().send(text + c.keys);
    d.settle();
    for (const Size& size : c.sizes) {
      d.session().resize(size.rows, size.columns);
      d.settle();
    }
    const Size now = c.sizes.back();
    expectScreen(d, modelOf(linesWith(editingLines, {"New Name? " + text}), 10 + c.cursor, now.rows, now.columns));
    const bool insert = c.keys.find(insertKey) != std::string::npos;
    EXPECT_EQ(d.screen().cursorShape(), insert ? VirtualScreen::Shape::block : VirtualScreen::Shape::underline);

    d.session().send(c.after + endKey + "\r");
    ASSERT_TRUE(d.reach("Edit More y/n? "));
    expectScreen(d, modelOf(linesWith(editingLines, {"New Name? " + c.value, "Edit More y/n? "}), 15, now.rows,
                            now.columns));
    d.session().send("n\r");
    EXPECT_EQ(d.finish(), 0);
    EXPECT_EQ(dir.read("npc1.txt"), exampleFile + "\"" + c.value + "\"\r\n");
  }
}

// A prompt wider than the window, resized while its answer is typed: the
// prompt is laid again as one line with the answer, once; at a width it
// fills exactly, the answer starts on the next row.
TEST(ProgramResize, PromptWiderThanTheWindow) {
  TempDir dir;
  storeExample(dir);
  Dialogue d(dir, {editorBinary()}, {}, 25, 20);
  d.editCharacter("1");
  ASSERT_TRUE(d.reach("Which do you want to edit? "));
  d.session().send("1");
  expectScreen(d, modelOf(editingLines, 28, 25, 20));
  for (const Size& size : {Size{25, 30}, Size{25, 20}, Size{20, 24}, Size{25, 27}}) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    d.session().resize(size.rows, size.columns);
    expectScreen(d, modelOf(editingLines, 28, size.rows, size.columns));
  }
  d.session().send("\r");
  ASSERT_TRUE(d.reach("New Name? "));
  d.session().send("Bo\r");
  d.answer("Edit More y/n? ", "n");
  EXPECT_EQ(d.finish(), 0);
  EXPECT_EQ(dir.read("npc1.txt"), exampleFile + "\"Bo\"\r\n");
}

// With the answers read from a pipe no key is awaited: the new size is
// taken at the next output.
TEST(ProgramResize, WithoutAKeyWaitAtTheNextOutput) {
  TempDir dir;
  storeExample(dir);
  const std::string pipe = dir.path() + "/answers";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  PtyOptions o;
  o.workDir = dir.path();
  o.stdinFile = pipe;
  PtySession s({editorBinary()}, o);
  const int answers = ::open(pipe.c_str(), O_WRONLY);
  ASSERT_GE(answers, 0);
  auto type = [&](std::string_view bytes) { ASSERT_EQ(::write(answers, bytes.data(), bytes.size()), ssize_t(bytes.size())); };
  type("n\n2\n1\n1\n");
  ASSERT_TRUE(s.waitForText("New Name?"));
  s.pump(100ms);
  s.resize(20, 45);
  s.pump(100ms);
  type("Bob\n");
  ASSERT_TRUE(s.waitForText("Edit More"));
  const ScreenModel m = modelOf(linesWith(editingLines, {"New Name? Bob", "Edit More y/n? "}), 15, 20, 45);
  const auto end = std::chrono::steady_clock::now() + 5s;
  auto rows = [&] {
    std::vector<std::string> r;
    for (int i = 1; i <= 20; ++i) r.push_back(s.screen().row(i));
    return r;
  };
  while (rows() != m.rows && std::chrono::steady_clock::now() < end) s.pump(20ms);
  EXPECT_EQ(rows(), m.rows);
  type("n\n");
  ::close(answers);
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitCode(), 0);
  EXPECT_EQ(dir.read("npc1.txt"), exampleFile + "\"Bob\"\r\n");
}

// A resize is not the key that "Hit any key" waits for.
TEST(ProgramResize, KeyWaitGoesOn) {
  TempDir dir;
  storeExample(dir);
  Dialogue d(dir);
  d.editCharacter("5");
  ASSERT_TRUE(d.reach("Hit any key to return to system", false));
  d.settle();
  std::vector<std::string> lines = d.rows(1, 9);
  d.session().resize(25, 45);
  expectScreen(d, modelOf(lines, lines.back().size(), 25, 45), false);
  d.session().pump(200ms);
  EXPECT_TRUE(d.session().running());
  EXPECT_EQ(d.pressKeyToEnd(" "), 1);
}

// ---- keys over a slow link ----------------------------------------------------

// "Abc", then keys with pauses between them: a person's key after Esc is
// that key, a sequence split by a slow link is still the sequence within
// the escape wait (a resize in it changes nothing), and after it Esc and
// the keys typed.
TEST(ProgramKeys, EscapeAtAPersonsPace) {
  struct Piece {
    int afterMs;  // from when the program has read what came before
    const char* bytes;
    bool resizedFirst = false;  // the window is resized before the pause
  };
  struct Case {
    const char* what;
    const char* escdelay;  // empty: the default wait
    std::vector<Piece> pieces;
    const char* value;
  };
  // Each pause is far from the 20 ms of a burst and from the escape wait,
  // so that a loaded machine cannot turn one into the other.
  const Case cases[] = {
      {"Left split, within the wait", "", {{120, "[DX\r"}}, "AbX"},
      {"Left split, after the wait", "", {{700, "[DX\r"}}, "[DX"},
      {"Left split, within a longer ESCDELAY", "1000", {{400, "[DX\r"}}, "AbX"},
      {"Left split, after a shorter ESCDELAY", "50", {{250, "[DX\r"}}, "[DX"},
      {"Left split, within the longest ESCDELAY", "2147483647", {{400, "[DX\r"}}, "AbX"},
      {"Left split by a resize, within the wait", "", {{120, "[DX\r", true}}, "AbX"},
      {"Left split by a resize, after the wait", "", {{700, "[DX\r", true}}, "[DX"},
      {"a letter after Esc", "", {{200, "xyz\r"}}, "xyz"},
      {"Esc and a letter in one write: Alt-x", "", {{0, "x"}, {200, "yz\r"}}, "Abcyz"},
      {"Esc, O, l typed", "", {{200, "O"}, {80, "l\r"}}, "Ol"},
      {"Esc, [, A typed", "", {{200, "["}, {80, "A\r"}}, "[A"},
      {"Esc, then [ and nothing", "", {{200, "["}, {500, "\r"}}, "["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    storeExample(dir);
    Dialogue d(dir, {editorBinary()}, {std::string("ESCDELAY=") + c.escdelay});
    d.editCharacter("1");
    d.answer("Which do you want to edit? ", "1");
    ASSERT_TRUE(d.reach("New Name? "));
    std::string first = "Abc\x1b";
    std::size_t from = 0;
    if (c.pieces[0].afterMs == 0) first += c.pieces[from++].bytes;
    d.session().send(first);
    ASSERT_TRUE(d.drained());
    ASSERT_TRUE(d.until([&] { return d.screen().contains("New Name? Abc"); }));
    for (; from < c.pieces.size(); ++from) {
      // The pause counts from when the program has the bytes before it.
      ASSERT_TRUE(d.drained());
      if (c.pieces[from].resizedFirst) d.session().resize(24, 70);
      std::this_thread::sleep_for(std::chrono::milliseconds(c.pieces[from].afterMs));
      d.session().send(c.pieces[from].bytes);
    }
    d.answer("Edit More y/n? ", "n");
    EXPECT_EQ(d.finish(), 0);
    EXPECT_EQ(dir.read("npc1.txt"), exampleFile + "\"" + c.value + "\"\r\n");
  }
}

// ---- windows smaller than the answer ------------------------------------------

// Where the answer line "Name? " + text stands with the cursor at an index:
// the cursor on that character, and every row of the line that is shown
// holding what it should; when start is true, the line's first row too.
std::string answerShownWrong(VirtualScreen& screen, const std::string& text, std::size_t cursor, bool start) {
  const std::string line = "Name? " + text;
  const int width = screen.columns();
  const int at = 6 + static_cast<int>(cursor);
  const int top = screen.cursorRow() - at / width;
  if (screen.cursorColumn() != at % width + 1) return "cursor in column " + std::to_string(screen.cursorColumn());
  if (start && top < 1) return "the prompt is not shown";
  for (int row = std::max(top, 1); row < screen.rows() && (row - top) * width <= static_cast<int>(line.size()); ++row) {
    std::string expected = line.substr(static_cast<std::size_t>((row - top) * width), static_cast<std::size_t>(width));
    expected.erase(expected.find_last_not_of(' ') + 1);
    if (screen.row(row) != expected) return "row " + std::to_string(row) + " is \"" + screen.row(row) + "\"";
  }
  return "";
}

// Words of five letters and a blank, as long as asked.
std::string longAnswer(std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += i % 6 == 5 ? ' ' : static_cast<char>('a' + i % 26);
  return text;
}

TEST(ProgramResize, SmallWindowsFollowTheCursor) {
  struct Step {
    const char* keys;
    std::size_t cursor;  // the answer's index afterwards
    const char* typedThere = "";  // what the keys entered at the cursor they started from
  };
  struct Case {
    int rows, columns;
    std::size_t length;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {6, 40, 200, {{homeKey, 0}, {"#", 1, "#"}, {endKey, 200}, {"\x1b[1;5D\x1b[1;5D", 192}, {homeKey, 0},
                    {"\x1b[1;5C\x1b[1;5C", 6}, {"\x1b[2~XY", 8, "XY"}, {endKey, 202}}},
      {10, 21, 250, {{homeKey, 0}, {"\x1b[C\x1b[C\x1b[C", 3}, {"\x1b[2~!", 4, "!"}, {endKey, 251}, {homeKey, 0}}},
      {6, 40, 100, {{homeKey, 0}, {"\x1b[1;5C", 6}, {endKey, 100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + ", " + std::to_string(c.length));
    TempDir dir;
    Dialogue d(dir, {editorBinary()}, {}, c.rows, c.columns);
    d.newCharacter("y");
    ASSERT_TRUE(d.reach("Name? "));
    std::string text = longAnswer(c.length);
    d.session().send(text);
    std::size_t cursor = text.size();
    auto expectShown = [&](bool start) {
      d.until([&] { return d.session().unreadInput() == 0 && answerShownWrong(d.screen(), text, cursor, start).empty(); });
      d.settle();
      EXPECT_EQ(answerShownWrong(d.screen(), text, cursor, start), "") << d.screen().text();
    };
    expectShown(false);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.keys);
      // Overwrite at the cursor, or insert after an Insert.
      const std::string typed = step.typedThere;
      if (!typed.empty()) {
        if (std::string(step.keys).starts_with("\x1b[2~"))
          text.insert(cursor, typed);
        else
          text.replace(cursor, typed.size(), typed);
      }
      d.session().send(step.keys);
      cursor = step.cursor;
      expectShown(false);
    }
    // Grown again: the whole line with its prompt, at the new width.
    d.session().resize(25, 80);
    expectShown(true);
  }
}

// A shrink with the cursor near the start of a long answer keeps the cursor
// on its character; the grow back shows the prompt again.
TEST(ProgramResize, ShrinkWithTheCursorNearTheStart) {
  TempDir dir;
  Dialogue d(dir);
  d.newCharacter("y");
  ASSERT_TRUE(d.reach("Name? "));
  const std::string text = longAnswer(250);
  d.session().send(text + homeKey + "\x1b[C\x1b[C\x1b[C");
  ASSERT_TRUE(d.until([&] { return d.session().unreadInput() == 0 && d.screen().cursorColumn() == 10; }));
  d.settle();
  for (auto [rows, columns] : {std::pair{10, 21}, std::pair{25, 80}}) {
    d.session().resize(rows, columns);
    d.until([&] { return answerShownWrong(d.screen(), text, 3, true).empty(); });
    d.settle();
    EXPECT_EQ(answerShownWrong(d.screen(), text, 3, rows == 25), "") << columns << "\n" << d.screen().text();
  }
  d.session().send("#");
  std::string typed = text;
  typed[3] = '#';
  d.until([&] { return answerShownWrong(d.screen(), typed, 4, true).empty(); });
  EXPECT_EQ(answerShownWrong(d.screen(), typed, 4, true), "");
}

// Resizes at the edges of the window: the answer's line on row 1 (a window
// of two rows has only that row for output), prompt and answer filling a
// row exactly with the cursor inside, and a break after Esc when the
// answer's start has scrolled off a window of the smallest size.
TEST(ProgramResize, AtTheEdgesOfTheWindow) {
  struct Case {
    const char* what;
    Size start;
    std::string text;
    std::string keys;    // after the text
    std::size_t cursor;  // where the keys leave it
    std::vector<Size> sizes;
  };
  const Case cases[] = {
      {"on row 1", {2, 120}, "abc", "", 3, {{3, 60}, {2, 30}, {4, 100}}},
      {"on row 1, wrapped", {2, 120}, longAnswer(150), homeKey, 0, {{2, 50}, {3, 80}}},
      {"a row exactly full", {10, 40}, longAnswer(34), std::string(homeKey) + "\x1b[C\x1b[C", 2, {{12, 40}, {6, 40}, {7, 40}, {6, 40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Dialogue d(dir, {editorBinary()}, {}, c.start.rows, c.start.columns);
    d.newCharacter("y");
    ASSERT_TRUE(d.reach("Name? "));
    d.session().send(c.text + c.keys);
    ASSERT_TRUE(d.until([&] {
      return d.session().unreadInput() == 0 && answerShownWrong(d.screen(), c.text, c.cursor, false).empty();
    }));
    d.settle();
    struct {
      int top, columns;
    } before{d.screen().cursorRow() - static_cast<int>(6 + c.cursor) / c.start.columns, c.start.columns};
    for (const Size& size : c.sizes) {
      SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
      d.session().resize(size.rows, size.columns);
      d.until([&] { return answerShownWrong(d.screen(), c.text, c.cursor, true).empty(); });
      d.settle();
      EXPECT_EQ(answerShownWrong(d.screen(), c.text, c.cursor, true), "") << d.screen().text();
      // The line stands right below the menu's answer, with nothing after it.
      const int lineRows = static_cast<int>(6 + c.text.size()) / size.columns + 1;
      const int top = d.screen().cursorRow() - static_cast<int>(6 + c.cursor) / size.columns;
      if (top > 1) {
        EXPECT_EQ(d.screen().row(top - 1), "What do you wish to do? 1") << d.screen().text();
      }
      for (int row = top + lineRows; row < size.rows; ++row) EXPECT_EQ(d.screen().row(row), "") << d.screen().text();
      // At the same width the rows scroll no more than it takes to show the
      // answer's end (its last character, with the cursor inside).
      const std::size_t end = c.cursor < c.text.size() ? c.text.size() - 1 : c.cursor;
      const int endRows = static_cast<int>(6 + end) / size.columns;
      if (size.columns == before.columns) {
        EXPECT_EQ(top, std::min(before.top, size.rows - 1 - endRows)) << d.screen().text();
      }
      before = {top, size.columns};
    }
    d.session().send(std::string(endKey) + "\r");
    ASSERT_TRUE(d.reach("Hello? "));
    d.session().signal(SIGTERM);
    d.finish();
  }

  // The smallest window: Esc erases an answer whose start has scrolled
  // off, then Ctrl-C shows the break; no cursor address is outside the window.
  TempDir dir;
  Dialogue d(dir, {editorBinary()}, {}, 2, 120);
  d.newCharacter("y");
  ASSERT_TRUE(d.reach("Name? "));
  d.session().resize(2, 20);
  d.settle();
  const std::size_t from = d.session().output().size();
  const std::string text = longAnswer(45);
  d.session().send(text);
  ASSERT_TRUE(d.until([&] { return d.session().unreadInput() == 0 && answerShownWrong(d.screen(), text, 45, false).empty(); }));
  d.session().send("\x1b");
  ASSERT_TRUE(d.until([&] { return !d.screen().contains(text.substr(40)); }));
  d.session().send("\x03");
  ASSERT_TRUE(d.reach("Hit any key to return to system", false));
  const std::string after = d.session().output().substr(from);
  EXPECT_THAT(after, ::testing::Not(::testing::ContainsRegex("\x1b\\[0*;")));
  EXPECT_THAT(after, ::testing::Not(::testing::ContainsRegex("\x1b\\[-")));
  EXPECT_THAT(after, ::testing::Not(::testing::ContainsRegex("\x1b\\[[3-9];")));
  EXPECT_THAT(withoutControls(after), ::testing::HasSubstr("*Break*"));
  EXPECT_EQ(d.pressKeyToEnd(" "), 130);
}

// Whether the process has ended, without reaping it and without reading
// what it wrote: a program blocked on a full terminal must end by itself.
bool endedWithin(pid_t pid, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

std::string wchanOf(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/wchan");
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Each ending signal in each phase where a run on a terminal waits: for a
// key, in the key wait after a fatal error, and blocked writing to a
// terminal that has stopped taking its output (before raw mode, and with
// the line being redrawn in raw mode).
TEST(ProgramSignals, EndingSignalsInEveryTerminalPhase) {
  struct Phase {
    const char* what;
    std::vector<std::string> environment;
    bool stuck;  // the terminal stops reading
    std::function<void(Dialogue&)> reach;
  };
  const Phase phases[] = {
      {"waiting for a key", {}, false, [](Dialogue& d) {
         d.newCharacter("y");
         ASSERT_TRUE(d.reach("Name? "));
       }},
      {"the key wait", {}, false, [](Dialogue& d) {
         d.answer("y/n? ", "n");
         ASSERT_TRUE(d.reach("Hit any key", false));
       }},
      {"redrawing for a stuck terminal", {}, true, [](Dialogue& d) {
         d.newCharacter("y");
         ASSERT_TRUE(d.reach("Name? "));
         d.session().send(std::string(254, 'a'));
         ASSERT_TRUE(d.until([&] { return d.screen().cursorRow() > 0 && d.session().output().size() > 254; }));
         d.session().pump(100ms);
         // Insertions and deletions at the start redraw the whole line.
         std::string keys = "\x1b[1~\x12";
         for (int i = 0; i < 400; ++i) keys += "x\x1b[3~";
         d.session().send(keys);
       }},
      {"writing to a stuck terminal before the first question", {"NO87=" + std::string(120000, 'z')}, true,
       [](Dialogue&) {}},
  };
  for (const Phase& phase : phases) {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(std::string(phase.what) + ", signal " + std::to_string(sig));
      TempDir dir;
      Dialogue d(dir, {editorBinary()}, phase.environment);
      phase.reach(d);
      const pid_t pid = d.session().pid();
      if (phase.stuck) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (wchanOf(pid).find("wait_woken") == std::string::npos &&
               wchanOf(pid).find("tty_write") == std::string::npos && std::chrono::steady_clock::now() < end)
          std::this_thread::sleep_for(5ms);
        ASSERT_NE(wchanOf(pid), "do_sys_poll") << "not blocked writing";
      }
      d.session().signal(sig);
      EXPECT_TRUE(endedWithin(pid, 5s));
      EXPECT_EQ(d.finish(), 128 + sig);
      EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings()));
    }
  }
}

// Every other signal whose default action ends a process: the terminal is
// given back first, then the signal does what it would have done.
TEST(ProgramSignals, OtherDeadlySignalsRestoreTheTerminalFirst) {
  rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  const int signals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,
                         SIGSYS,  SIGTRAP, SIGIO,   SIGSTKFLT, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX};
  for (int sig : signals) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    TempDir dir;
    Dialogue d(dir);
    d.newCharacter("y");
    ASSERT_TRUE(d.reach("Name? "));
    ASSERT_TRUE(isRaw(d.session().settings()));
    d.session().signal(sig);
    ASSERT_TRUE(d.session().waitForExit());
    EXPECT_EQ(d.session().termSignal(), sig);
    EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings()));
    EXPECT_TRUE(d.screen().cursorVisible());
  }
}

// Nobody reads the terminal while resizes make the run draw its screen again
// and again, so its writes block, the terminal's restore bytes among them: a
// deadly signal must still end the run, with the modes given back.
TEST(ProgramSignals, DeadlySignalWhileTheTerminalTakesNoBytes) {
  TempDir dir;
  Dialogue d(dir);
  PtySession& s = d.session();
  d.newCharacter("y");
  ASSERT_TRUE(d.reach("Name? "));
  auto inWrite = [&] {
    std::ifstream wchan("/proc/" + std::to_string(s.pid()) + "/wchan");
    std::string where;
    std::getline(wchan, where);
    return where == "wait_woken" || where == "n_tty_write";
  };
  bool blocked = false;
  for (int round = 0; round < 4000 && !blocked; ++round) {
    s.resize(round % 2 ? 25 : 24, 80);
    for (const auto end = std::chrono::steady_clock::now() + 100ms; !blocked && std::chrono::steady_clock::now() < end;)
      blocked = inWrite();
  }
  ASSERT_TRUE(blocked);
  s.signal(SIGUSR1);
  // Still not read: the run ends by itself.
  bool ended = false;
  for (const auto end = std::chrono::steady_clock::now() + 20s; !ended && std::chrono::steady_clock::now() < end;) {
    siginfo_t info{};
    ended = ::waitid(P_PID, static_cast<id_t>(s.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == s.pid();
  }
  EXPECT_TRUE(ended);
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.termSignal(), SIGUSR1);
  EXPECT_TRUE(sameSettings(s.settingsAtStart(), s.settings()));
}

// Standard output a pipe whose reader has gone: the first write fails and
// the run ends as SIGHUP would end it, with the files as they were.
TEST(ProgramSignals, LostOutputEndsAsHangup) {
  TempDir dir;
  storeExample(dir);
  dir.write("input.txt", "n\n2\n1\n1\nBob\nn\n");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const std::string binary = editorBinary();
  const std::string input = dir.path() + "/input.txt";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int in = ::open(input.c_str(), O_RDONLY);
    if (in < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(fds[1], 1);
    ::signal(SIGPIPE, SIG_DFL);
    ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 129);
  EXPECT_EQ(dir.read("npc1.txt"), exampleFile);
  EXPECT_EQ(dir.read("npcs.txt"), "1\r\n");
}

}  // namespace
}  // namespace npc::testing
