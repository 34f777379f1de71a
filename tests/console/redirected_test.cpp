// Standard input or output not the console: exact bytes in, exact bytes out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "console/dialogue.hpp"
#include "base/errors.hpp"

namespace npc::testing {
namespace {

using ::testing::ElementsAre;

// Both streams redirected: no screen at all.
struct Piped {
  // Redirected gets no screen here, so nothing but the output's bytes can show what happened.
  explicit Piped(std::string_view in)
      : input(in), console(ConsoleSetup{std::ref(input), ConsoleSetup::Redirected{output}}, texts) {}
  // Declared before the console, as are the output and the storage, because the console is
  // constructed from references to them.
  MemorySource input;
  MemorySink output;
  TextStorage texts;
  Console console;
};

// Asks count questions and keeps all the answers alive together, as a caller with several
// variables would. The vector has its full size from the start, so no string moves while it is a
// target.
std::vector<std::string> askTexts(Console& console, int count) {
  std::vector<std::string> answers(count);
  for (std::string& a : answers) askText(console, "Q", a);
  return answers;
}

TEST(PipedDialogue, QuestionsAndLines) {
  // The two lines end differently, yet the output ends each echoed answer with CR LF. The blanks
  // around 12 are echoed as read, although the number ignores them.
  Piped p("Ann\r\n 12 \n");
  std::string name;
  float number = 0;
  askText(p.console, "Name", name);
  askNumber(p.console, "Temper", number);
  showText(p.console, "1)Name: ");
  showLine(p.console, name);
  EXPECT_EQ(name, "Ann");
  EXPECT_EQ(number, 12.0f);
  EXPECT_EQ(p.output.bytes, "Name? Ann\r\nTemper?  12 \r\n1)Name: Ann\r\n");
}

TEST(PipedDialogue, RefusalTranscripts) {
  // Each refusal gives the echoed line, an empty line and then the message, as on a screen. The
  // overflow adds its own text before the request.
  Piped p("12abc\n1E39\r\n5\n");
  float number = 0;
  askNumber(p.console, "What do you wish to do", number);
  EXPECT_EQ(number, 5.0f);
  EXPECT_EQ(p.output.bytes,
            "What do you wish to do? 12abc\r\n\r\nRedo from start\r\n"
            "What do you wish to do? 1E39\r\n\r\nOverflow\r\nRedo from start\r\n"
            "What do you wish to do? 5\r\n");
}

struct LineEndCase {
  std::string input;
  std::vector<std::string> answers;
};

void PrintTo(const LineEndCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.input); }

class PipedLineEnds : public ::testing::TestWithParam<LineEndCase> {};

// The number of expected answers decides how many questions are asked. In "a\r\n\nb\r" the CR LF
// is one line end and the second LF another, so the middle answer is empty. Of 300 characters on
// one line the first 255 are kept, and the rest do not spill into a next answer.
TEST_P(PipedLineEnds, EndAnswers) {
  Piped p(GetParam().input);
  EXPECT_EQ(askTexts(p.console, static_cast<int>(GetParam().answers.size())), GetParam().answers);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Inputs, PipedLineEnds,
    ::testing::Values(LineEndCase{"a\nb\n", {"a", "b"}}, LineEndCase{"a\r\nb\r\n", {"a", "b"}},
                      LineEndCase{"a\r\rb\r", {"a", "", "b"}}, LineEndCase{"a\n\nb\n", {"a", "", "b"}},
                      LineEndCase{"a\r\n\nb\r", {"a", "", "b"}},
                      // bytes act as the keys of their codes
                      LineEndCase{"ab\bc\n", {"ac"}}, LineEndCase{"abc\x1bxy\n", {"xy"}},
                      LineEndCase{"x\ty\n", {"x       y"}}, LineEndCase{"ab\x0b" "c\n", {"cb"}},
                      // answers that no screen shows still edit over many rows
                      LineEndCase{std::string(200, 'x') + "\x0b" "ab\n", {"ab" + std::string(198, 'x')}},
                      LineEndCase{std::string(100, 'a') + "\x0b\x12" "12\n", {"12" + std::string(100, 'a')}},
                      LineEndCase{std::string(300, 'z') + "\n", {std::string(255, 'z')}},
                      LineEndCase{std::string(170, 'q') + "\x08\x0b\x05" "r\n", {"r"}},
                      LineEndCase{[] {
                                    std::string in;
                                    // 30 answers of 90 characters, so each is wider than 80
                                    // columns and together they fill more rows than a usual screen
                                    // has.
                                    for (int k = 0; k < 30; ++k) in += std::string(90, 'm') + "\n";
                                    return in;
                                  }(),
                                  std::vector<std::string>(30, std::string(90, 'm'))}));
// clang-format on

TEST(PipedDialogue, InputEndingBeforeTheLineEndRaises62AtTheCallersPlace) {
  // Three ways to run out: no input, a line without its end, and an end of input after one whole
  // answer.
  for (const char* input : {"", "abc", "a\r\n"}) {
    Piped p(input);
    std::string answer = "old";
    // Uses up the complete line first, so that the question under test meets the end of the input
    // at once.
    if (std::string_view(input) == "a\r\n") askText(p.console, "Q", answer);
    // Passed on explicitly below, so the error must carry this place and not one inside the
    // console's own code.
    const auto where = CallSite::current();
    try {
      askText(p.console, "Q", answer, {}, where);
      ADD_FAILURE() << "no error";
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.number().value(), 62);
      EXPECT_EQ(e.place().offset, CodeLocation::of(where).offset);
    }
  }
}

