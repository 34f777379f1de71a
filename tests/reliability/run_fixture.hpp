// Whole runs inside the test process, on a scratch directory seen through a
// file system that can be told to fail.
#pragma once

#include <string>
#include <string_view>

#include "e2e/binary_run.hpp"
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
  // No file left behind by a rewrite that did not finish.
  bool noTemporaryLeft() const;

  TempDir dir;
  PosixFileSystem posix;
  FaultyFileSystem files;
};

// The answers of a new character: seven texts, eleven numbers.
std::string characterAnswers(std::string_view name = "Ann");
// The file that those answers give.
std::string characterFile(std::string_view name = "Ann");

// An editing run: number, choice, new text, then no more rounds.
std::string editInput(std::string_view number, std::string_view choice, std::string_view text);

// True when out ends with the fatal report of that error text.
bool endsWithReport(const std::string& out, std::string_view text);

}  // namespace npc::testing
