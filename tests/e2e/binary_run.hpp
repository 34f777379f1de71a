// Runs the built editor as a separate process with redirected standard
// streams, in a directory of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace npc::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  void write(const std::string& name, std::string_view bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  std::vector<std::string> names() const;  // sorted

 private:
  std::string path_;
};

struct RunResult {
  std::string out;  // everything written to standard output
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string err;  // standard error, where runBinaryWithArguments caught it
};

// The path of the built editor, from NPC_BINARY.
std::string editorBinary();

RunResult runBinary(const std::string& binary, const std::string& dir, std::string_view input,
                    const std::vector<std::string>& environment = {});

// With command-line arguments after the program's name; standard error is
// caught as well.
RunResult runBinaryWithArguments(const std::string& binary, const std::string& dir,
                                 const std::vector<std::string>& arguments, std::string_view input);

inline RunResult runEditor(const TempDir& dir, std::string_view input,
                           const std::vector<std::string>& environment = {}) {
  return runBinary(editorBinary(), dir.path(), input, environment);
}

}  // namespace npc::testing
