#include "platform/signals.hpp"
#include "run/host.hpp"
#include "run/program.hpp"

int main() {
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
