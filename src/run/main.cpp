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
  return status;
}
