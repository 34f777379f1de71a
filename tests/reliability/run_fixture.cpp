/*
 * Runs the program against a memory host laid over the fixture's fault-injecting files, and
 * returns its status and output.
 */
#include "reliability/run_fixture.hpp"

#include "support/memory_host.hpp"
#include "run/program.hpp"

namespace npc::testing {

InProcessRun RunFixture::run(std::string input) {
  MemoryHost host(files, std::move(input));
  host.setFolderWait(folderWaitMs);
  InProcessRun result;
  result.status = runProgram(host);
  result.out = host.output();
  return result;
}

}  // namespace npc::testing
