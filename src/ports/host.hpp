// What a run needs of the world around it: its files, its environment, its
// standard streams and the terminal.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ports/keyboard.hpp"
#include "ports/screen.hpp"
#include "ports/streams.hpp"

namespace npc {

// Which side is the console is decided once, at start. Each half is one of
// its kinds, never none.
struct ConsoleSetup {
  // The console's keyboard, or standard input where it is not the console.
  using Keys = std::variant<std::reference_wrapper<Keyboard>, std::reference_wrapper<ByteSource>>;
  // Standard output where it is not the console, and the terminal's screen
  // where keys typed on the console are shown there (none where no keys are
  // typed, or where the terminal shows them itself).
  struct Redirected {
    ByteSink& sink;
    Screen* typedOn = nullptr;
  };
  // The terminal's screen; the lines of a terminal without cursor control,
  // output line by line; or redirected standard output.
  using Output = std::variant<std::reference_wrapper<Screen>, std::reference_wrapper<LineScreen>, Redirected>;

  Keys keys;
  Output output;
};

class FileSystem;

class Host {
 public:
  virtual ~Host() = default;
  virtual FileSystem& files() = 0;
  // How long a run waits for another run's hold of the record folder.
  virtual int folderWaitMs() const noexcept { return 5000; }
  // Entries of the form NAME=value, in the environment's order.
  virtual std::vector<std::string> environment() = 0;
  // Standard output before the console exists; throws RunEnd{endingSignal} when it fails.
  virtual void writeOutput(std::string_view bytes) = 0;
  // Finds out which streams are the console and opens the terminal if one
  // side needs it; may raise a start-up failure.
  virtual ConsoleSetup openConsole() = 0;
  // Sends what standard output still holds; throws RunEnd{endingSignal} when it fails.
  virtual void flush() = 0;
  // Gives back to the terminal what the run changed in it. Safe to call twice.
  virtual void restore() noexcept = 0;
  // The ending signal (SIGHUP, SIGTERM, SIGQUIT) that has come, 0 if none.
  // A failure after it is its consequence, not a fault of its own.
  virtual int endingSignal() noexcept = 0;
};

}  // namespace npc
