// The run-time errors' texts, byte for byte as every report shows them.
#include "base/errors.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace npc::testing {
namespace {

TEST(ErrorTexts, EveryNumberAndTheUnknownOnes) {
  struct Text {
    int number;
    std::string_view text;
  };
  // clang-format off
  const Text texts[] = {
      {5, "Illegal function call"}, {6, "Overflow"},          {7, "Out of memory"},
      {11, "Division by zero"},     {13, "Type mismatch"},    {14, "Out of string space"},
      {24, "Device timeout"},       {25, "Device fault"},     {27, "Out of paper"},
      {52, "Bad file name or number"}, {53, "File not found"}, {54, "Bad file mode"},
      {55, "File already open"},    {57, "Device I/O error"}, {61, "Disk full"},
      {62, "Input past end of file"}, {64, "Bad file name"},  {67, "Too many files"},
      {68, "Device unavailable"},   {70, "Permission denied"}, {71, "Disk not ready"},
      {72, "Disk-media error"},     {75, "Path/File access error"}, {76, "Path not found"},
      // No entry: the numbers around the table's and at its ends.
      {0, "Unprintable error"},     {1, "Unprintable error"}, {4, "Unprintable error"},
      {8, "Unprintable error"},     {51, "Unprintable error"}, {77, "Unprintable error"},
      {255, "Unprintable error"},   {-1, "Unprintable error"},
  };
  // clang-format on
  for (const Text& t : texts) {
    EXPECT_EQ(errorText(ErrorNumber(t.number)), t.text) << t.number;
    EXPECT_EQ(RunTimeError(ErrorNumber(t.number), CodeLocation{}).text(), t.text) << t.number;
  }
}

}  // namespace
}  // namespace npc::testing
