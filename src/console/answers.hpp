// What a typed answer line means for each kind of target. An empty optional
// refuses the answer ("Redo from start").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace npc {

// Leading blanks are passed over; a value that begins with a double quote
// runs to the next one (or the end) and only blanks may follow it; any other
// value runs to the end, loses its trailing blanks and may hold no comma.
//   "  Ann  "         -> "Ann"
//   "\"Hello, you\" " -> "Hello, you"
//   "say \"hi\""      -> "say \"hi\""
//   "a,b"             -> refused
std::optional<std::string> textAnswer(std::string_view line);

// The number at the start of the line, followed by nothing but blanks.
// An empty line is 0. Raises 6 or 13 as the conversion does.
std::optional<float> numberAnswer(std::string_view line);

}  // namespace npc
