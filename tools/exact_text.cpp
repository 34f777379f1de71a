#include "exact_text.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace npc::exact {
namespace {

using Big = std::vector<std::uint32_t>;
constexpr std::uint32_t limbBase = 1'000'000'000;

void multiplySmall(Big& big, std::uint64_t factor) {
  std::uint64_t carry = 0;
  for (auto& limb : big) {
    std::uint64_t t = limb * factor + carry;
    limb = static_cast<std::uint32_t>(t % limbBase);
    carry = t / limbBase;
  }
  while (carry) big.push_back(static_cast<std::uint32_t>(carry % limbBase)), carry /= limbBase;
}

std::string decimalDigits(const Big& big) {
  std::string s = std::to_string(big.back());
  char limb[10];
  for (std::size_t i = big.size() - 1; i-- > 0;) {
    std::snprintf(limb, sizeof limb, "%09u", big[i]);
    s += limb;
  }
  return s;
}

// Adds one to the last digit of s, carrying to the left; true if it overflowed
// (all nines: s becomes all zeros).
bool increment(std::string& s) {
  for (std::size_t i = s.size(); i-- > 0;) {
    if (s[i] != '9') {
      ++s[i];
      return false;
    }
    s[i] = '0';
  }
  return true;
}

}  // namespace

ExactText::ExactText() {
  for (int k = minExponent; k <= maxExponent; ++k) {
    Big p{1};
    for (int i = 0; i < (k < 0 ? -k : k); ++i) multiplySmall(p, k < 0 ? 5 : 2);
    powers_.push_back(std::move(p));
  }
}

void ExactText::expansion(float value, std::string& digits, int& fractionDigits) const {
  // frexp gives |value| = f × 2^e with f in [0.5, 1); f × 2^24 is a whole number.
  int e = 0;
  double f = std::frexp(std::fabs(static_cast<double>(value)), &e);
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(f, 24));
  int power = e - 24;
  while (mantissa % 2 == 0) mantissa /= 2, ++power;
  if (power < minExponent || power > maxExponent) throw std::logic_error("exponent out of table");
  Big product = powers_[static_cast<std::size_t>(power - minExponent)];
  multiplySmall(product, mantissa);
  digits = decimalDigits(product);
  fractionDigits = power < 0 ? -power : 0;  // m × 5^k / 10^k = m / 2^k
}

std::string ExactText::text(float value) const {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  bool negative = bits >> 31;
  if (std::isnan(value)) return negative ? "-1.#IND" : "1.#NAN";
  if (std::isinf(value)) return negative ? "-1.#INF" : "1.#INF";
  if (value == 0) return "0";

  std::string all;
  int fractionDigits = 0;
  expansion(value, all, fractionDigits);
  // |value| = 0.<all> × 10^E
  int bigE = static_cast<int>(all.size()) - fractionDigits;

  // Sixteen digits, half up by the seventeenth.
  std::string d = all.substr(0, 16);
  while (d.size() < 16) d += '0';
  if (all.size() > 16 && all[16] >= '5') {
    if (increment(d)) d = "1000000000000000", ++bigE;
  }
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  int e = bigE - static_cast<int>(d.size());

  // Seven digits, by the eighth alone.
  if (d.size() > 7) {
    char eighth = d[7];
    e += static_cast<int>(d.size()) - 7;
    d.resize(7);
    if (eighth >= '5') {
      while (!d.empty() && d.back() == '9') d.pop_back(), ++e;
      if (d.empty())
        d.assign(1, '1');
      else
        ++d.back();
    }
    while (d.size() > 1 && d.back() == '0') d.pop_back(), ++e;
  }

  int n = static_cast<int>(d.size());
  std::string out = negative ? "-" : "";
  if (std::abs(e) <= 7 && e + n <= 7) {
    int k = e + n;
    // Appended piece by piece: "." + a string trips a false -Wrestrict of
    // g++ 12 at -O3.
    if (k >= n) {
      out += d;
      out.append(static_cast<std::size_t>(k - n), '0');
    } else if (k > 0) {
      out.append(d, 0, static_cast<std::size_t>(k));
      out += '.';
      out.append(d, static_cast<std::size_t>(k));
    } else {
      out += '.';
      out.append(static_cast<std::size_t>(-k), '0');
      out += d;
    }
  } else {
    int x = e + n - 1;
    out += d[0];
    if (n > 1) {
      out += '.';
      out.append(d, 1);
    }
    char exp[16];
    std::snprintf(exp, sizeof exp, "E%c%02d", x >= 0 ? '+' : '-', std::abs(x));
    out += exp;
  }
  return out;
}

}  // namespace npc::exact
