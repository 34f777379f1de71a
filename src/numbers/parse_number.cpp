/*
 * Reads one number from the front of a text and gives its Single, the place where it ended and the
 * character that follows. parseNumber hands text that starts with "&" to parseRadix and the rest
 * to parseDecimal. The decimal path collects digits, scale, exponent and type character in a
 * DecimalText while a Scan moves along the text, then computes the value, and last checks it
 * against the type character. A Scan stops at its limit even where the text goes on, but the
 * following character is looked up in the whole text.
 */
#include "numbers/parse_number.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "base/errors.hpp"

namespace npc {
namespace {

constexpr std::size_t maxNumberLength = 255;  // characters that can belong to one number
constexpr int maxSignificantDigits = 18;
constexpr int maxExponent = 32767;

constexpr bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Unlike isBlank this leaves CR out, so a CR after a type character or a radix number is reported
// as next = 13. After plain decimal digits the scan has already passed it.
constexpr bool isLeadingBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; }
constexpr bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Folds the case of a letter; no other byte folds onto a lower-case letter.
constexpr unsigned char folded(unsigned char c) { return c | 0x20; }
constexpr bool isSign(unsigned char c) { return c == '+' || c == '-'; }
constexpr bool isTypeCharacter(unsigned char c) { return c == '!' || c == '#' || c == '%' || c == '&'; }

struct Scan {
  std::string_view text;
  std::size_t pos;
  std::size_t limit;

