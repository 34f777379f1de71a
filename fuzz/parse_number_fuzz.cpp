// parseNumber on any bytes, from any start: it never reads past the end, its
// positions stay inside the text, and it only ever raises 6 or 13.
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "numbers/parse_number.hpp"
#include "run/errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t start = data[0] % 8;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (start > text.size()) start = text.size();
  try {
    npc::ParsedNumber n = npc::parseNumber(text, start);
    if (n.end < start || n.end > text.size()) std::abort();
    if (n.next < -1 || n.next > 255) std::abort();
    if (n.next >= 0 && text.substr(n.end).find(static_cast<char>(n.next)) == std::string_view::npos) std::abort();
    if (n.value == 0.0f && std::signbit(n.value)) std::abort();  // never a negative zero
  } catch (const npc::RunTimeError& e) {
    if (e.number() != 6 && e.number() != 13) std::abort();
  }
  return 0;
}
