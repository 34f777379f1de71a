// One run of the program, from its preparation to its exit status, on a
// host that supplies the files, the environment and the console.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/console.hpp"

namespace npc {

class FileSystem;

class Host {
 public:
  virtual ~Host() = default;
  virtual FileSystem& files() = 0;
  // Entries of the form NAME=value, in the environment's order.
  virtual std::vector<std::string> environment() = 0;
  // Standard output before the console exists; throws RunEnd{hangup} when it fails.
  virtual void writeOutput(std::string_view bytes) = 0;
  // Finds out which streams are the console and opens the terminal if one
  // side needs it; may raise a start-up failure.
  virtual ConsoleSetup openConsole() = 0;
  // Sends what standard output still holds; throws RunEnd{hangup} when it fails.
  virtual void flush() = 0;
  // Gives back to the terminal what the run changed in it. Safe to call twice.
  virtual void restore() noexcept = 0;
  // The ending signal (SIGHUP, SIGTERM, SIGQUIT) that has come, 0 if none.
  // A failure after it is its consequence, not a fault of its own.
  virtual int endingSignal() noexcept = 0;
};

// Exit statuses. A fatal error is never reported as success.
inline constexpr int exitNormal = 0;
inline constexpr int exitFatal = 1;
inline constexpr int exitBreak = 130;

// The preparation's one possible output: the value of an entry NO87=, after
// its leading blanks, followed by CR LF, if it is not empty.
std::string prepareRun(const std::vector<std::string>& environment);

// The fatal report, byte for byte.
std::string fatalReport(const RunTimeError& error);

int runProgram(Host& host);

}  // namespace npc
