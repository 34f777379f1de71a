// Runs the built editor as a separate process with redirected standard
// streams, in a directory of its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "support/temp_dir.hpp"

namespace npc::testing {

struct RunResult {
  std::string out;  // everything written to standard output
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string err;  // standard error, where runBinaryWithArguments caught it
};

// The path of the built editor: NPC_BINARY (made absolute, as the runs
// change their directory), or else the one built beside the tests.
std::string editorBinary();

RunResult runBinary(const std::string& binary, const std::string& dir, std::string_view input,
                    const std::vector<std::string>& environment = {});

// With command-line arguments after the program's name; standard error is
// caught as well. Standard output goes to the existing file outputTo (such
// as /dev/full) when one is named, and is then not caught.
RunResult runBinaryWithArguments(const std::string& binary, const std::string& dir,
                                 const std::vector<std::string>& arguments, std::string_view input,
                                 const std::string& outputTo = "");

inline RunResult runEditor(const TempDir& dir, std::string_view input,
                           const std::vector<std::string>& environment = {}) {
  return runBinary(editorBinary(), dir.path(), input, environment);
}

// What the test does while the run waits: given the run's process id, once
// its output has shown `shown` and `first` has been written to its input;
// then `rest` is written. A piped run's output goes out when it waits for
// input, so `shown` must be followed by such a wait.
struct Meanwhile {
  std::string shown;
  std::function<void(pid_t)> act;
  std::string rest;
  std::string first = {};
};

// The editor in dir with both standard streams piped (a file size limit
// would cut a redirected output file too), prepare() run in its process
// first: status 125 where that could not be done there.
RunResult runPiped(const std::string& dir, const std::string& input, const std::function<bool()>& prepare = {},
                   const Meanwhile& meanwhile = {});
inline RunResult runPiped(const TempDir& dir, const std::string& input, const std::function<bool()>& prepare = {},
                          const Meanwhile& meanwhile = {}) {
  return runPiped(dir.path(), input, prepare, meanwhile);
}

}  // namespace npc::testing
