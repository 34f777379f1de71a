// The answer line editor on the in-memory screen and keyboard: what each key
// does to the line, where the cursor stands, and what the screen shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "console/dialogue.hpp"
#include "console/line_editor.hpp"
#include "console/screen_view.hpp"
#include "base/errors.hpp"

namespace npc::testing {
namespace {

using ::testing::ElementsAre;

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores. The keys are a C string and therefore end at a zero code, which is why Ctrl-2 has a
// test of its own.
struct EditCase {
  const char* name;
  const char* keys;  // without the final Enter
  std::string line;
  // Checked in every case, so a case that leaves it at 0 also proves that its keys are silent.
  int bells = 0;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class LineEditing : public ::testing::TestWithParam<EditCase> {};

// Types the keys on an empty line from the top left corner, then compares the returned line, the
// number of bells and the first screen row. The cases fix the tab stops at multiples of 8: from
// index 3 a tab enters five blanks, from index 8 it enters eight.
TEST_P(LineEditing, KeysGiveTheLine) {
  const EditCase& c = GetParam();
  ScreenDialogue d;
  d.type(c.keys);
  d.type("\r");
  EXPECT_EQ(readAnswerLine(d.console.keys(), d.console.out()), c.line);
  EXPECT_EQ(d.screen.bells, c.bells);
  // Trailing blanks cannot be told from empty screen places, so they are cut from the expected
  // line: "ab " is compared as "ab". For an empty or blank line the search gives npos, adding 1
  // wraps it to 0, and the expected row is empty.
  EXPECT_EQ(d.screen.text(1), c.line.substr(0, c.line.find_last_not_of(' ') + 1)) << "the screen shows the line";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Keys, LineEditing,
    ::testing::Values(
        EditCase{"typed", "abc", "abc"},
        EditCase{"overwriteAtHome", "abc{home}x", "xbc"},
        EditCase{"insertAtHome", "abc{home}{insert}xy", "xyabc"},
        EditCase{"ctrlRTogglesInsert", "abc\x0b\x12x\x12y", "xybc"},
        EditCase{"enterTakesWholeLine", "abc{home}{right}", "abc"},
        EditCase{"backspace", "abc\b", "ab"},
        EditCase{"backspaceInside", "abc{left}\b", "ac"},
        EditCase{"backspaceAtIndex0DeletesUnderCursor", "abc{home}\b", "bc"},
        EditCase{"backspaceOnEmptyLine", "\b", ""},
        EditCase{"deleteUnderCursor", "abc{home}{del}", "bc"},
        EditCase{"deleteAtEnd", "abc{del}", "abc"},
        EditCase{"rightAtEndEntersABlank", "ab{right}", "ab "},
        EditCase{"ctrlBackslashIsRight", "ab\x1c", "ab "},
        EditCase{"leftThenOverwrite", "abc{left}x", "abx"},
        EditCase{"ctrlRightBracketIsLeft", "abc\x1dx", "abx"},
        EditCase{"leftAtIndex0", "{left}x", "x"},
        EditCase{"tabFromIndex3", "abc\tx", "abc     x"},
        EditCase{"tabFromIndex8", "abcdefgh\tx", "abcdefgh        x"},
        EditCase{"tabOverwrites", "abcdefghij{home}\tx", "        xj"},
        EditCase{"homeAndEnd", "abc{home}{end}x", "abcx"},
        EditCase{"ctrlKAndCtrlN", "abc\x0bx\x0ey", "xbcy"},
        EditCase{"wordLeft", "one two{ctrlLeft}X", "one Xwo"},
        EditCase{"wordLeftOverBlanks", "one two  {ctrlLeft}X", "one Xwo  "},
        EditCase{"wordLeftTwiceCtrlB", "one two\x02\x02X", "Xne two"},
        EditCase{"wordLeftWithoutWord", "  ..\x02X", "X .."},
        EditCase{"wordRight", "one two{home}{ctrlRight}X", "one Xwo"},
        EditCase{"wordRightPastLastWordCtrlF", "one two{home}\x06\x06X", "one twoX"},
        EditCase{"wordCharsAreLettersAndDigits", "a-b_9c{home}{ctrlRight}{ctrlRight}X", "a-b_Xc"},
        EditCase{"ctrlEnd", "abcdef{home}{right}{right}{ctrlEnd}", "ab"},
        EditCase{"ctrlE", "abcdef{left}{left}\x05x", "abcdx"},
        EditCase{"escEmptiesTheLine", "abc{left}\x1bxy", "xy"},
        EditCase{"ctrlUEmptiesTheLine", "abc\x15", ""},
        EditCase{"controlCharactersEntered", "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a",
                 "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a"},
        EditCase{"nothingHappens", "a\n\x14{function}{ignored}b", "ab"},
        EditCase{"bellKeys",
                 "a\a\x0c\x1e\x1f{up}{down}{pageUp}{pageDown}{ctrlHome}{ctrlPageUp}{ctrlPageDown}{shiftTab}{alt}"
                 "{modifiedFunction}{unmapped}",
                 "a", 15},
        // Insert mode: what switches it off, and what leaves it on.
        EditCase{"leftSwitchesInsertOff", "abc{insert}{left}x", "abx"},
        EditCase{"homeSwitchesInsertOff", "ab{insert}{home}x", "xb"},
        EditCase{"ctrlJSwitchesInsertOff", "abc{home}{insert}\nx", "xbc"},
        EditCase{"wordJumpSwitchesInsertOff", "ab cd{insert}{ctrlLeft}x", "ab xd"},
        EditCase{"insertSurvivesKeys", "abcd{home}{insert}x\x14{del}\by\tz", "y       zbcd"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(LineEditing, CtrlTwoIsABell) {
  ScreenDialogue d;
  // The keys are built one by one because a zero code inside a C string would end the notation
  // early.
  d.keyboard.type({Key::character('a'), Key::character(0), Key::character('\r')});
  EXPECT_EQ(readAnswerLine(d.console.keys(), d.console.out()), "a");
  EXPECT_EQ(d.screen.bells, 1);
}

// The symbol of a control code (a glyph, typed or pasted) enters the code
// where the key table enters it as a character, as Ctrl-A does, and rings
// the bell where the code would act: it never breaks or edits the line.
TEST(LineEditing, GlyphsOfControlCodes) {
  // The codes that are entered as characters. The other codes in the loop, among them those of
  // Enter, Backspace and Esc, must only ring the bell.
  const std::string entered = "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a\x7f";
  for (int code = 0; code < 128; ++code) {
    // Leaves codes 0 to 31 and 127, the control codes of ASCII.
    if (code >= 32 && code < 127) continue;
    const auto c = static_cast<unsigned char>(code);
    const bool enters = entered.find(static_cast<char>(c)) != std::string::npos;
    ScreenDialogue d;
    // The b after the glyph shows that the line is still open and the cursor still at its end;
    // only the final Enter, a true character key, ends the line.
    d.keyboard.type({Key::character('a'), Key::glyph(c), Key::character('b'), Key::character('\r')});
    const std::string line = enters ? std::string{'a', static_cast<char>(c), 'b'} : std::string("ab");
    EXPECT_EQ(readAnswerLine(d.console.keys(), d.console.out()), line) << code;
    EXPECT_EQ(d.screen.bells, enters ? 0 : 1) << code;
  }
}

TEST(LineLimit, The256thCharacterIsRefusedWithTheBell) {
  ScreenDialogue d;
  const std::string full(255, 'x');
  // Four keys are refused on the full line: y, Right, Tab and the y inserted at the start. End and
  // Backspace then still work, which leaves 254 characters.
  d.type(full + "y{right}\t{home}{insert}y{end}\b\r");
  EXPECT_EQ(readAnswerLine(d.console.keys(), d.console.out()), std::string(254, 'x'));
  EXPECT_EQ(d.screen.bells, 4);
}

TEST(LineLimit, OverwritingAFullLineStillWorks) {
  ScreenDialogue d;
  // Overwriting does not lengthen the line, so the limit does not apply: 2 new characters and 253
  // old ones make 255.
  d.type(std::string(255, 'x') + "{home}ab\r");
  EXPECT_EQ(readAnswerLine(d.console.keys(), d.console.out()), "ab" + std::string(253, 'x'));
  EXPECT_EQ(d.screen.bells, 0);
}

TEST(LineLimit, TabThatWouldOverflowEntersNothing) {
  ScreenDialogue d;
  // From index 250 the next tab stop is 256, so the tab needs 6 blanks where 5 fit. It is refused
  // whole, not shortened to the room left.
  d.type(std::string(250, 'x') + "\t\r");
  EXPECT_EQ(readAnswerLine(d.console.keys(), d.console.out()), std::string(250, 'x'));
  EXPECT_EQ(d.screen.bells, 1);
}

// The cursor as shown while the next key is awaited: the script runs out
// there, with the cursor in place.
struct CursorCase {
  // Holds no final Enter: the test needs the editor to be still waiting when the script ends.
  const char* keys;
  int row, column;
  CursorShape shape = CursorShape::underline;
};

void PrintTo(const CursorCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.keys)); }

class CursorPlace : public ::testing::TestWithParam<CursorCase> {};

// The prompt takes columns 1 to 3 of 20, so the answer begins in column 4 and its 17th character
// stands in column 20. For "ab{insert}x\b{del}\t\x14" the index is 2 before the tab and 8 after
// it, hence column 12, and insert mode is still on.
TEST_P(CursorPlace, ShownAtTheAnswerCursor) {
  const CursorCase& c = GetParam();
  ScreenDialogue d(20, 6);
  // Marks the last row, which lies outside the output area; the final check proves that editing
  // left it alone.
  d.screen.fill(6, "STATUS");
  showText(d.console, "P? ");
  d.type(c.keys);
  // The exception leaves the screen as it stood at the last key wait, so the cursor can be
  // examined there.
  EXPECT_THROW(readAnswerLine(d.console.keys(), d.console.out()), KeysRanOut);
  EXPECT_TRUE(d.screen.cursorVisible);
  EXPECT_EQ(d.screen.cursorRow, c.row);
  EXPECT_EQ(d.screen.cursorColumn, c.column);
  EXPECT_EQ(d.screen.cursorShape, c.shape);
  EXPECT_EQ(d.screen.text(6), "STATUS");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Places, CursorPlace,
    ::testing::Values(CursorCase{"", 1, 4}, CursorCase{"abc", 1, 7}, CursorCase{"abc{home}{right}", 1, 5},
                      CursorCase{"abc{insert}", 1, 7, CursorShape::block},
                      CursorCase{"abc{insert}{left}", 1, 6, CursorShape::underline},
                      CursorCase{"ab{insert}\x1b", 1, 4, CursorShape::underline},
                      CursorCase{"ab{insert}x\b{del}\t\x14", 1, 12, CursorShape::block},
                      // the last character in column W: the cursor waits on the next row
                      CursorCase{"aaaaaaaaaaaaaaaaa", 2, 1}, CursorCase{"aaaaaaaaaaaaaaaaaa", 2, 2},
                      // left from column 1 goes to column W of the row above
                      CursorCase{"aaaaaaaaaaaaaaaaaa{left}{left}", 1, 20}));
// clang-format on

TEST(AnswerScreen, LastCharacterInColumnWLeavesAnEmptyRow) {
  ScreenDialogue d(20, 6);
  // Prompt and answer fill the 20 columns exactly, so the cursor already waits on row 2 when Enter
  // comes. Enter then moves on from that row, which stays empty.
  d.type(std::string(17, 'a') + "\r");
  std::string answer;
  askText(d.console, "P", answer);
  showLine(d.console, "next");
  EXPECT_THAT(d.screen.rows(), ElementsAre("P? " + std::string(17, 'a'), "", "next"));
  EXPECT_FALSE(d.screen.cursorVisible);
}

TEST(AnswerScreen, PromptEndingInColumnWStartsTheAnswerOnTheNextRow) {
  ScreenDialogue d(20, 6);
  d.type("ab\r");
  std::string answer;
  // 18 characters with the question mark and its blank make 20 columns, so the first typed
  // character falls on row 2.
  askText(d.console, std::string(18, 'p'), answer);
  showLine(d.console, "next");
  EXPECT_THAT(d.screen.rows(), ElementsAre(std::string(18, 'p') + "?", "ab", "next"));
}

TEST(AnswerScreen, EnterInTheMiddleOfAOneRowAnswer) {
  ScreenDialogue d(20, 6);
  // Enter comes with the cursor on the b. The next output must still start below the answer
  // instead of overwriting its end.
  d.type("abc{left}{left}\r");
  std::string answer;
  askText(d.console, "P", answer);
  showLine(d.console, "next");
  EXPECT_EQ(answer, "abc");
  EXPECT_THAT(d.screen.rows(), ElementsAre("P? abc", "next"));
}

TEST(AnswerScreen, TypingAtTheEndPutsOnlyTheTypedCharacters) {
  ScreenDialogue d(20, 6);
  showText(d.console, "P? ");
  // Taken after the prompt, so that only the editor's own puts are counted.
  const int before = d.screen.puts;
  d.type("abc");
  EXPECT_THROW(readAnswerLine(d.console.keys(), d.console.out()), KeysRanOut);
  EXPECT_EQ(d.screen.puts - before, 3);
  // One flush belongs to the time before the editor starts. The other four are the waits for a, b
  // and c, and the wait at which the script runs out.
  EXPECT_EQ(d.screen.flushes, 1 + 4) << "one flush per key wait";
}

// The counts: a fresh dialogue typed up to the last key, then the last key.
TEST(MinimalUpdate, PutCountsPerKey) {
  struct Case {
    const char* before;
    const char* last;
    // The exact number of places the last key may write. A change that redraws more than the
    // altered part of the line fails here even if the screen looks right.
    int puts;
    std::string row;
  } cases[] = {
      {"abcd{home}{insert}", "x", 5, "P? xabcd"},  // x and the four moved characters
      {"abcd{home}", "{del}", 4, "P? bcd"},        // three moved characters and one blank
      {"abcd{left}{left}", "\x05", 2, "P? ab"},    // two blanks
      {"abcd", "\x1b", 4, "P?"},
      {"abcd{home}", "x", 1, "P? xbcd"},  // overwrite: one place
      {"abcd{home}", "{right}", 0, "P? abcd"},
  };
  for (const Case& c : cases) {
    ScreenDialogue d(20, 6);
    showText(d.console, "P? ");
    d.type(c.before);
    EXPECT_THROW(readAnswerLine(d.console.keys(), d.console.out()), KeysRanOut);
    ScreenDialogue e(20, 6);
    showText(e.console, "P? ");
    e.type(c.before);
    e.type(c.last);
    EXPECT_THROW(readAnswerLine(e.console.keys(), e.console.out()), KeysRanOut);
    EXPECT_EQ(e.screen.puts - d.screen.puts, c.puts) << c.before << " then " << c.last;
    EXPECT_EQ(e.screen.text(1), c.row) << c.before << " then " << c.last;
  }
}

TEST(AnswerScreen, AnswerScrollingKeepsItsRowsTogether) {
  // Starts on row 5, the last row of the output area. Prompt and 40 characters take 43 places, or
  // three rows, so the area scrolls twice and the prompt stands on row 3.
  ScreenDialogue d(20, 6, 5, 1);
  d.screen.fill(6, "STATUS");
  showText(d.console, "P? ");
  // The inserted x moves 40 characters across both row ends: 16 stay on the first row, 20 fill the
  // second and 4 are on the third.
  d.type(std::string(40, 'a') + "{home}{insert}x");
  EXPECT_THROW(readAnswerLine(d.console.keys(), d.console.out()), KeysRanOut);
  EXPECT_THAT(d.screen.rows(),
              ElementsAre("", "", "P? x" + std::string(16, 'a'), std::string(20, 'a'), std::string(4, 'a'), "STATUS"));
  EXPECT_EQ(d.screen.cursorRow, 3);
  EXPECT_EQ(d.screen.cursorColumn, 5);
}

// A tab overwritten across the end of the area's last row scrolls the row
// below in with the rest of the answer that stands there.
TEST(AnswerScreen, OverwritingIntoTheRowBelowBringsItsTail) {
  ScreenDialogue d(20, 6);
  d.screen.fill(6, "STATUS");
  showText(d.console, "P? ");
  // The prompt and 96 characters end in column 19 of the answer's fifth row. The tab runs from
  // index 96 to 104: one blank goes into column 20 and seven onto the sixth row, where 13 old
  // characters must appear behind them. Scrolling that row in pushes the prompt's row out at the
  // top.
  d.type(std::string(120, 'b') + "{home}" + std::string(96, 'x') + "\t");
  EXPECT_THROW(readAnswerLine(d.console.keys(), d.console.out()), KeysRanOut);
  const std::string row(20, 'x');
  EXPECT_THAT(d.screen.rows(),
              ElementsAre(row, row, row, std::string(19, 'x'), std::string(7, ' ') + std::string(13, 'b'), "STATUS"));
}

// An answer longer than the output area, its start shown: a change there
// draws the rows that are in view, never the last row nor below it.
TEST(AnswerScreen, RowsBelowTheOutputAreaAreNotDrawn) {
  ScreenDialogue d(20, 6);
  d.screen.fill(6, "STATUS");
  showText(d.console, "P? ");
  // Prompt, answer and inserted x take 124 places, or seven rows, while the output area has five.
  // The text moved by the insertion on the last two rows must not be drawn over the status row.
  d.type(std::string(120, 'a') + "{home}{insert}x");
  EXPECT_THROW(readAnswerLine(d.console.keys(), d.console.out()), KeysRanOut);
  const std::string row(20, 'a');
  EXPECT_THAT(d.screen.rows(), ElementsAre("P? x" + std::string(16, 'a'), row, row, row, row, "STATUS"));
  EXPECT_EQ(d.screen.cursorRow, 1);
  EXPECT_EQ(d.screen.cursorColumn, 5);
}

TEST(AnswerScreen, EnterAfterAScrolledAnswerContinuesBelowIt) {
  ScreenDialogue d(20, 6, 5, 1);
  // Three rows of answer from row 5 scroll the area twice, and Enter and the end of the shown line
  // scroll it once more each, so the prompt ends on row 1 and "next" on row 4.
  d.type(std::string(40, 'a') + "{home}{end}\r");
  std::string answer;
  askText(d.console, "P", answer);
  showLine(d.console, "next");
  EXPECT_EQ(answer, std::string(40, 'a'));
  EXPECT_THAT(d.screen.rows(), ElementsAre("P? " + std::string(17, 'a'), std::string(20, 'a'), "aaa", "next"));
}

TEST(Break, CtrlCWritesBreakAfterTheTypedText) {
  // The break arrives either as the character with code 3 or as the separate break key; both must
  // act alike.
  for (const char* breakKey : {"\x03", "{break}"}) {
    ScreenDialogue d(20, 6);
    std::string answer = "old";
    // Puts the cursor at the start of the answer, so the test fails if the break text is written
    // at the cursor and not after the last character.
    d.type("abc{home}");
    d.type(breakKey);
    // A complete answer behind the break. It must not be taken for the question, and the check of
    // the keys left shows that it is discarded.
    d.type("typed ahead\r");
    try {
      askText(d.console, "P", answer);
      // Reached only if the question returns normally; without it a lost break would go unnoticed
      // by the handler's check.
      ADD_FAILURE() << "no break";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.cause, EndCause::userBreak);
    }
    EXPECT_EQ(answer, "old");
    EXPECT_THAT(d.screen.rows(), ElementsAre("P? abc*Break*"));
    EXPECT_EQ(d.keyboard.left(), 0u);
    EXPECT_FALSE(d.screen.cursorVisible);
  }
}

}  // namespace
}  // namespace npc::testing
