// A slow, plainly exact derivation of the text of a Single, kept apart from
// numberText so that the two can be compared: the whole decimal expansion is
// computed with big integers, then rounded and cut digit by digit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace npc::exact {

class ExactText {
 public:
  ExactText();  // builds the table of 2^k and 5^k used for every exponent

  // The exact decimal digits of |value| (no leading zeros) and the number of
  // them that stand after the decimal point. Finite, nonzero values only.
  void expansion(float value, std::string& digits, int& fractionDigits) const;

  std::string text(float value) const;

 private:
  static constexpr int minExponent = -149;
  static constexpr int maxExponent = 127;
  // Base 10^9 limbs, lowest first: 2^k for k >= 0, 5^-k for k < 0.
  std::vector<std::vector<std::uint32_t>> powers_;
};

}  // namespace npc::exact
