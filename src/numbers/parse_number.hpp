// Text to Single, shared by typed answers and number fields of record files.
#pragma once

#include <cstddef>
#include <string_view>

namespace npc {

struct ParsedNumber {
  float value = 0.0f;
  std::size_t end = 0;  // just after the last character of the number
  int next = -1;        // the next character that is not space, TAB or LF; -1 at the end of the text
};

// Raises 6 "Overflow" or 13 "Type mismatch". Text that holds no number gives 0.
ParsedNumber parseNumber(std::string_view text, std::size_t start = 0);

}  // namespace npc
