// The real host: the current directory, the process environment, the
// standard streams and the terminal.
#pragma once

#include <memory>

#include "platform/posix_file_system.hpp"
#include "run/program.hpp"

namespace npc {

class Terminal;
class FdByteSink;
class FdByteSource;
class LineTerminal;

class ProcessHost final : public Host {
 public:
  ProcessHost();
  ~ProcessHost() override;

  FileSystem& files() override { return files_; }
  std::vector<std::string> environment() override;
  void writeOutput(std::string_view bytes) override;
  ConsoleSetup openConsole() override;
  void flush() override;
  void restore() noexcept override;
  int endingSignal() noexcept override;

 private:
  PosixFileSystem files_;
  std::unique_ptr<FdByteSource> input_;
  std::unique_ptr<FdByteSink> output_;
  std::unique_ptr<Terminal> terminal_;
  std::unique_ptr<LineTerminal> lines_;
};

}  // namespace npc
