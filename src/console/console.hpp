// The dialogue: the only way the editor talks to the user.
#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

#include "console/keyboard.hpp"
#include "console/screen.hpp"
#include "console/streams.hpp"
#include "run/text_storage.hpp"

namespace npc {

// Which side is the console is decided once, at start.
struct ConsoleSetup {
  Screen* screen = nullptr;      // the terminal, present when either stream is the console
  Keyboard* keyboard = nullptr;  // present when standard input is the console
  ByteSource* input = nullptr;   // standard input, when it is not the console
  ByteSink* output = nullptr;    // standard output, when it is not the console
};

// A further rule for a text answer's value: false refuses it like any unfit
// answer ("Redo from start").
using TextFits = std::function<bool(std::string_view value)>;

class Console;

void askText(Console& console, std::string_view prompt, std::string& target, const TextFits& fits = {},
             std::source_location where = std::source_location::current());
void askNumber(Console& console, std::string_view prompt, float& target,
               std::source_location where = std::source_location::current());
void showText(Console& console, std::string_view text);
void showLine(Console& console, std::string_view text);

// Bytes that go straight to standard output, as the fatal report does:
// into the redirection target, or onto the screen at the output position
// (CR to column 1, LF to the next row).
void writeDirect(Console& console, std::string_view bytes);

// "Hit any key to return to system" after a fatal error or a break, on the
// console only (neither stream redirected); does nothing otherwise.
void keyWait(Console& console);

}  // namespace npc
