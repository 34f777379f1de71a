#include "numbers/number_text.hpp"

#include <array>
#include <bit>
#include <cstdint>

namespace npc {
namespace {

using u128 = unsigned __int128;

constexpr std::uint64_t pow10_17 = 100'000'000'000'000'000ull;

// 5^k for k = 0..63 as three 64-bit limbs, lowest first (5^63 < 2^147).
struct Limbs {
  std::uint64_t w[3];
};

constexpr std::array<Limbs, 64> powersOfFive = [] {
  std::array<Limbs, 64> table{};
  Limbs p{{1, 0, 0}};
  for (auto& entry : table) {
    entry = p;
    std::uint64_t carry = 0;
    for (auto& limb : p.w) {
      u128 t = static_cast<u128>(limb) * 5 + carry;
      limb = static_cast<std::uint64_t>(t);
      carry = static_cast<std::uint64_t>(t >> 64);
    }
  }
  return table;
}();

constexpr std::uint64_t powerOfFive64(int k) { return powersOfFive[static_cast<unsigned>(k)].w[0]; }

// floor(m × 2^e2 × 10^q), exact; the caller picks q so that it stays below 10^18.
std::uint64_t scaledFloor(std::uint64_t m, int e2, int q) {
  if (q < 0) {
    // floor(floor(x / 2^p) / 5^p) = floor(x / 10^p); here x = m × 2^e2 < 2^128.
    int p = -q;
    int shift = e2 - p;
    u128 x = shift >= 0 ? static_cast<u128>(m) << shift : static_cast<u128>(m) >> -shift;
    return static_cast<std::uint64_t>(x / powerOfFive64(p));
  }
  int shift = e2 + q;  // m × 5^q × 2^shift
  const Limbs& five = powersOfFive[static_cast<unsigned>(q)];
  if (shift >= 0) return (m * five.w[0]) << shift;  // small: the result is below 10^18
  // m × 5^q needs up to 3 limbs; shift it right by -shift bits (at most 149 + 63).
  std::uint64_t r[3];
  u128 carry = 0;
  for (int i = 0; i < 3; ++i) {
    u128 t = static_cast<u128>(five.w[i]) * m + carry;
    r[i] = static_cast<std::uint64_t>(t);
    carry = t >> 64;
  }
  int s = -shift;
  int limb = s / 64, bit = s % 64;
  auto at = [&](int i) -> std::uint64_t { return i < 3 ? r[i] : 0; };
  if (limb >= 3) return 0;
  if (bit == 0) return at(limb);
  return (at(limb) >> bit) | (at(limb + 1) << (64 - bit));
}

char* putDigits(char* out, std::uint32_t d, int n) {
  for (int i = n - 1; i >= 0; --i) out[i] = static_cast<char>('0' + d % 10), d /= 10;
  return out + n;
}

// A value's seven significant digits at most, as d × 10^e with n digits in d
// and no trailing zero.
struct Digits {
  std::uint32_t d;
  int e;
  int n;
};

Digits sevenDigits(std::uint64_t m, int e2) {
  // T: the first 17 significant digits of the exact value, truncated; value ≈ T × 10^-q.
  const int bitLength = static_cast<int>(std::bit_width(m)) + e2;  // value in [2^(b-1), 2^b)
  const int lowDigit = ((bitLength - 1) * 78913) >> 18;            // floor(log10 2^(b-1))
  int q = 16 - lowDigit;
  std::uint64_t t = scaledFloor(m, e2, q);  // in [10^16, 10^18)
  if (t >= pow10_17) t /= 10, --q;

  // Sixteen digits rounded half up, then the first eight of those, then seven by the eighth.
  Digits g{static_cast<std::uint32_t>(((t + 5) / 1'000'000'000 + 5) / 10), 10 - q, 7};
  if (g.d == 10'000'000) g.d = 1, g.e += 7, g.n = 1;
  while (g.d % 10 == 0) g.d /= 10, ++g.e, --g.n;
  return g;
}

// The digits without an exponent where the point falls within seven places
// of them, else as one digit, the rest after a point, and E with the sign
// and two digits.
char* putNumber(char* out, const Digits& g) {
  const auto [d, e, n] = g;
  const int k = e + n;
  if (e >= -7 && e <= 7 && k <= 7) {
    if (k >= n) {
      out = putDigits(out, d, n);
      for (int i = n; i < k; ++i) *out++ = '0';
    } else if (k > 0) {
      std::uint32_t scale = 1;
      for (int i = k; i < n; ++i) scale *= 10;
      out = putDigits(out, d / scale, k);
      *out++ = '.';
      out = putDigits(out, d % scale, n - k);
    } else {
      *out++ = '.';
      for (int i = k; i < 0; ++i) *out++ = '0';
      out = putDigits(out, d, n);
    }
    return out;
  }
  const int x = k - 1;
  char digits[7] = {};
  putDigits(digits, d, n);
  *out++ = digits[0];
  if (n > 1) {
    *out++ = '.';
    for (int i = 1; i < n; ++i) *out++ = digits[i];
  }
  *out++ = 'E';
  *out++ = x >= 0 ? '+' : '-';
  return putDigits(out, static_cast<std::uint32_t>(x >= 0 ? x : -x), 2);
}

}  // namespace

std::string numberText(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t biased = (bits >> 23) & 0xFF;
  const std::uint32_t fraction = bits & 0x7FFFFF;
  if (biased == 0xFF) {
    if (fraction == 0) return negative ? "-1.#INF" : "1.#INF";
    return negative ? "-1.#IND" : "1.#NAN";
  }
  if (biased == 0 && fraction == 0) return "0";

  const std::uint64_t m = biased == 0 ? fraction : fraction | 0x800000;
  const int e2 = biased == 0 ? -149 : static_cast<int>(biased) - 150;
  char buffer[16];
  char* out = buffer;
  if (negative) *out++ = '-';
  out = putNumber(out, sevenDigits(m, e2));
  return std::string(buffer, out);
}

}  // namespace npc
