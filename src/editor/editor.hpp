// The editor's own dialogue: start-up and main menu, a new character, and
// rounds of character editing.
#pragma once

#include "base/errors.hpp"
#include <string>

namespace npc {

class Console;
class Slots;

// The main flow; it ends the run and never returns.
[[noreturn]] void runEditor(Console& console, Slots& slots);

// "npc" + the character of code number + 48 + ".txt". Raises 6 when the sum
// does not fit 16 bits and 5 when the code lies outside 0 to 255.
std::string characterFileName(float number, CallSite where = CallSite::current());

}  // namespace npc
