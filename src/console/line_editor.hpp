// The answer line editor: keys (or bytes of redirected input) in, one answer
// line out. Ends the run on a break; raises 62 at the end of redirected input.
#pragma once

#include <cstddef>
#include <string>

#include "console/sides.hpp"

namespace npc {

inline constexpr std::size_t longestAnswer = 255;

// Reads one line at the output position. Afterwards the output position is
// the screen place of the cursor when Enter came, and the cursor is hidden.
std::string readAnswerLine(KeySide& keys, OutputSide& out);

}  // namespace npc
