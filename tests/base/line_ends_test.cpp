#include "base/line_ends.hpp"

#include <gtest/gtest.h>

#include <string>

namespace npc::testing {
namespace {

// The codes kept of a stream, -1 standing for a key without a code.
std::string kept(std::initializer_list<int> codes) {
  LineEnds ends;
  std::string out;
  for (int c : codes)
    if (!ends.passOver(c)) out += c < 0 ? '#' : static_cast<char>(c);
  return out;
}

TEST(LineEnds, OnlyTheLfRightAfterACrIsPassedOver) {
  const struct {
    std::initializer_list<int> codes;
    std::string kept;
  } cases[] = {
      {{'\r', '\n', 'a'}, "\ra"},   {{'\n', '\n'}, "\n\n"},      {{'\r', '\r', '\n', '\n'}, "\r\r\n"},
      {{'\r', 'x', '\n'}, "\rx\n"}, {{'\r', -1, '\n'}, "\r#\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(kept(c.codes), c.kept) << ::testing::PrintToString(c.kept);
}

}  // namespace
}  // namespace npc::testing
