// The text and number answer rules on any answer line: a value is never
// longer than its line, a quoted value holds no double quote, an unquoted
// one no comma and no blank at either end, and a number answer only ever
// raises 6 or 13.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/answers.hpp"
#include "base/errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  if (auto text = npc::textAnswer(line)) {
    std::string_view value(*text);
    std::size_t first = line.find_first_not_of(' ');
    if (value.size() > line.size()) std::abort();
    if (first != std::string_view::npos && line[first] == '"') {
      if (value.find('"') != std::string_view::npos) std::abort();
    } else if (!value.empty()) {
      if (value.find(',') != std::string_view::npos || value.front() == ' ' || value.back() == ' ') std::abort();
    }
  }
  try {
    (void)npc::numberAnswer(line);
  } catch (const npc::RunTimeError& e) {
    if (e.number() != npc::errors::overflow && e.number() != npc::errors::typeMismatch) std::abort();
  }
  return 0;
}
