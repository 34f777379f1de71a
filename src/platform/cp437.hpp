// Code page 437, the byte set of every text the program shows or reads, and
// the Unicode characters a terminal shows for its 256 bytes.
#pragma once

#include <optional>
#include <string_view>

namespace npc {

// The character a display shows for a byte: the screen symbols for 1..31
// and 127, the accented letters, box pieces and signs for 128..255, and a
// blank for 0 (the display shows nothing there).
char32_t cp437ToUnicode(unsigned char byte) noexcept;

// The same character as UTF-8 bytes (one to three of them).
std::string_view cp437Utf8(unsigned char byte) noexcept;

// What a terminal is sent for a byte: its character as UTF-8, or, on a
// terminal of another character set, the byte itself where it is printable
// ASCII and '?' where not.
std::string_view terminalGlyph(unsigned char byte, bool utf8) noexcept;

// The byte a display shows as this character, if any. U+03B2 (Greek beta)
// is taken as 0xE1 too, the byte that stands for both beta and sharp s.
// Control codes of the ASCII range come back as themselves.
std::optional<unsigned char> unicodeToCp437(char32_t ch) noexcept;

}  // namespace npc