TEST(PipedDialogue, BreakByteEndsWithBreakAsTheLastBytes) {
  // The literal is split because a hexadecimal escape takes every hexadecimal digit after it:
  // joined, \x03cd would be one escape and not the break byte followed by c and d.
  Piped p(
      "ab\x03"
      "cd\n");
  std::string answer = "old";
  try {
    askText(p.console, "Name", answer);
    ADD_FAILURE() << "no break";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.cause, EndCause::userBreak);
  }
  EXPECT_EQ(answer, "old");
  // The typed "ab" is missing because the output gets an answer only once its line is complete; a
  // screen, by contrast, shows the characters as they come.
  EXPECT_EQ(p.output.bytes, "Name? *Break*");
}

TEST(PipedDialogue, BreakSignalWhileReading) {
  Piped p("ab");
  // The input holds no break byte; the break comes from the source itself and must end the
  // question with the same output.
  p.input.breakHere();
  std::string answer;
  EXPECT_THROW(askText(p.console, "Name", answer), RunEnd);
  EXPECT_EQ(p.output.bytes, "Name? *Break*");
}

TEST(PipedDialogue, ControlCodesAndLineEndsOfShownText) {
  Piped p("");
  // A lone LF and a lone CR each become CR LF, while the other control codes pass unchanged. The
  // 12 codes thus grow by 2, and the line's own end adds 2 more, giving 16.
  showLine(p.console, std::string("a\tb\ac\nd\re\x0c\x1d\x01", 12));
  EXPECT_EQ(p.output.bytes, std::string("a\tb\ac\r\nd\r\ne\x0c\x1d\x01\r\n", 16));
}

// The newLine member tells whether a line end is expected between the two texts.
struct SinkRoomCase {
  std::string before;
  std::size_t length;
  bool newLine;
};

void PrintTo(const SinkRoomCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.before) << " then " << c.length;
}

class PipedRoomCheck : public ::testing::TestWithParam<SinkRoomCase> {};

// A text that does not fit in the rest of an 80-column line starts on a new one. After "1)Name: "
// 8 columns are used, so 72 characters fit and 73 do not. A tab counts up to the next multiple of
// 8, so "12345678\t" uses 16. At the start of a line no line end is put, even before 200
// characters.
TEST_P(PipedRoomCheck, CountsColumnsSinceTheLastLineEnd) {
  const SinkRoomCase& c = GetParam();
  Piped p("");
  showText(p.console, c.before);
  showLine(p.console, std::string(c.length, 'n'));
  EXPECT_EQ(p.output.bytes, c.before + (c.newLine ? "\r\n" : "") + std::string(c.length, 'n') + "\r\n");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, PipedRoomCheck,
                         ::testing::Values(SinkRoomCase{"1)Name: ", 72, false}, SinkRoomCase{"1)Name: ", 73, true},
                                           SinkRoomCase{"a\t", 72, false}, SinkRoomCase{"a\t", 73, true},
                                           SinkRoomCase{"12345678\t", 64, false},
                                           SinkRoomCase{"12345678\t", 65, true},
                                           SinkRoomCase{"", 200, false}));
