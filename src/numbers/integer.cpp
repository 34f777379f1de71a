#include "numbers/integer.hpp"

#include <cfenv>
#include <cmath>

#include "base/errors.hpp"

namespace npc {

std::int16_t toInt16(double value) {
  // nearbyint honours the default rounding mode: to nearest, halves to even.
  double rounded = std::nearbyint(value);
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) raiseError(errors::overflow);  // NaN fails too
  return static_cast<std::int16_t>(rounded);
}

}  // namespace npc
