// The answer rules, and the questions that refuse an unfit answer with
// "Redo from start" until one fits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "console/answers.hpp"
#include "console/dialogue.hpp"
#include "base/errors.hpp"

namespace npc::testing {
namespace {

using ::testing::ElementsAre;

// Pairs a typed line with the text it should give. An empty string and no value are different
// results: a blank line is accepted as "", while a lone comma is refused.
struct TextCase {
  std::string line;
  std::optional<std::string> value;  // none: refused
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter; the
// quoted form keeps leading and trailing blanks visible.
void PrintTo(const TextCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.line); }

class TextAnswers : public ::testing::TestWithParam<TextCase> {};

// A quote counts as an opening one only when nothing but blanks stands before it, so say "hi"
// keeps its quotes as text. An opening quote protects commas and blanks and may stay unclosed;
// after a closing one only blanks may follow. A comma outside quotes refuses the line.
TEST_P(TextAnswers, Value) { EXPECT_EQ(textAnswer(GetParam().line), GetParam().value); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Lines, TextAnswers,
    ::testing::Values(TextCase{"", ""}, TextCase{"   ", ""}, TextCase{"  Ann  ", "Ann"},
                      TextCase{"Hello, traveller", std::nullopt}, TextCase{",", std::nullopt},
                      TextCase{"\"Hello, traveller\"", "Hello, traveller"},
                      TextCase{"say \"hi\"", "say \"hi\""}, TextCase{"\"  ab  \"", "  ab  "},
                      TextCase{"\"abc", "abc"}, TextCase{" \"abc  ", "abc  "}, TextCase{"\"Hi\" there", std::nullopt},
                      TextCase{"\"Hi\"   ", "Hi"}, TextCase{"\"Hi\",", std::nullopt}, TextCase{"\"\"", ""},
                      TextCase{"a\"b", "a\"b"}));
// clang-format on

struct NumberCase {
  std::string line;
  std::optional<float> value;  // none: refused
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.line); }

class NumberAnswers : public ::testing::TestWithParam<NumberCase> {};

// Blanks are dropped even between digits, so "1 000" is 1000, and a blank line is 0, not a
// refusal. Every expected value is exact as a float, which makes plain equality sound.
TEST_P(NumberAnswers, Value) { EXPECT_EQ(numberAnswer(GetParam().line), GetParam().value); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lines, NumberAnswers,
                         ::testing::Values(NumberCase{"", 0.0f}, NumberCase{"   ", 0.0f}, NumberCase{" 12 ", 12.0f},
                                           NumberCase{"1e3", 1000.0f}, NumberCase{"-100", -100.0f},
                                           NumberCase{"1 000", 1000.0f}, NumberCase{"1,2", std::nullopt},
                                           NumberCase{"abc", std::nullopt}, NumberCase{"12abc", std::nullopt},
                                           NumberCase{"1.2.3", std::nullopt}));
// clang-format on

TEST(NumberAnswers, ConversionErrorsAreRaised) {
  try {
    // 41 nines exceed the largest float, about 3.4e38, and that is thrown as error 6 instead of
    // coming back as an empty result.
    numberAnswer(std::string(41, '9'));
    ADD_FAILURE() << "no error";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.number().value(), 6);
  }
}

TEST(Questions, RefusedNumberIsAskedAgain) {
  ScreenDialogue d;
  d.type("12abc\r 7 \r");
  // Starts at a value that neither line can give, so the 7 below must come from the second answer.
  float target = 3;
  askNumber(d.console, "What do you wish to do", target);
  EXPECT_EQ(target, 7.0f);
  EXPECT_THAT(d.screen.rows(),
              ElementsAre("What do you wish to do? 12abc", "", "Redo from start", "What do you wish to do?  7"));
}

TEST(Questions, ConversionErrorShowsItsText) {
  ScreenDialogue d;
  // Overflows once by exponent and once by the number of digits; each refusal shows the error's
  // text before the usual request.
  d.type("1E39\r" + std::string(41, '9') + "\r1\r");
  float target = 3;
  askNumber(d.console, "What do you wish to do", target);
  EXPECT_EQ(target, 1.0f);
  EXPECT_THAT(d.screen.rows(), ElementsAre("What do you wish to do? 1E39", "", "Overflow", "Redo from start",
                                           "What do you wish to do? " + std::string(41, '9'), "", "Overflow",
                                           "Redo from start", "What do you wish to do? 1"));
}

TEST(Questions, RefusedTextKeepsTheTargetUntilAnAnswerFits) {
  ScreenDialogue d;
  d.type("Hello, traveller\r\"Hello, traveller\"\r");
  std::string target;
  // Storing through the storage counts the 3 characters of "old". The accepted answer must release
  // them and count its own 16, or the last check would find 19.
  d.texts.store(target, "old");
  askText(d.console, "Hello", target);
  EXPECT_EQ(target, "Hello, traveller");
  EXPECT_THAT(d.screen.rows(),
              ElementsAre("Hello? Hello, traveller", "", "Redo from start", "Hello? \"Hello, traveller\""));
  EXPECT_EQ(d.texts.used(), target.size());
}

TEST(Questions, TextFitsRuleRefusesLikeAnUnfitAnswer) {
  ScreenDialogue d;
  d.type("a\"b\rab\r");
  std::string target;
  // The line a"b is a valid text answer by itself, so this refusal can only come from the rule
  // passed here.
  askText(d.console, "Name", target, [](std::string_view v) { return v.find('"') == std::string_view::npos; });
  EXPECT_EQ(target, "ab");
  EXPECT_THAT(d.screen.rows(), ElementsAre("Name? a\"b", "", "Redo from start", "Name? ab"));
}

TEST(Questions, TextThatCannotBeStoredIsRefusedWithOutOfStringSpace) {
  // The room is 4 characters: "abcde" needs 5 and raises error 14, "abcd" fills it exactly and is
  // stored.
  ScreenDialogue d(80, 25, 1, 1, 4);
  d.type("abcde\rabcd\r");
  std::string target;
  askText(d.console, "Name", target);
  EXPECT_EQ(target, "abcd");
  EXPECT_THAT(d.screen.rows(), ElementsAre("Name? abcde", "", "Out of string space", "Redo from start", "Name? abcd"));
}

TEST(Questions, ErrorsOutsideTheInterpretationAreNotIntercepted) {
  ScreenDialogue d;
  d.type("abc");  // no Enter: the script runs out inside the line editor
  std::string target = "old";
  // Only errors from interpreting or storing a finished line lead to a new question; one from
  // reading the keys must reach the caller, with the target unchanged.
  EXPECT_THROW(askText(d.console, "Name", target), KeysRanOut);
  EXPECT_EQ(target, "old");
}

}  // namespace
}  // namespace npc::testing
