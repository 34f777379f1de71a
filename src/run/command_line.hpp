// The command line. The program itself takes no arguments; --help and
// --version answer what a shell user asks first, and anything else is
// refused rather than silently starting the dialogue.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace npc {

struct CommandLine {
  bool startDialogue = true;  // no arguments: the run as always
  int status = 0;             // the exit status when the dialogue is not started
  std::string out;            // for standard output
  std::string err;            // for standard error
};

// The arguments after the program's name.
CommandLine readCommandLine(const std::vector<std::string_view>& arguments);

}  // namespace npc
