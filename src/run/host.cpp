#include "run/host.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "platform/signals.hpp"
#include "platform/std_streams.hpp"
#include "platform/line_terminal.hpp"
#include "platform/terminal.hpp"

extern char** environ;

namespace npc {

ProcessHost::ProcessHost() : files_(".") {}

ProcessHost::~ProcessHost() { restore(); }

std::vector<std::string> ProcessHost::environment() {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  return entries;
}

void ProcessHost::writeOutput(std::string_view bytes) {
  if (!writeAll(STDOUT_FILENO, bytes)) lostOutput();
}

ConsoleSetup ProcessHost::openConsole() {
  const bool inputIsConsole = isatty(STDIN_FILENO) == 1;
  const bool outputIsConsole = isatty(STDOUT_FILENO) == 1;
  ConsoleSetup setup;
  if (!inputIsConsole) {
    input_ = standardInput();
    setup.input = input_.get();
  }
  if (!outputIsConsole) {
    output_ = standardOutput();
    setup.output = output_.get();
  }
  if (input_ && output_) {
    output_->holdUntilWait();
    input_->flushBeforeWaiting(*output_);
  }
  if (inputIsConsole || outputIsConsole) {
    const char* termValue = std::getenv("TERM");
    const std::string term = termValue ? termValue : "";
    if (!drawsScreen(term)) {
      // Line by line, on the streams that are the terminal.
      lines_ = std::make_unique<LineTerminal>(inputIsConsole ? STDIN_FILENO : -1, outputIsConsole ? STDOUT_FILENO : -1,
                                              localeIsUtf8());
      if (outputIsConsole) setup.lines = lines_.get();
      if (inputIsConsole) setup.keyboard = lines_.get();
      return setup;
    }
    terminal_ = openTerminal(ConsoleSides{inputIsConsole, outputIsConsole}, term);
    setup.screen = terminal_.get();
    if (inputIsConsole) setup.keyboard = terminal_.get();
  }
  return setup;
}

void ProcessHost::flush() {
  if (output_) output_->flushNow();
}

void ProcessHost::restore() noexcept {
  if (terminal_) terminal_->restore();
  if (lines_) lines_->restore();
}

int ProcessHost::endingSignal() noexcept { return pendingEndSignal(); }

}  // namespace npc
