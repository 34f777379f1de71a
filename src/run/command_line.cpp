#include "run/command_line.hpp"

#include <cstdio>

#include "base/control_codes.hpp"
#include "run/version.hpp"

namespace npc {

namespace {

constexpr std::string_view usage =
    "Usage: npcedit [--help | --version]\n"
    "Creates and edits the records of non-player characters in the current\n"
    "directory: the counter file npcs.txt and one file per character (npc1.txt,\n"
    "npc2.txt, ...). Started without arguments, it asks its questions one at a\n"
    "time on standard input and output.\n"
    "\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "See the manual page npcedit(1).\n";

// The refused argument as shown: control bytes escaped, so that the report
// stays one line whatever was passed.
std::string shown(std::string_view argument) {
  std::string out;
  for (unsigned char c : argument) {
    if (control::isControl(c) || c == '\\') {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

CommandLine readCommandLine(const std::vector<std::string_view>& arguments) {
  CommandLine line;
  if (arguments.empty()) return line;
  line.startDialogue = false;
  line.status = 2;
  const std::string_view first = arguments.front();
  if (first != "--help" && first != "--version") {
    line.err = "npcedit: unknown argument '" + shown(first) + "'; see 'npcedit --help'\n";
    return line;
  }
  // After a known one, even a known one is refused: it is not unknown, it
  // is one too many.
  if (arguments.size() > 1) {
    line.err =
        "npcedit: only one argument is taken ('" + shown(arguments[1]) + "' is one too many); see 'npcedit --help'\n";
    return line;
  }
  line.status = 0;
  if (arguments.front() == "--help")
    line.out = usage;
  else
    line.out = "npcedit " + std::string(programVersion) + "\n";
  return line;
}

}  // namespace npc
