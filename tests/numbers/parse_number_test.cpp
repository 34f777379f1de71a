#include "numbers/parse_number.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "base/errors.hpp"

namespace npc::testing {
namespace {

constexpr int endOfText = -1;

struct ParseCase {
  ParseCase(std::string t, float v, int n, std::optional<std::size_t> e = std::nullopt)
      : text(std::move(t)), value(v), next(n), end(e) {}
  std::string text;
  float value;
  int next;                        // endOfText or a character
  std::optional<std::size_t> end;  // checked when given
};

void expectParses(std::initializer_list<ParseCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    ParsedNumber r{};
    try {
      r = parseNumber(c.text);
    } catch (const RunTimeError& e) {
      ADD_FAILURE() << "raised " << e.number().value();
      continue;
    }
    EXPECT_EQ(std::bit_cast<std::uint32_t>(r.value), std::bit_cast<std::uint32_t>(c.value))
        << r.value << " instead of " << c.value;
    EXPECT_EQ(r.next, c.next);
    if (c.end) {
      EXPECT_EQ(r.end, *c.end);
    }
  }
}

struct ErrorCase {
  std::string text;
  int number;
};

void expectRaises(std::initializer_list<ErrorCase> cases) {
  for (const auto& c : cases) {
    try {
      auto r = parseNumber(c.text);
      ADD_FAILURE() << "\"" << c.text << "\" gave " << r.value;
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.number().value(), c.number) << "\"" << c.text << "\"";
    }
  }
}

TEST(ParseNumber, TableOfTypicalTexts) {
  expectParses({
      {"", 0, endOfText, 0},          {"12", 12, endOfText, 2},   {" 12 ", 12, endOfText, 4},
      {"-5", -5, endOfText},          {"+.5", 0.5f, endOfText},   {"5.", 5, endOfText},
      {"1e3", 1000, endOfText},       {"1.5D2", 150, endOfText},  {"1E", 1, endOfText, 2},
      {"E5", 0, endOfText, 2},        {"1 000", 1000, endOfText}, {"- 7", -7, endOfText},
      {"12abc", 12, 'a', 2},          {"abc", 0, 'a', 0},         {"1,2", 1, ',', 1},
      {"1.2.3", 1.2f, '.', 3},        {"0.1", 0.1f, endOfText},   {"16777217", 16777216, endOfText},
      {"3.4E38", 3.4E38f, endOfText}, {"1E-50", 0, endOfText},    {"\"5\"", 0, '"', 0},
  });
}

TEST(ParseNumber, NeverNegativeZero) {
  expectParses({
      {"-0", 0.0f, endOfText},
      {"-0.000E7", 0.0f, endOfText},
      {"-.", 0.0f, endOfText},
      {"-1E-50", 0.0f, endOfText},
  });
}

TEST(ParseNumber, BlanksAndTheRest) {
  expectParses({
      {"\t1\n2\r3", 123, endOfText},
      {"1 . 5 e - 1", 0.15f, endOfText},
      {"12  abc", 12, 'a', 4},  // blanks after the number belong to it
      {" \t\nx", 0, 'x', 3},
      {"\r x", 0, 'x', 2},
      {"5\r", 5, endOfText, 2},
      {"1+2", 1, '+', 1},
      {"1e5e", 100000, 'e', 3},
      {"1e2.5", 100, '.', 3},
      {"--1", 0, '-', 1},
  });
  // The start position, and a start past the end of the text.
  ParsedNumber r = parseNumber("x=12 ,y", 2);
  EXPECT_EQ(r.value, 12);
  EXPECT_EQ(r.end, 5u);
  EXPECT_EQ(r.next, ',');
  r = parseNumber("12", 7);
  EXPECT_EQ(r.value, 0);
  EXPECT_EQ(r.next, endOfText);
}

TEST(ParseNumber, MantissaKeepsEighteenDigitsWithoutRounding) {
  expectParses({
      // Digits before the point still count for the size.
      {"123456789012345678999", 1.23456789012345678E20f, endOfText},
      {std::string(38, '9'), 1E38f, endOfText},
      {"." + std::string(100, '0') + "1E100", 0.1f, endOfText},
      {std::string(200, '0') + "7", 7, endOfText},
      // Just above a double halfway point whose double neighbour below is a
      // Single halfway point: the cut digits leave the value below it, the
      // double is the Single halfway point, and the tie goes to even.
      {"1.000000059604644886412927462515654042363166809082031251", 1.0f, endOfText},
  });
}

