#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/signals.hpp"
#include "run/command_line.hpp"
#include "run/host.hpp"
#include "run/program.hpp"

namespace {

// --help, --version or a refused argument: answered before anything of the
// run is set up.
int answerCommandLine(const npc::CommandLine& line) {
  bool written = std::fputs(line.out.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  std::fputs(line.err.c_str(), stderr);
  return written ? line.status : npc::exitFatal;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    npc::CommandLine line = npc::readCommandLine(std::vector<std::string_view>(argv + 1, argv + argc));
    if (!line.startDialogue) return answerCommandLine(line);
  }
  npc::installSignalHandlers();
  int status;
  {
    npc::ProcessHost host;
    status = npc::runProgram(host);
  }
  // An ending signal that came while the run was finishing its last work
  // still tells the caller how it ended.
  if (int signal = npc::pendingEndSignal(); signal != 0 && status == npc::exitNormal) status = 128 + signal;
  return status;
}
