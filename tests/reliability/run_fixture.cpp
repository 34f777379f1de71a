#include "reliability/run_fixture.hpp"

#include <regex>

#include "support/memory_host.hpp"
#include "run/program.hpp"

namespace npc::testing {

InProcessRun RunFixture::run(std::string input) {
  MemoryHost host(files, std::move(input));
  InProcessRun result;
  result.status = runProgram(host);
  result.out = host.output();
  return result;
}

bool RunFixture::noTemporaryLeft() const {
  for (const std::string& name : dir.names())
    if (name.front() == '.') return false;
  return true;
}

std::string characterAnswers(std::string_view name) {
  std::string in = std::string(name) + "\nHi\na\nb\nc\nd\ne\n";
  for (int i = 1; i <= 11; ++i) in += std::to_string(i) + "\n";
  return in;
}

std::string characterFile(std::string_view name) {
  return "\"" + std::string(name) + "\",\"Hi\",\"a\",\"b\",\"c\",\"d\",\"e\",1,2,3\r\n4,5,6,7,8,9,10,11\r\n";
}

std::string editInput(std::string_view number, std::string_view choice, std::string_view text) {
  return "n\n2\n" + std::string(number) + "\n" + std::string(choice) + "\n" + std::string(text) + "\nn\n";
}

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
