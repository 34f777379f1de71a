// Conversion of a number to a 16-bit integer, as the arithmetic unit does it.
#pragma once

#include <cstdint>

namespace npc {

// Rounds to nearest, halves to even; raises 6 "Overflow" outside -32768..32767.
std::int16_t toInt16(double value);

}  // namespace npc
