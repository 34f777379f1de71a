/*
 * Turns a typed line into a text or a number, or into nothing when something other than spaces
 * follows the value or an unquoted text holds a comma.
 */
#include "console/answers.hpp"

#include <algorithm>

#include "numbers/parse_number.hpp"

namespace npc {

namespace {

bool onlyBlanks(std::string_view rest) { return rest.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

std::optional<std::string> textAnswer(std::string_view line) {
  std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  line.remove_prefix(first);

  if (line.front() == '"') {
    line.remove_prefix(1);
    std::size_t close = line.find('"');
    // Without a closing quote the rest is the value, trailing blanks included.
    if (close == std::string_view::npos) return std::string(line);
    if (!onlyBlanks(line.substr(close + 1))) return std::nullopt;
    return std::string(line.substr(0, close));
  }

  if (line.find(',') != std::string_view::npos) return std::nullopt;
  // The first character is not blank here, so the search always succeeds.
  return std::string(line.substr(0, line.find_last_not_of(' ') + 1));
}

std::optional<float> numberAnswer(std::string_view line) {
  ParsedNumber number = parseNumber(line);
  if (!onlyBlanks(line.substr(std::min(number.end, line.size())))) return std::nullopt;
  return number.value;
}

}  // namespace npc
