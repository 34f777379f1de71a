/*
 * Checks the conversion between code page 437 bytes and Unicode in both directions, and the text
 * chosen for a terminal. Tables pin selected bytes, a sweep covers the round trip, and the last
 * test covers characters that lack a byte of their own.
 */
#include "platform/cp437.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace npc::testing {
namespace {

TEST(Cp437, GlyphsOfChosenBytes) {
  const struct {
    unsigned char byte;
    char32_t glyph;
  } cases[] = {
      {0x00, U' '},   {0x01, 0x263A}, {0x07, 0x2022}, {0x08, 0x25D8}, {0x0A, 0x25D9}, {0x0D, 0x266A},
      {0x1B, 0x2190}, {0x1F, 0x25BC}, {' ', U' '},    {'A', U'A'},    {'~', U'~'},    {0x7F, 0x2302},
      {0x80, 0x00C7}, {0x82, 0x00E9}, {0x9E, 0x20A7}, {0xB0, 0x2591}, {0xC4, 0x2500}, {0xDB, 0x2588},
      {0xE1, 0x00DF}, {0xE3, 0x03C0}, {0xFA, 0x00B7}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (const auto& c : cases) EXPECT_EQ(cp437ToUnicode(c.byte), c.glyph) << "byte " << int(c.byte);
}

TEST(Cp437, Utf8Bytes) {
  EXPECT_EQ(cp437Utf8('a'), "a");
  EXPECT_EQ(cp437Utf8(0x00), " ");
  // U+00E9 takes two bytes: its top bits 00011 give C3, its low six 101001 give A9.
  EXPECT_EQ(cp437Utf8(0x82), "\xC3\xA9");
  EXPECT_EQ(cp437Utf8(0x01), "\xE2\x98\xBA");
  EXPECT_EQ(cp437Utf8(0x7F), "\xE2\x8C\x82");
}

// A terminal of another character set gets printable ASCII as it is, and
// '?' for control codes and bytes past 127; a UTF-8 one the glyph.
TEST(Cp437, WhatATerminalIsSent) {
  const struct {
    unsigned char byte;
    bool utf8;
    std::string_view sent;
  } cases[] = {
      {'A', false, "A"},        {' ', false, " "},
      {'~', false, "~"},        {0x00, false, "?"},
      {0x1F, false, "?"},       {0x7F, false, "?"},
      {0x80, false, "?"},       {0xFF, false, "?"},
      {'A', true, "A"},         {0x01, true, "\xe2\x98\xba"},
      {0x82, true, "\xc3\xa9"},
  };
  // The byte is widened to int so that a failure prints its number, not a raw character.
  for (const auto& c : cases)
    EXPECT_EQ(terminalGlyph(c.byte, c.utf8), c.sent) << int{c.byte} << (c.utf8 ? " utf8" : " other");
}

TEST(Cp437, EveryByteComesBackFromItsGlyph) {
  std::set<char32_t> seen;
  // Starts at 1 because byte 0 shares the blank with byte 32, so the insertion at 32 would fail.
  for (int b = 1; b < 256; ++b) {
    const char32_t glyph = cp437ToUnicode(static_cast<unsigned char>(b));
    EXPECT_TRUE(seen.insert(glyph).second) << "glyph shared by byte " << b;
    const auto back = unicodeToCp437(glyph);
    // Stops the test here, since reading an empty optional below would be undefined.
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, b);
  }
}

TEST(Cp437, CharactersOutsideTheCodePage) {
  // The reverse mapping is many-to-one: 0xE1 itself converts to U+00DF.
  EXPECT_EQ(unicodeToCp437(0x03B2), 0xE1);           // beta shares the sharp s
  EXPECT_FALSE(unicodeToCp437(0x20AC).has_value());  // euro sign
  EXPECT_FALSE(unicodeToCp437(0x0085).has_value());  // a C1 control
  // Lies above 16 bits; cut to 16 it would become U+F600.
  EXPECT_FALSE(unicodeToCp437(0x1F600).has_value());
}

}  // namespace
}  // namespace npc::testing
