// Runs the built editor as a separate process with redirected standard
// streams, in a directory of its own.
#pragma once

#include <string>
#include <string_view>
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

}  // namespace npc::testing
