// The text of a Single as record files hold it: at most seven significant
// digits, fixed notation for moderate magnitudes, exponent notation beyond.
//   .5   -100   1234568   1.234568E+07   1E-10   1.401298E-45
#pragma once

#include <string>

namespace npc {

std::string numberText(float value);

}  // namespace npc