// clang-format on

TEST(PipedDialogue, WriteDirectAndKeyWait) {
  Piped p("");
  // The bytes arrive exactly as given, with no further CR added to the CR LF pairs.
  writeDirect(p.console, "\r\nOverflow\r\n");
  // The input is empty, so the call must return without reading and without writing anything.
  keyWait(p.console);  // never with a redirected stream
  EXPECT_EQ(p.output.bytes, "\r\nOverflow\r\n");
}

// Standard output redirected, the keyboard the console: the screen shows
// only the typed answers, one row each.
TEST(OutputRedirected, ScreenShowsOnlyTheAnswers) {
  MemoryScreen screen(20, 6);
  ScriptedKeyboard keyboard(keys("abc\r1x\r5\r"));
  MemorySink output;
  TextStorage texts;
  // The screen is handed over beside the output, to show what is typed; prompts, messages and
  // shown lines go to the output alone.
  Console console(ConsoleSetup{std::ref(keyboard), ConsoleSetup::Redirected{output, &screen}}, texts);
  std::string name;
  float number = 0;
  askText(console, "Name", name);
  askNumber(console, "Temper", number);
  showLine(console, "done");
  // The script is used up by the three answers, so a real wait for a key would throw here.
  keyWait(console);  // not with standard output redirected
  EXPECT_EQ(output.bytes, "Name? abc\r\nTemper? 1x\r\n\r\nRedo from start\r\nTemper? 5\r\ndone\r\n");
  EXPECT_THAT(screen.rows(), ElementsAre("abc", "1x", "5"));
  EXPECT_FALSE(screen.cursorVisible);
}

TEST(OutputRedirected, BreakGoesToTheOutput) {
  MemoryScreen screen(20, 6);
  ScriptedKeyboard keyboard(keys("ab\x03"));
  MemorySink output;
  TextStorage texts;
  Console console(ConsoleSetup{std::ref(keyboard), ConsoleSetup::Redirected{output, &screen}}, texts);
  std::string name;
  EXPECT_THROW(askText(console, "Name", name), RunEnd);
  // The break text goes to the output, without the unfinished "ab", which stays on the screen
  // alone.
  EXPECT_EQ(output.bytes, "Name? *Break*");
  EXPECT_THAT(screen.rows(), ElementsAre("ab"));
}

// Standard input redirected, the screen the console: the bytes show as if typed.
TEST(InputRedirected, BytesAreShownAsIfTyped) {
  MemoryScreen screen(20, 6);
  // The first line holds a Backspace, so the screen and the answer must both show "abd", the
  // edited line. The two lines again end in different ways.
  MemorySource input("abc\bd\n1\r\n");
  TextStorage texts;
  Console console(ConsoleSetup{std::ref(input), std::ref(screen)}, texts);
  std::string name;
  float number = 0;
  askText(console, "Name", name);
  askNumber(console, "N", number);
  keyWait(console);  // not with standard input redirected
  EXPECT_EQ(name, "abd");
  EXPECT_THAT(screen.rows(), ElementsAre("Name? abd", "N? 1"));
}

TEST(InputRedirected, BreakAfterTheShownText) {
  MemoryScreen screen(20, 6);
  MemorySource input("abc\x03");
  TextStorage texts;
  Console console(ConsoleSetup{std::ref(input), std::ref(screen)}, texts);
  std::string name;
  EXPECT_THROW(askText(console, "Name", name), RunEnd);
  // With the screen as output the unfinished text is already visible, so the break text follows it
  // directly.
  EXPECT_THAT(screen.rows(), ElementsAre("Name? abc*Break*"));
}

}  // namespace
}  // namespace npc::testing
