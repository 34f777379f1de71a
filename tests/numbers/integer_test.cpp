/*
 * Checks the rounding of a double to a 16-bit integer, and error 6 where the rounded result, not
 * the input, leaves the range.
 */
#include "numbers/integer.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "base/errors.hpp"

namespace npc::testing {
namespace {

TEST(ToInt16, RoundsHalvesToEven) {
  struct Case {
    double value;
    int expected;
  } cases[] = {
      {2.5, 2}, {3.5, 4},  {-2.5, -2},       {48.5, 48},       {49.5, 50},         {49.4, 49},         {49.6, 50},
      {0.0, 0}, {-0.4, 0}, {32767.0, 32767}, {32767.4, 32767}, {-32768.5, -32768}, {-32768.0, -32768},
  };
  for (const auto& c : cases) EXPECT_EQ(toInt16(c.value), c.expected) << c.value;
}

TEST(ToInt16, OutOfRangeIsOverflow) {
  // 32767.5 ties to the even 32768 and overflows, while -32768.5 in the table above ties to -32768
  // and still fits.
  for (double value : {32767.5, 32768.0, -32768.6, -32769.0, 1e10, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
    try {
      toInt16(value);
      ADD_FAILURE() << value << " converted";
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.number().value(), 6) << value;
    }
  }
}

}  // namespace
}  // namespace npc::testing
