// The text and number answer rules on any answer line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/answers.hpp"
#include "run/errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  if (auto text = npc::textAnswer(line); text && text->size() > line.size()) std::abort();
  try {
    (void)npc::numberAnswer(line);
  } catch (const npc::RunTimeError& e) {
    if (e.number() != 6 && e.number() != 13) std::abort();
  }
  return 0;
}