TEST(ParseNumber, RoundsThroughTheNearestDouble) {
  const float above1 = std::nextafter(1.0f, 2.0f);
  const float max = std::numeric_limits<float>::max();
  expectParses({
      {"1.0000000596046448", 1.0f, endOfText},  // within half a double of the Single tie
      {"1.000000059604645", above1, endOfText},
      {"3.4028235E38", max, endOfText},
      {"3.402823567797336E38", max, endOfText},
      {"-3.402823567797336E38", -max, endOfText},
      {"1.401298E-45", std::numeric_limits<float>::denorm_min(), endOfText},
      {"7.1E-46", std::numeric_limits<float>::denorm_min(), endOfText},
      {"7E-46", 0.0f, endOfText},
      {"1.17549435E-38", std::numeric_limits<float>::min(), endOfText},
  });
}

TEST(ParseNumber, Overflow) {
  expectRaises({
      {std::string(41, '9'), 6},
      {"1E39", 6},
      {"-1E39", 6},
      {"1.8E308", 6},
      {"1E99999999999999999999", 6},
      {"3.4028236E38", 6},
      {"340282356779733661637539395458142568448", 6},  // the tie goes to infinity
      {"3.4028235677973365E38", 6},                    // its double is the tie
      {".000001E32800", 6},
      {"12 9999999999999999999999999999999999999999", 6},
  });
  expectParses({
      {"1E-99999999999999999999", 0, endOfText},
      {"0E99999", 0, endOfText},
      {std::string(240, '1') + "E-32768", 0, endOfText},
  });
}

TEST(ParseNumber, TypeCharacters) {
  expectParses({
      {"12%", 12, endOfText, 3},
      {"12 %", 12, endOfText, 4},
      {"12 % x", 12, 'x', 4},
      {"-32768%", -32768, endOfText},
      {"32767%", 32767, endOfText},
      {"00000000000000000000012%", 12, endOfText},
      {"0%", 0, endOfText},
      {"2.5!", 2.5f, endOfText, 4},
      {"2.5#", 2.5f, endOfText},
      {"1E2!", 100, endOfText},
      {"!", 0, endOfText, 1},
      {"2147483647&", 2147483648.0f, endOfText},
      {"-2147483648&", -2147483648.0f, endOfText},
      {"12!x", 12, 'x', 3},
      {"12%%", 12, '%', 3},
  });
  expectRaises({
      {"40000%", 13},
      {"32768%", 13},
      {"-32769%", 13},
      {"1.5%", 13},
      {"1E2%", 13},
      {"12.%", 13},
      {"%", 13},
      {"-&", 13},
      {"3000000000&", 13},
      {"2147483648&", 13},
      {"1.5&", 13},
      {"12345678901%", 13},
  });
}

TEST(ParseNumber, RadixNumbers) {
  expectParses({
      {"&H10", 16, endOfText, 4},
      {"&hff", 255, endOfText},
      {"&HFFFF", -1, endOfText},
      {"&HFFFF&", 65535, endOfText, 7},
      {"&H7FFF", 32767, endOfText},
      {"&H8000", -32768, endOfText},
      {"&H10000", 65536, endOfText},
      {"&HFFFFFFFF", -1, endOfText},
      {"&H80000000", -2147483648.0f, endOfText},
      {"&H7FFFFFFF", 2147483648.0f, endOfText},
      {"&H-1", -1, endOfText},
      {"&H-10", -16, endOfText},
      {"&H+10", 16, endOfText},
      {"&H1000001", 16777216, endOfText},
      {"&O17", 15, endOfText},
      {"&o17", 15, endOfText},
      {"&17", 15, endOfText},
      {"&-17", -15, endOfText},
      {"&H", 0, endOfText, 2},
      {"&H-", 0, endOfText, 3},
      {"&", 0, endOfText, 1},
      {"&8", 0, '8', 1},
      {"&O8", 0, '8', 2},
      {"&H1G", 1, 'G', 3},
      {"&H 1", 0, '1', 2},  // nothing is passed over inside
      {"&H10 %", 16, '%', 4},
      {"&HFFFF%", -1, endOfText},
      {"&H7FFF%", 32767, endOfText},  // the edges of an integer
      {"&H8000%", -32768, endOfText},
      {"&H10!", 16, endOfText, 5},
      {" \t\n&H10", 16, endOfText},
      {"&H123456789", 591751040.0f, endOfText},  // only the low 32 bits: &H23456789
  });
  // After a CR the "&" is the type character of an empty decimal number.
  expectRaises({{"&H10000%", 13}, {"&H-8001%", 13}, {"\r&H10", 13}});
}

