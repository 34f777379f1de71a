// Whole runs inside the test process, on a scratch directory seen through a
// file system that can be told to fail.
#pragma once

#include <string>
#include <string_view>

#include "support/binary_run.hpp"
#include "support/example_character.hpp"
#include "support/report.hpp"
#include "support/faulty_file_system.hpp"
#include "platform/posix_file_system.hpp"

namespace npc::testing {

struct InProcessRun {
  std::string out;
  int status = -1;
};

class RunFixture {
 public:
  RunFixture() : posix(dir.path()), files(posix) {}

  InProcessRun run(std::string input);

  // How long a run waits for another run's hold of the folder.
  int folderWaitMs = 5000;

  TempDir dir;
  PosixFileSystem posix;
  FaultyFileSystem files;
};

}  // namespace npc::testing
