// The ASCII letters and digits, as the dialogue and the names know them:
// no locale, no code page beyond 127.
#pragma once

namespace npc {

// A to Z, a to z, 0 to 9: the word characters of the answer line, and the
// keys that Alt goes with.
constexpr bool isAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// a to z become A to Z; every other byte stays.
constexpr char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace npc
