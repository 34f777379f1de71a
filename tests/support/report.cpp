#include "support/report.hpp"

#include <regex>

namespace npc::testing {

bool endsWithReport(const std::string& out, std::string_view text) {
  // Only the tail is matched: the transcript before it may be long.
  const std::string head = "\r\n" + std::string(text) + " in module TOVRA    at address ";
  const std::size_t tail = head.size() + 11;  // XXXX:XXXX CR LF
  if (out.size() < tail) return false;
  const std::regex report("[0-9A-F]{4}:[0-9A-F]{4}\r\n");
  return out.compare(out.size() - tail, head.size(), head) == 0 &&
         std::regex_match(out.substr(out.size() - 11), report);
}

}  // namespace npc::testing
