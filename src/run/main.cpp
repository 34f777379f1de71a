#include <unistd.h>

#include <new>

#include "platform/signals.hpp"
#include "run/host.hpp"
#include "run/memory_reserve.hpp"
#include "run/program.hpp"

int main() {
  if (!npc::reserveMemory()) {
    npc::writeOutOfMemoryReport(STDOUT_FILENO);
    return npc::exitFatal;
  }
  npc::installSignalHandlers();
  try {
    npc::ProcessHost host;
    return npc::runProgram(host);
  } catch (const std::bad_alloc&) {
    // Only what runProgram could not catch itself: the host going away.
    npc::writeOutOfMemoryReport(STDOUT_FILENO);
    return npc::exitFatal;
  }
}