  bool more() const { return pos < limit; }
  unsigned char peek() const { return static_cast<unsigned char>(text[pos]); }
  void skipBlanks() {
    while (pos < limit && isBlank(peek())) ++pos;
  }
};

// pos must not exceed text.size(), or the unsigned subtraction wraps; the callers' loops stop at
// the end of the text.
std::size_t limitFrom(std::string_view text, std::size_t pos) {
  return pos + std::min(maxNumberLength, text.size() - pos);
}

int nextCharacter(std::string_view text, std::size_t pos) {
  while (pos < text.size() && isLeadingBlank(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos < text.size() ? static_cast<unsigned char>(text[pos]) : -1;
}

// The Single nearest to digits × 10^exponent, through the nearest double.
float decimalValue(const char* digits, int count, int exponent) {
  // "12.50E3" arrives as digits 1250 with exponent 1, so order is 4 + 1 = 5 and the value 12500
  // lies in [10^4, 10^5).
  const int order = count + exponent;            // the value lies in [10^(order-1), 10^order)
  if (order > 39) raiseError(errors::overflow);  // at least 1E39, beyond any Single
  if (order < -340) return 0.0f;                 // far below the smallest Single, and below any double
  char buffer[maxSignificantDigits + 16];
  char* out = std::copy(digits, digits + count, buffer);
  *out++ = 'e';
  out = std::to_chars(out, buffer + sizeof buffer, exponent).ptr;
  double wide = 0.0;
  auto [end, error] = std::from_chars(buffer, out, wide);
  if (error != std::errc{}) wide = 0.0;  // only an underflow can fail here
  float single = static_cast<float>(wide);
  // Values between the largest Single and 1E39 pass the order test above and are caught only here.
  if (std::isinf(single)) raiseError(errors::overflow);
  return single;
}

// A decimal number as written, before its value is known.
struct DecimalText {
  bool negative = false;
  char digits[maxSignificantDigits];  // the significant digits kept, no leading zeros
  int kept = 0;
  int significant = 0;  // kept or not
  int scale = 0;        // the value is digits × 10^(scale + exponent)
  bool anyDigit = false;
  bool point = false;
  bool exponentLetter = false;
  int exponent = 0;
  unsigned char type = 0;  // the type character, if any
};

// Blanks between digits are passed over, so "1 2" reads as 12. A second point ends the number.
void scanMantissa(Scan& scan, DecimalText& d) {
  for (; scan.more(); ++scan.pos) {
    unsigned char c = scan.peek();
    if (isDigit(c)) {
      d.anyDigit = true;
      // Leading zeros are not stored but count for the scale after the point: "0.005" keeps the
      // digit 5 and ends with scale -3.
      if (d.kept == 0 && c == '0') {
        if (d.point) --d.scale;
        continue;
      }
      ++d.significant;
      // Digits from the nineteenth on are dropped without rounding; after the point they change
      // nothing.
      if (d.kept < maxSignificantDigits) {
        d.digits[d.kept++] = static_cast<char>(c);
        if (d.point) --d.scale;
      } else if (!d.point) {
        ++d.scale;  // a dropped digit before the point still counts for the size
      }
    } else if (c == '.' && !d.point) {
      d.point = true;
    } else if (!isBlank(c)) {
      break;
    }
  }
}

void scanExponent(Scan& scan, DecimalText& d) {
  // The letter counts even without digits after it: "5E" is read as 5 with exponent 0.
  if (!scan.more() || (folded(scan.peek()) != 'e' && folded(scan.peek()) != 'd')) return;
  d.exponentLetter = true;
  ++scan.pos;
  scan.skipBlanks();
  bool negative = false;
  if (scan.more() && isSign(scan.peek())) {
    negative = scan.peek() == '-';
    ++scan.pos;
  }
  for (; scan.more(); ++scan.pos) {
    unsigned char c = scan.peek();
    if (isDigit(c)) {
      // The cap prevents integer overflow. The scale can shift the exponent by 255 at most, so a
      // capped one still ends in overflow or 0.
      d.exponent = std::min(maxExponent, d.exponent * 10 + (c - '0'));
    } else if (!isBlank(c)) {
      break;
    }
  }
  if (negative) d.exponent = -d.exponent;
}

DecimalText scanDecimal(Scan& scan) {
  DecimalText d;
  if (scan.more() && isSign(scan.peek())) {
    d.negative = scan.peek() == '-';
    ++scan.pos;
    scan.skipBlanks();
  }
  scanMantissa(scan, d);
  scanExponent(scan, d);
  if (scan.more() && isTypeCharacter(scan.peek())) d.type = scan.peek(), ++scan.pos;
  return d;
}

// % and & ask for a whole number that fits their integer.
void checkIntegerType(const DecimalText& d) {
  if (d.type != '%' && d.type != '&') return;
  bool whole = d.anyDigit && !d.point && !d.exponentLetter;
  // Ten digits at most also means that every significant digit was kept and that the sum below
  // cannot overflow 64 bits.
  if (!whole || d.significant > 10) raiseError(errors::typeMismatch);
  std::int64_t integer = 0;
  for (int i = 0; i < d.kept; ++i) integer = integer * 10 + (d.digits[i] - '0');
  if (d.negative) integer = -integer;
  bool fits = d.type == '%' ? (integer >= -32768 && integer <= 32767) : (integer >= INT32_MIN && integer <= INT32_MAX);
  if (!fits) raiseError(errors::typeMismatch);
}

ParsedNumber parseDecimal(std::string_view text, std::size_t pos) {
  while (pos < text.size() && isBlank(static_cast<unsigned char>(text[pos]))) ++pos;
  Scan scan{text, pos, limitFrom(text, pos)};
  const DecimalText d = scanDecimal(scan);
  // Without a kept digit there is nothing to convert, so "0E99999" gives 0 and no overflow.
  float value = d.kept == 0 ? 0.0f : decimalValue(d.digits, d.kept, d.scale + d.exponent);
  if (d.negative) value = -value;
  if (value == 0.0f) value = 0.0f;  // never a negative zero
  // Runs after the conversion, so a forty-digit number with "%" raises 6, not 13.
  checkIntegerType(d);
  return {value, scan.pos, nextCharacter(text, scan.pos)};
}

int radixDigit(unsigned char c, unsigned base) {
  unsigned d = 99;
  if (isDigit(c))
    d = c - '0';
  else if (folded(c) >= 'a' && folded(c) <= 'f')
    d = folded(c) - 'a' + 10;
  return d < base ? static_cast<int>(d) : -1;
}

// "&H" is hexadecimal; "&O" or a bare "&" is octal, so "&17" gives 15. Blanks are not skipped
// here: one ends the number.
ParsedNumber parseRadix(std::string_view text, std::size_t pos) {
  ++pos;  // the "&"
  unsigned base = 8;
  if (pos < text.size()) {
    unsigned char prefix = folded(static_cast<unsigned char>(text[pos]));
    if (prefix == 'h')
      base = 16, ++pos;
    else if (prefix == 'o')
      ++pos;
  }
  Scan scan{text, pos, limitFrom(text, pos)};

  bool negative = false;
  if (scan.more() && isSign(scan.peek())) {
    negative = scan.peek() == '-';
    ++scan.pos;
  }
  std::uint32_t bits = 0;  // digits beyond 32 bits push the high ones out
  for (int d; scan.more() && (d = radixDigit(scan.peek(), base)) >= 0; ++scan.pos)
    bits = bits * base + static_cast<std::uint32_t>(d);
  if (negative) bits = 0u - bits;

  unsigned char type = 0;
  if (scan.more() && isTypeCharacter(scan.peek())) type = scan.peek(), ++scan.pos;

  // Up to 16 bits the pattern is read as a signed 16-bit integer unless "&" follows: "&HFFFF"
  // gives -1, "&HFFFF&" gives 65535 and "&H10000" gives 65536.
  std::int32_t integer =
      bits <= 0xFFFF && type != '&' ? static_cast<std::int16_t>(bits) : static_cast<std::int32_t>(bits);
  if (type == '%' && (integer < -32768 || integer > 32767)) raiseError(errors::typeMismatch);
  return {static_cast<float>(integer), scan.pos, nextCharacter(text, scan.pos)};
}

}  // namespace

ParsedNumber parseNumber(std::string_view text, std::size_t start) {
  std::size_t pos = std::min(start, text.size());
  while (pos < text.size() && isLeadingBlank(static_cast<unsigned char>(text[pos]))) ++pos;
  if (pos < text.size() && text[pos] == '&') return parseRadix(text, pos);
  return parseDecimal(text, pos);
}

}  // namespace npc
