/*
 * Translates between code page bytes and Unicode through two tables built at compile time. The
 * first holds one code point per byte, and the second is derived from it by encoding each entry as
 * UTF-8, so the two cannot disagree. Lookups by byte are plain indexing, while the way back from
 * Unicode searches the first table.
 */
#include "platform/cp437.hpp"

#include <array>

#include "base/control_codes.hpp"

namespace npc {
namespace {

// Bytes 0..31 and 127 as the screen symbols of the display adapter's
// character generator, not as the control codes of iconv's IBM437.
constexpr std::array<char32_t, 256> glyphs = [] {
  std::array<char32_t, 256> g{};
  // clang-format off
  constexpr char32_t low[32] = {
      0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
      0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
      0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
      0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
  // clang-format on
  // clang-format off
  constexpr char32_t high[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
      0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
      0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
      0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
      0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
      0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
      0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
      0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
      0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
      0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
      0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
      0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
      0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
      0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
      0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
      0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
  // clang-format on
  for (int i = 0; i < 32; ++i) g[i] = low[i];
  // Stops before 127, whose symbol is set apart below; bytes 32 to 126 equal their code points.
  for (int i = 32; i < 127; ++i) g[i] = static_cast<char32_t>(i);
  g[127] = 0x2302;
  for (int i = 0; i < 128; ++i) g[128 + i] = high[i];
  return g;
}();

// The bytes carry no terminator of their own; size tells how many count.
struct Utf8 {
  char bytes[4] = {};
  unsigned char size = 0;
};

// Covers code points below 0x10000, which is enough for the table. Byte 0x82 is U+00E9 and becomes
// C3 A9; byte 0xDB is U+2588 and becomes E2 96 88.
constexpr Utf8 encode(char32_t c) {
  Utf8 u;
  if (c < 0x80) {
    u.bytes[0] = static_cast<char>(c);
    u.size = 1;
  } else if (c < 0x800) {
    u.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    u.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    u.size = 2;
  } else {
    u.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    u.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    u.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    u.size = 3;
  }
  return u;
}

constexpr std::array<Utf8, 256> encoded = [] {
  std::array<Utf8, 256> e{};
  for (int i = 0; i < 256; ++i) e[i] = encode(glyphs[i]);
  return e;
}();

}  // namespace

char32_t cp437ToUnicode(unsigned char byte) noexcept { return glyphs[byte]; }

// The view points into the static table and stays valid for the whole run.
std::string_view cp437Utf8(unsigned char byte) noexcept { return {encoded[byte].bytes, encoded[byte].size}; }

std::optional<unsigned char> unicodeToCp437(char32_t ch) noexcept {
  // Also settles the space as 0x20, though byte 0 shows a blank too; the searches below therefore
  // leave byte 0 out.
  if (ch < 0x80) return static_cast<unsigned char>(ch);
  if (ch == 0x03B2) return 0xE1;
  for (int i = 128; i < 256; ++i)
    if (glyphs[i] == ch) return static_cast<unsigned char>(i);
  // A symbol such as U+266A comes back as 13, the same byte as the control code, so a caller that
  // must tell them apart has to look at ch.
  for (int i = 1; i < 32; ++i)
    if (glyphs[i] == ch) return static_cast<unsigned char>(i);
  if (ch == glyphs[127]) return 127;
  return std::nullopt;
}

// With utf8 set, control bytes go out as their symbols, so the terminal never receives a raw
// control code from here.
std::string_view terminalGlyph(unsigned char byte, bool utf8) noexcept {
  // Printable ASCII is its own glyph in either codeset.
  if (!utf8 && (control::isControl(byte) || byte > control::deleteCode)) return "?";
  return cp437Utf8(byte);
}

}  // namespace npc
