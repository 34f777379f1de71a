// The character file name rule over every 16-bit code and the numbers
// around each: a name either fails with 5, 6 or 64, or is one file of the
// current directory.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <string_view>

#include "editor/editor.hpp"
#include "records/name_check.hpp"
#include "reliability/run_fixture.hpp"
#include "base/errors.hpp"

namespace npc::testing {
namespace {

bool refusedCode(int code) {
  constexpr std::string_view refused = "\"*+,./:;<=>?[\\]|";
  return code < 32 || refused.find(static_cast<char>(code)) != std::string_view::npos;
}

// The error the rule must raise for a number, 0 when the name is accepted.
int expectedError(float number) {
  double sum = static_cast<double>(number) + 48.0;
  if (std::isnan(sum)) return 6;
  double code = std::nearbyint(sum);  // halves to even
  if (code < -32768 || code > 32767) return 6;
  if (code < 0 || code > 255) return 5;
  return refusedCode(static_cast<int>(code)) ? 64 : 0;
}

struct Tally {
  long names = 0, accepted = 0;
  std::set<std::string> canonical;
};

void checkNumber(float number, Tally& tally) {
  ++tally.names;
  int expected = expectedError(number);
  int raised = 0;
  std::string name;
  CheckedName checked;
  try {
    name = characterFileName(number);
    checked = checkName(name);
  } catch (const RunTimeError& e) {
    raised = e.number().value();
  }
  ASSERT_EQ(raised, expected) << "number " << number;
  if (raised != 0) return;

  ++tally.accepted;
  unsigned char code = static_cast<unsigned char>(std::nearbyint(static_cast<double>(number) + 48.0));
  ASSERT_EQ(name.size(), 8u);
  ASSERT_EQ(name.substr(0, 3), "npc");
  ASSERT_EQ(static_cast<unsigned char>(name[3]), code);
  ASSERT_EQ(name.substr(4), ".txt");

  char upper = code >= 'a' && code <= 'z' ? static_cast<char>(code - 32) : static_cast<char>(code);
  ASSERT_EQ(checked.canonical, std::string("C:\\NPC") + upper + ".TXT") << "number " << number;
  // One component, the name itself: no directory above or below.
  ASSERT_EQ(checked.spelled, std::vector<std::string>{name}) << "number " << number;
  ASSERT_EQ(checked.canonical.find('/'), std::string::npos);
  ASSERT_EQ(checked.canonical.rfind('\\'), 2u);
  ASSERT_EQ(checked.canonical.find(".."), std::string::npos);
  tally.canonical.insert(checked.canonical);
}

TEST(NameRule, EverySixteenBitCodeAndTheNumbersAroundIt) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  Tally whole, around;
  for (int n = -32768 - 48; n <= 32767 - 48; ++n) {
    float number = static_cast<float>(n);
    ASSERT_NO_FATAL_FAILURE(checkNumber(number, whole));
    for (float near : {std::nextafter(number, inf), std::nextafter(number, -inf), number + 0.5f, number - 0.5f})
      ASSERT_NO_FATAL_FAILURE(checkNumber(near, around));
  }
  for (float odd : {inf, -inf, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::max(),
                    std::numeric_limits<float>::lowest(), std::numeric_limits<float>::denorm_min(), -0.0f})
    ASSERT_NO_FATAL_FAILURE(checkNumber(odd, around));

  EXPECT_EQ(whole.names, 65536);
  EXPECT_EQ(whole.accepted, 208);
  // Lower-case letters are the files of the upper-case ones.
  EXPECT_EQ(whole.canonical.size(), 208u - 26u);
  EXPECT_EQ(around.canonical, whole.canonical);
}

// Typed numbers whose character would leave the directory or name it.
TEST(NameRule, EditRunsNeverOpenAPathCharacter) {
  for (const char* number : {"-2", "-1", "44", "-48", "10", "-14"}) {
    SCOPED_TRACE(number);
    RunFixture f;
    f.dir.write("npcs.txt", "1\r\n");
    InProcessRun r = f.run(editInput(number, "1", "Bob"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(endsWithReport(r.out, "Bad file name")) << r.out;
    EXPECT_EQ(f.files.calls(FileCall::open), 1) << "only the counter was opened";
    EXPECT_EQ(f.dir.names(), std::vector<std::string>{"npcs.txt"});
  }
}

// Counts 35 and 67 spell the counter file (npcS.txt, npcs.txt): the
// character must not take its place, or the count and then character 1
// would be lost.
TEST(NameRule, CounterFileIsNeverACharacterFile) {
  for (const char* count : {"34", "66"}) {
    SCOPED_TRACE(count);
    RunFixture f;
    f.dir.write("npcs.txt", std::string(count) + "\r\n");
    f.dir.write("npc1.txt", characterFile("First"));
    InProcessRun r = f.run("n\n1\n" + characterAnswers());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(endsWithReport(r.out, "Bad file name")) << r.out;
    EXPECT_EQ(r.out.find("Name? "), std::string::npos);
    EXPECT_EQ(f.dir.read("npcs.txt"), std::to_string(std::stoi(count) + 1) + "\r\n");

    // The next run goes on counting and leaves character 1 alone.
    ASSERT_EQ(f.run("n\n1\n" + characterAnswers("Next")).status, 0);
    EXPECT_EQ(f.dir.read("npcs.txt"), std::to_string(std::stoi(count) + 2) + "\r\n");
    EXPECT_EQ(f.dir.read("npc1.txt"), characterFile("First"));
  }
}

}  // namespace
}  // namespace npc::testing
