// Output on a small screen: the output area, the pending wrap, the control
// codes and the room check of showText and showLine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/dialogue.hpp"

namespace npc::testing {
namespace {

using ::testing::ElementsAre;
using Rows = std::vector<std::string>;

// The last row of the window lies outside the output area, so at height 6 only rows 1 to 5 scroll.
// The line ends after l5 and l6 each scroll once, which drops l1 and l2 and leaves row 5 blank.
// The x then lands there without another scroll.
TEST(ScreenScrolling, OutputAreaScrollsAndLastRowIsKept) {
  ScreenDialogue d(20, 6);
  d.screen.fill(6, "STATUS");
  for (const char* line : {"l1", "l2", "l3", "l4", "l5", "l6"}) showLine(d.console, line);
  EXPECT_THAT(d.screen.rows(), ElementsAre("l3", "l4", "l5", "l6", "", "STATUS"));
  showText(d.console, "x");
  EXPECT_EQ(d.screen.text(5), "x");
}

// The dialogue starts at row 6, column 4, outside the output area. Rows 1 to 5 scroll once,
// dropping old1, and the x goes to row 5 in the same column, while old6 stays where it was.
TEST(ScreenScrolling, FirstOutputOnLastRowScrollsAndStartsARowHigher) {
  ScreenDialogue d(20, 6, 6, 4);
  for (int r = 1; r <= 6; ++r) d.screen.fill(r, "old" + std::to_string(r));
  showText(d.console, "x");
  EXPECT_THAT(d.screen.rows(), ElementsAre("old2", "old3", "old4", "old5", "   x", "old6"));
}

// Starting on the last row does not scroll by itself. The scroll waits until there is a character
// to show, so an empty text causes neither a scroll nor a put.
TEST(ScreenScrolling, NothingShownLeavesTheScreenAlone) {
  ScreenDialogue d(20, 6, 6, 4);
  showText(d.console, "");
  EXPECT_EQ(d.screen.scrolls, 0);
  EXPECT_EQ(d.screen.puts, 0);
}

TEST(ScreenOutput, PendingWrapMovesOnlyOnce) {
  ScreenDialogue d(20, 6);
  const std::string full(20, 'a');
  showLine(d.console, full);  // the line end after column W: one row down, not two
  showText(d.console, full + "b");
  // The b stands alone in row 3 after the wrap, so this empty line just ends that row and the c
  // starts row 4.
  showLine(d.console, "");
  showText(d.console, "c");
  // Four rows are expected on a screen of six because rows() leaves out the blank rows at the end.
  EXPECT_THAT(d.screen.rows(), ElementsAre(full, full, "b", "c"));
}

TEST(ScreenOutput, OutputHidesTheCursorAndFlushes) {
  ScreenDialogue d(20, 6);
  showText(d.console, "a");
  EXPECT_FALSE(d.screen.cursorVisible);
  EXPECT_GE(d.screen.flushes, 1);
}

struct ControlCase {
  // Becomes the last part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  // A string rather than a char pointer, since the symbols case holds a NUL byte and must keep its
  // length of 4.
  std::string text;
  // Rows from the top of the output area, at most 5. Rows left out are expected to be blank.
  Rows rows;
  int bells = 0;
};

// GoogleTest finds this by argument type, so it must stay in the namespace of ControlCase.
// Failures then print the name instead of raw control bytes.
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

class ControlCodes : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlCodes, ActInsteadOfBeingShown) {
  const ControlCase& c = GetParam();
  ScreenDialogue d(20, 6);
  // The filled row shows that no code reaches the last row. Six downs from row 1, for example,
  // stop at row 5.
  d.screen.fill(6, "STATUS");
  showText(d.console, c.text);
  Rows expected = c.rows;
  // Pads with blank rows so that STATUS falls on row 6. rows() keeps blank rows that stand above a
  // filled one.
  expected.resize(5);
  expected.push_back("STATUS");
  EXPECT_EQ(d.screen.rows(), expected);
  EXPECT_EQ(d.screen.bells, c.bells);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Codes, ControlCodes,
    ::testing::Values(
        ControlCase{"bell", "a\a", {"a"}, 1},
        ControlCase{"tabFromColumn3", "ab\tc", {"ab      c"}},
        ControlCase{"tabFromColumn8", "abcdefg\th", {"abcdefg h"}},
        ControlCase{"tabEndsAtRowEnd", "abcdefghijklmnopq\tx", {"abcdefghijklmnopq", "x"}},
        ControlCase{"carriageReturn", "ab\rc", {"ab", "c"}},
        ControlCase{"lineFeed", "ab\nc", {"ab", "c"}},
        ControlCase{"home", "ab\r\x0b" "c", {"cb"}},
        ControlCase{"clear", "ab\rcd\x0c" "e", {"e"}},
        ControlCase{"right", "ab\x1c\x1c" "c", {"ab  c"}},
        ControlCase{"rightFromLastColumn", std::string(19, 'a') + "\x1c" "z", {std::string(19, 'a'), "z"}},
        ControlCase{"left", "ab\x1d" "c", {"ac"}},
        ControlCase{"leftFromColumn1GoesToRowAbove", "a\r\x1d" "z", {"a" + std::string(18, ' ') + "z"}},
        ControlCase{"leftAtTopLeftStays", "\x1d" "z", {"z"}},
        ControlCase{"up", "a\r\x1e" "x", {"x"}},
        ControlCase{"upAtTopStays", "\x1e" "x", {"x"}},
        ControlCase{"downNeverScrolls", "\x1f\x1f\x1f\x1f\x1f\x1f" "z", {"", "", "", "", "z"}},
        ControlCase{"symbols", std::string("\x01\x1b\x08\x00", 4), {std::string("\x01\x1b\x08\x00", 4)}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(ScreenOutput, ClearKeepsTheLastRow) {
  ScreenDialogue d(20, 6);
  for (int r = 1; r <= 6; ++r) d.screen.fill(r, "old");
  showText(d.console, "\x0c");
  EXPECT_THAT(d.screen.rows(), ElementsAre("", "", "", "", "", "old"));
}

struct RoomCase {
  // The label takes 8 of the 80 columns, so 72 is the longest text that fits beside it and 73
  // moves down. A text of 100 moves down too, then wraps after 80.
  std::size_t length;
  Rows rows;  // with the label "1)Name: " before a text of that length
};

void PrintTo(const RoomCase& c, std::ostream* os) { *os << "length " << c.length; }

class RoomCheck : public ::testing::TestWithParam<RoomCase> {};

// The editor's listing: a label, then a field that must start a row of its
// own when it does not fit beside it.
TEST_P(RoomCheck, TextStartsANewRowWhenItDoesNotFit) {
  ScreenDialogue d;
  showText(d.console, "1)Name: ");
  showLine(d.console, std::string(GetParam().length, 'n'));
  // Marks where the output ended. With length 72 the row is full and its wrap still pending, and
  // the line end must give one row down, not a blank row between.
  showText(d.console, "next");
  EXPECT_EQ(d.screen.rows(), GetParam().rows);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Fields, RoomCheck,
    ::testing::Values(RoomCase{72, {"1)Name: " + std::string(72, 'n'), "next"}},
                      RoomCase{73, {"1)Name:", std::string(73, 'n'), "next"}},
                      RoomCase{100, {"1)Name:", std::string(80, 'n'), std::string(20, 'n'), "next"}},
                      RoomCase{0, {"1)Name:", "next"}}));
// clang-format on

TEST(ScreenOutput, RoomCheckAtThePendingWrapAndAtColumn1) {
  ScreenDialogue d(20, 6);
  showText(d.console, std::string(20, 'a'));
  showText(d.console, "");  // an empty text fits anywhere
  // Takes the pending wrap and lands in column 1 of row 2. That leaves columns 2 to 20, exactly
  // enough for the 19 characters that follow.
  showText(d.console, "b");
  showText(d.console, std::string(19, 'c'));
  EXPECT_THAT(d.screen.rows(), ElementsAre(std::string(20, 'a'), "b" + std::string(19, 'c')));
}

TEST(WriteDirect, TeletypeOnTheScreen) {
  ScreenDialogue d(20, 6);
  showText(d.console, "abc");
  // Here a carriage return goes back to column 1 of the same row, so X replaces the a and "bc"
  // stays. In showText the same code starts a new row.
  writeDirect(d.console, "\rX\r\nOverflow\a");
  EXPECT_THAT(d.screen.rows(), ElementsAre("Xbc", "Overflow"));
  EXPECT_EQ(d.screen.bells, 1);
  // Continues right after "Overflow", which shows that both ways of writing share one output
  // position.
  showText(d.console, "!");
  EXPECT_EQ(d.screen.text(2), "Overflow!");
}

TEST(KeyWait, WaitsForOneKeyTypedAfterThePrompt) {
  ScreenDialogue d(40, 6);
  showText(d.console, "Overflow");
  d.type("ab");  // typed before the question: discarded
  // Separates the keys already waiting from those typed later, so that the discard takes "ab" and
  // leaves the rest.
  d.keyboard.pause();
  d.type("{break}z");
  keyWait(d.console);
  EXPECT_THAT(d.screen.rows(), ElementsAre("Overflow", "Hit any key to return to system"));
  // The break counts as the one key waited for and does not end the run, so the z is still unread.
  EXPECT_EQ(d.keyboard.left(), 1u);
  EXPECT_EQ(d.keyboard.discards, 1);
  EXPECT_FALSE(d.screen.cursorVisible);
  showText(d.console, "x");
  EXPECT_EQ(d.screen.text(3), "x");
}

// A resize that comes while nothing is being typed is taken by what shows
// next: the screen drawn again at the new size, lines wrapped and joined
// anew, and the room check made at that size.
TEST(ScreenResize, TakenByWhatIsShownNext) {
  struct Case {
    const char* what;
    int width, height;
    std::function<void(ScreenDialogue&)> shown;
    int newWidth, newHeight;
    std::function<void(Console&)> next;
    Rows rows;
  };
  // Its 13 characters fit after the 10 of "abcdefghij" at width 40, but not at width 20, since 23
  // columns are needed. The lambdas below hold it by reference, so it must outlive the cases.
  const std::string longLine = "0123456789012";
  const Case cases[] = {
      {"a line that no longer fits beside the text",
       40,
       6,
       [](ScreenDialogue& d) { showText(d.console, "abcdefghij"); },
       20,
       6,
       [&](Console& c) { showLine(c, longLine); },
       {"abcdefghij", longLine}},
      {"a text that no longer fits beside the text",
       40,
       6,
       [](ScreenDialogue& d) { showText(d.console, "abcdefghij"); },
       20,
       6,
       [&](Console& c) { showText(c, longLine); },
       {"abcdefghij", longLine}},
      {"a text that wrapped, joined at a wider width",
       20,
       6,
       [](ScreenDialogue& d) { showText(d.console, std::string(25, 'a')); },
       30,
       6,
       [](Console& c) { showText(c, "b"); },
       {std::string(25, 'a') + "b"}},
      {"on row 1 of a window of two rows",
       20,
       2,
       [](ScreenDialogue& d) { showText(d.console, "abc"); },
       30,
       2,
       [](Console& c) { showText(c, "d"); },
       {"abcd"}},
      {"a text that ends in the last column of the new width",
       40,
       6,
       [](ScreenDialogue& d) { showText(d.console, std::string(40, 'a')); },
       20,
       6,
       [](Console& c) { showText(c, "b"); },
       {std::string(20, 'a'), std::string(20, 'a'), "b"}},
      {"a page cleared, its first row too",
       20,
       6,
       [](ScreenDialogue& d) {
         showLine(d.console, "old");
         showLine(d.console, "older");
         // The clear removes both old lines, and the carriage return then ends an empty first row.
         // The redraw must keep that blank row, so "new" belongs on row 2.
         showText(d.console, "\x0c\r");
       },
       30,
       6,
       [](Console& c) { showText(c, "new"); },
       {"", "new"}},
      {"an answer of two rows, joined at a wider width",
       20,
       6,
       [](ScreenDialogue& d) {
         // Queued before askText, which reads it. Prompt and answer make 43 characters, so at
         // width 30 they redraw as rows of 30 and 13.
         d.type(std::string(40, 'a') + "\r");
         std::string answer;
         askText(d.console, "P", answer);
       },
       30,
       6,
       [](Console& c) { showLine(c, "next"); },
       {"P? " + std::string(27, 'a'), std::string(13, 'a'), "next"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenDialogue d(c.width, c.height);
    c.shown(d);
    // Nothing is redrawn by this call alone as far as the case is concerned: the next output has
    // to notice the new size before it places its text.
    d.screen.resize(c.newWidth, c.newHeight);
    c.next(d.console);
    EXPECT_EQ(d.screen.rows(), c.rows);
  }
}

// At the end of the run the cursor is left at the output position of the
// new size, on the screen drawn again.
TEST(ScreenResize, TakenWhenTheCursorIsParked) {
  ScreenDialogue d(40, 10);
  for (const char* line : {"l1", "l2", "l3", "l4"}) showLine(d.console, line);
  // Shown without a line end, so the output position stays behind its 8 characters. Height 3
  // leaves two output rows, which hold the last two lines, and the cursor parks at row 2, column
  // 9.
  showText(d.console, "five six");
  d.screen.resize(20, 3);
  parkCursor(d.console);
  EXPECT_THAT(d.screen.rows(), ElementsAre("l4", "five six"));
  EXPECT_EQ(d.screen.placedRow, 2);
  EXPECT_EQ(d.screen.placedColumn, 9);
}

// A key that comes during the key wait's pause (one typed on as the prompt
// appears) is dropped with the keys typed before.
TEST(KeyWait, KeysOfItsPauseAreDropped) {
  struct TypedDuringThePause : ScriptedKeyboard {
    // Stands in for the real wait and returns at once. The q arrives within the pause, and the z
    // after the scripted break that follows it.
    void pauseFor(std::chrono::milliseconds) override {
      type("q");
      pause();
      type("z");
    }
  } keyboard;
  keyboard.type("ab");
  EXPECT_EQ(keyboard.keyPress(std::chrono::milliseconds(40)), Key::character('z'));
  // Nothing is left because a, b and q were dropped and z was returned.
  EXPECT_EQ(keyboard.left(), 0u);
}

}  // namespace
}  // namespace npc::testing
