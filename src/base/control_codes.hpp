// The control codes by name: what the old screen made of them on output,
// and the Ctrl keys that type them. Bytes 0..31 and 127.
#pragma once

namespace npc::control {

inline constexpr unsigned char bell = 7;
inline constexpr unsigned char backspace = 8;
inline constexpr unsigned char tab = 9;
inline constexpr unsigned char lineFeed = 10;
inline constexpr unsigned char cursorHome = 11;   // on the old screen: to row 1, column 1
inline constexpr unsigned char clearScreen = 12;  // form feed
inline constexpr unsigned char carriageReturn = 13;
inline constexpr unsigned char endOfFile = 26;  // Ctrl-Z: in a file, where its text ends
inline constexpr unsigned char escape = 27;
inline constexpr unsigned char cursorRight = 28;
inline constexpr unsigned char cursorLeft = 29;
inline constexpr unsigned char cursorUp = 30;
inline constexpr unsigned char cursorDown = 31;
inline constexpr unsigned char firstPrintable = 32;  // the space
inline constexpr unsigned char deleteCode = 127;

// A tab goes on to the next column 8k + 1.
inline constexpr int tabStop = 8;

// The code that Ctrl with a letter types: ctrl('C') is 3.
constexpr unsigned char ctrl(char letter) { return static_cast<unsigned char>(letter & 0x1F); }

// 0..31 and 127.
constexpr bool isControl(unsigned char c) { return c < firstPrintable || c == deleteCode; }

}  // namespace npc::control
