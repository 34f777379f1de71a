#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "platform/signals.hpp"
#include "platform/std_streams.hpp"
#include "run/command_line.hpp"
#include "run/host.hpp"
#include "run/memory_reserve.hpp"
#include "run/program.hpp"

namespace {

// --help, --version or a refused argument: answered before anything of the
// run is set up. An answer that cannot be written is said on standard
// error, as the GNU tools say it, rather than ending in silence.
int answerCommandLine(const npc::CommandLine& line) {
  const bool written = std::fputs(line.out.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  const int error = errno;
  std::fputs(line.err.c_str(), stderr);
  if (written) return line.status;
  std::fprintf(stderr, "npcedit: write error: %s\n", std::strerror(error));
  return npc::exitFatal;
}

}  // namespace

int main(int argc, char** argv) {
  if (!npc::fillClosedStandardDescriptors()) return npc::exitFatal;
  std::vector<std::string_view> arguments;  // argc may be 0 under a bare execve
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  const npc::CommandLine line = npc::readCommandLine(arguments);
  if (!line.startDialogue) return answerCommandLine(line);
  if (!npc::reserveMemory()) {
    npc::writeOutOfMemoryReport(STDOUT_FILENO);
    return npc::exitFatal;
  }
  npc::installSignalHandlers();
  try {
    npc::ProcessHost host;
    return npc::runProgram(host);
  } catch (const std::bad_alloc&) {
    // Only what runProgram cannot catch itself: a shortage while the host
    // is made.
    npc::writeOutOfMemoryReport(STDOUT_FILENO);
    return npc::exitFatal;
  }
}
