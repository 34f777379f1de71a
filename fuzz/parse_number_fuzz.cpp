// parseNumber on any bytes, from any start: it never reads past the end, its
// positions stay inside the text, and it only ever raises 6 or 13. A plain
// decimal number (blanks, sign, digits, point, exponent and nothing else)
// must also give the value of a second, simpler reading through strtod.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "numbers/parse_number.hpp"
#include "base/errors.hpp"

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// The Single of a plain decimal number, or nothing when the text is not one;
// an infinite result stands for "Overflow".
std::optional<float> plainValue(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.size() > 255) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;
  long pointAt = -1;
  for (; i < text.size(); ++i) {
    if (digit(text[i]))
      digits += text[i];
    else if (text[i] == '.' && pointAt < 0)
      pointAt = static_cast<long>(digits.size());
    else
      break;
  }
  long exponent = 0;
  if (i < text.size() && std::string_view("EeDd").find(text[i]) != std::string_view::npos) {
    ++i;
    bool down = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) down = text[i++] == '-';
    for (; i < text.size() && digit(text[i]); ++i) exponent = std::min(32767L, exponent * 10 + (text[i] - '0'));
    if (down) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;
  if (pointAt < 0) pointAt = static_cast<long>(digits.size());
  std::size_t lead = digits.find_first_not_of('0');
  if (lead == std::string::npos) return 0.0f;
  std::string significant = digits.substr(lead, 18);
  long order = pointAt - static_cast<long>(lead) + exponent;
  std::string normal = "0." + significant + "e" + std::to_string(order);
  float value = static_cast<float>(std::strtod(normal.c_str(), nullptr));
  return negative ? -value : value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t start = data[0] % 8;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (start > text.size()) start = text.size();
  const std::optional<float> plain = plainValue(text.substr(start));
  try {
    npc::ParsedNumber n = npc::parseNumber(text, start);
    if (n.end < start || n.end > text.size()) std::abort();
    if (n.next < -1 || n.next > 255) std::abort();
    if (n.next >= 0 && text.substr(n.end).find(static_cast<char>(n.next)) == std::string_view::npos) std::abort();
    if (n.value == 0.0f && std::signbit(n.value)) std::abort();  // never a negative zero
    if (plain) {
      if (std::isinf(*plain) || n.end != text.size() || n.next != -1) std::abort();
      if (std::memcmp(&n.value, &*plain, sizeof(float)) != 0 && !(n.value == 0.0f && *plain == 0.0f)) std::abort();
    }
  } catch (const npc::RunTimeError& e) {
    if (e.number() != npc::errors::overflow && e.number() != npc::errors::typeMismatch) std::abort();
    if (plain && (e.number() != npc::errors::overflow || !std::isinf(*plain))) std::abort();
  }
  return 0;
}