// Every digit range of a radix ends exactly where it should: the bytes at its
// edges are digits, the bytes just outside end the number and are left.
TEST(ParseNumber, RadixDigitRangesEndAtTheirEdges) {
  struct Edge {
    const char* prefix;
    char byte;
    int digit;  // its value, or -1: not a digit of this radix
  };
  const Edge edges[] = {
      {"&H", '/', -1}, {"&H", '0', 0},  {"&H", '9', 9},  {"&H", ':', -1}, {"&H", '@', -1},
      {"&H", 'A', 10}, {"&H", 'F', 15}, {"&H", 'G', -1}, {"&H", '`', -1}, {"&H", 'a', 10},
      {"&H", 'f', 15}, {"&H", 'g', -1}, {"&O", '/', -1}, {"&O", '0', 0},  {"&O", '7', 7},
      {"&O", '8', -1}, {"&", '/', -1},  {"&", '7', 7},   {"&", '8', -1},  {"&O", 'A', -1},
  };
  for (const Edge& e : edges) {
    const std::string text = std::string(e.prefix) + "1" + e.byte;
    const float base = text[1] == 'H' ? 16.0f : 8.0f;
    const std::size_t afterOne = std::string_view(e.prefix).size() + 1;
    if (e.digit < 0)
      expectParses({{text, 1, static_cast<unsigned char>(e.byte), afterOne}});
    else
      expectParses({{text, base + static_cast<float>(e.digit), endOfText, afterOne + 1}});
  }
}

TEST(ParseNumber, AtMost255CharactersBelongToANumber) {
  const std::string zeros(254, '0');
  expectParses({
      {zeros + "12", 1, '2', 255},
      {"   " + zeros + "12", 1, '2', 258},
      {zeros + "0%", 0, '%', 255},
      {"&H" + zeros + "12", 1, '2', 257},
      {"&" + zeros + "12", 1, '2', 256},
  });
}

// Random decimal texts of at most 17 digits agree with the C library's
// correctly rounded strtod followed by rounding to a Single.
TEST(ParseNumber, AgreesWithStrtodOnShortDecimals) {
  std::mt19937 random(7);
  for (int i = 0; i < 100000; ++i) {
    std::string text = random() % 2 ? "-" : "";
    int digits = 1 + static_cast<int>(random() % 17);
    int point = static_cast<int>(random() % (digits + 1));
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    text += "E" + std::to_string(static_cast<int>(random() % 100) - 60);
    double wide = std::strtod(text.c_str(), nullptr);
    float expected = static_cast<float>(wide);
    if (expected == 0) expected = 0;
    if (std::isinf(expected)) {
      expectRaises({{text, 6}});
      continue;
    }
    ASSERT_EQ(std::bit_cast<std::uint32_t>(parseNumber(text).value), std::bit_cast<std::uint32_t>(expected)) << text;
  }
}

// Any bytes: no crash, no reading past the end, only errors 6 and 13, and
// the end and next character consistent with the text.
TEST(ParseNumber, AnyBytesAreSafe) {
  std::mt19937 random(11);
  const std::string alphabet = "0123456789.+-eEdDhHoOaF&%!# \t\r\n,\"";
  for (int i = 0; i < 200000; ++i) {
    std::size_t length = random() % (i % 100 == 0 ? 600 : 24);
    std::string text;
    for (std::size_t k = 0; k < length; ++k)
      text += random() % 4 ? alphabet[random() % alphabet.size()] : static_cast<char>(random());
    // A view without the string's terminating zero: a read past the end
    // cannot stop on it by chance.
    std::string_view view(text.data(), text.size());
    std::size_t start = random() % (length + 2);
    try {
      ParsedNumber r = parseNumber(view, start);
      ASSERT_LE(r.end, text.size());
      std::size_t p = r.end;
      while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\n')) ++p;
      ASSERT_EQ(r.next, p < text.size() ? static_cast<unsigned char>(text[p]) : endOfText);
      ASSERT_FALSE(std::isnan(r.value));
    } catch (const RunTimeError& e) {
      ASSERT_TRUE(e.number().value() == 6 || e.number().value() == 13) << e.number().value();
    }
  }
}

}  // namespace
}  // namespace npc::testing
