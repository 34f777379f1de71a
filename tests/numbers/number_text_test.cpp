/*
 * Checks the text that numberText gives for a Single, first against tables of literal texts and
 * then against exact::ExactText, a second derivation of the same text. The tables fix the
 * notation, the rounding and the values that are not finite; the comparisons cover edge bit
 * patterns and random ones. The last test holds the expansion behind the second derivation to
 * known digits.
 */
#include "numbers/number_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "exact_text.hpp"

namespace npc::testing {
namespace {

struct TextCase {
  float value;
  const char* text;
};

void expectTexts(std::initializer_list<TextCase> cases) {
  // The hexadecimal form shows the exact value, so that neighbouring Singles can be told apart in
  // a failure.
  for (const auto& c : cases) EXPECT_EQ(numberText(c.value), c.text) << "value " << std::hexfloat << c.value;
}

TEST(NumberText, TableOfTypicalValues) {
  expectTexts({
      {0.0f, "0"},
      {-0.0f, "0"},
      {1.0f, "1"},
      {-100.0f, "-100"},
      {1000.0f, "1000"},
      {0.5f, ".5"},
      {-0.5f, "-.5"},
      {0.1f, ".1"},
      {2.0f / 3.0f, ".6666667"},
      {123.456f, "123.456"},
      {-1234.5f, "-1234.5"},
      {1234567.0f, "1234567"},
      {1234567.5f, "1234568"},
      {9999999.0f, "9999999"},
      {12345678.0f, "1.234568E+07"},
      {10000000.0f, "1E+07"},
      {16777217.0f, "1.677722E+07"},
      {1.2345678f, "1.234568"},
      {0.0001f, ".0001"},
      {0.00001f, ".00001"},
      {0.0000001f, ".0000001"},
      {0.00000015f, "1.5E-07"},
      {0.00001234f, "1.234E-05"},
      {1E-10f, "1E-10"},
      {1E+20f, "1E+20"},
      {3.4E+38f, "3.4E+38"},
      {std::numeric_limits<float>::denorm_min(), "1.401298E-45"},
      {-std::numeric_limits<float>::max(), "-3.402823E+38"},
      {-12345678.0f, "-1.234568E+07"},
  });
}

// Plain notation holds up to seven digits before the point or seven places after it. So 1.1E-07,
// which would need eight places, takes an exponent though 1E-07 does not, and so does .01234567.
TEST(NumberText, NotationBoundaries) {
  expectTexts({
      {1E+06f, "1000000"},
      {1E+07f, "1E+07"},
      {2E+07f, "2E+07"},
      {9999999.0f, "9999999"},
      {99999990.0f, "9.999999E+07"},
      {1E-07f, ".0000001"},
      {2E-07f, ".0000002"},
      {1.1E-07f, "1.1E-07"},
      {1E-08f, "1E-08"},
      {0.0000012f, ".0000012"},
      {0.1234567f, ".1234567"},
      {0.01234567f, "1.234567E-02"},
      {123456.7f, "123456.7"},
      {1E+38f, "1E+38"},
  });
}

TEST(NumberText, RoundingAtTheEighthDigit) {
  // Exactly representable values whose eighth digit decides.
  expectTexts({
      {12345674.0f, "1.234567E+07"},
      {12345675.0f, "1.234568E+07"},  // halves go away from zero
      {-12345675.0f, "-1.234568E+07"},
      {99999995.0f, "9.999999E+07"},  // 99999992 in a Single: eighth digit 2
      {0.0001f, ".0001"},             // .0000999999974...: all seven nines carry
      {99999.9921875f, "99999.99"},
      {123456.79f, "123456.8"},  // 123456.7890625
      {999999.9375f, "999999.9"},
      {1.5f, "1.5"},
      {16777215.0f, "1.677722E+07"},
      {0.99999994f, ".9999999"},  // .99999994039...: eighth digit 4
      {8388607.5f, "8388608"},
  });
}

TEST(NumberText, NotFinite) {
  const float inf = std::numeric_limits<float>::infinity();
  // A NaN's sign and payload are set through its bits; in these cases the sign bit alone chooses
  // between NAN and IND.
  expectTexts({
      {inf, "1.#INF"},
      {-inf, "-1.#INF"},
      {std::bit_cast<float>(0x7FC00000u), "1.#NAN"},
      {std::bit_cast<float>(0x7F800001u), "1.#NAN"},
      {std::bit_cast<float>(0xFFC00000u), "-1.#IND"},
      {std::bit_cast<float>(0xFFFFFFFFu), "-1.#IND"},
  });
}

// Bit patterns around the places where the fast method changes its path:
// subnormals, powers of two and ten, the largest values.
TEST(NumberText, AgreesWithExactDerivationOnEdgePatterns) {
  const exact::ExactText exact;
  std::vector<std::uint32_t> patterns = {0x00000001, 0x00000002, 0x007FFFFF, 0x00800000, 0x00800001,
                                         0x7F7FFFFF, 0x7F7FFFFE, 0x3F800000, 0x3F7FFFFF, 0x4B000000};
  for (int p = -45; p <= 38; ++p) {
    auto bits = std::bit_cast<std::uint32_t>(std::pow(10.0f, static_cast<float>(p)));
    // Adjacent bit patterns are adjacent Singles, so this takes the four neighbours on each side
    // of the power of ten.
    for (std::uint32_t d = 0; d < 5; ++d) patterns.insert(patterns.end(), {bits + d, bits - d});
  }
  // Exponent field 255 is left out, as it holds only infinities and NaNs. For the others the low
  // bits give a power of two, the value just above it, the last one before the next power, and the
  // middle.
  for (std::uint32_t biased = 0; biased < 255; ++biased)
    for (std::uint32_t low : {0u, 1u, 0x7FFFFFu, 0x400000u}) patterns.push_back(biased << 23 | low);
  for (std::uint32_t bits : patterns)
    for (std::uint32_t sign : {0u, 0x80000000u}) {
      float value = std::bit_cast<float>(bits | sign);
      // Exponent field 0 with low bits 0 gives both zeros; the first table covers their text.
      if (value == 0) continue;
      ASSERT_EQ(numberText(value), exact.text(value)) << std::hex << (bits | sign);
    }
}

TEST(NumberText, AgreesWithExactDerivationOnRandomPatterns) {
  const exact::ExactText exact;
  // The fixed seed makes a failure repeatable.
  std::mt19937 random(20240611);
  int checked = 0;
  while (checked < 300000) {
    // Random bits rather than random values spread the cases evenly over the exponents, tiny and
    // huge alike.
    float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (std::isnan(value)) continue;
    ++checked;
    ASSERT_EQ(numberText(value), exact.text(value)) << std::hex << std::bit_cast<std::uint32_t>(value);
  }
}

TEST(ExactDerivation, ExpandsExactly) {
  const exact::ExactText exact;
  std::string digits;
  int fraction = 0;
  exact.expansion(0.0001f, digits, fraction);
  EXPECT_EQ(digits.substr(0, 20), "99999997473787516355");
  // The digits have no leading zeros and fraction counts those after the point, so a difference of
  // -4 means four zeros between the point and the first digit.
  EXPECT_EQ(static_cast<int>(digits.size()) - fraction, -4);  // .0000999...
  exact.expansion(std::numeric_limits<float>::denorm_min(), digits, fraction);
  EXPECT_EQ(digits.substr(0, 10), "1401298464");
  // The smallest subnormal is 2 to the power -149, which takes exactly 149 decimal places.
  EXPECT_EQ(fraction, 149);
  exact.expansion(16777216.0f, digits, fraction);
  EXPECT_EQ(digits, "16777216");
  EXPECT_EQ(fraction, 0);
}

}  // namespace
}  // namespace npc::testing
