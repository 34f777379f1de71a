// A host for whole runs inside one process: standard input from bytes,
// standard output into a string, both redirected, files below a directory.
// Used by the tests and the fuzzers.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "run/program.hpp"

namespace npc::testing {

class MemoryHost final : public Host {
 public:
  // files: the file system the run works on (not owned).
  MemoryHost(FileSystem& files, std::string input, std::vector<std::string> environment = {});
  ~MemoryHost() override;

  FileSystem& files() override { return files_; }
  int folderWaitMs() const noexcept override { return folderWaitMs_; }
  void setFolderWait(int ms) { folderWaitMs_ = ms; }
  std::vector<std::string> environment() override { return environment_; }
  void writeOutput(std::string_view bytes) override;
  ConsoleSetup openConsole() override;
  void flush() override {}
  void restore() noexcept override {}
  int endingSignal() noexcept override;

  const std::string& output() const noexcept { return output_; }

 private:
  class Input;
  class Output;

  FileSystem& files_;
  int folderWaitMs_ = Host::folderWaitMs();
  std::vector<std::string> environment_;
  std::string output_;
  std::unique_ptr<Input> input_;
  std::unique_ptr<Output> sink_;
};

}  // namespace npc::testing
