// The answer line editor: keys (or bytes of redirected input) in, one answer
// line out. Ends the run on a break; raises 62 at the end of redirected input.
#pragma once

#include <string>

#include "console/console.hpp"

namespace npc {

inline constexpr std::size_t longestAnswer = 255;

// Reads one line at the output position. Afterwards the output position is
// the screen place of the cursor when Enter came, and the cursor is hidden.
std::string readAnswerLine(Console& console);

}  // namespace npc
