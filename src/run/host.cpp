/*
 * Connects the run to the process's descriptors, environment and working directory. openConsole
 * tests standard input and output separately, so one can be redirected while the other stays a
 * terminal, and keeps what it opens in members. writeOutput goes straight to the descriptor and so
 * works before openConsole; flush and restore skip whatever was not opened.
 */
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
  // environ itself may be null, for instance after clearenv, which gives an empty list.
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  return entries;
}

void ProcessHost::writeOutput(std::string_view bytes) {
  if (!writeAll(STDOUT_FILENO, bytes)) lostOutput();
}

// The result refers to objects this host owns, so the host must outlive the console built from it.
ConsoleSetup ProcessHost::openConsole() {
  const bool inputIsConsole = isatty(STDIN_FILENO) == 1;
  const bool outputIsConsole = isatty(STDOUT_FILENO) == 1;
  if (!inputIsConsole) input_ = standardInput();
  if (!outputIsConsole) output_ = standardOutput();
  if (input_ && output_) {
    output_->holdUntilWait();
    input_->flushBeforeWaiting(*output_);
  }
  if (inputIsConsole || outputIsConsole) {
    const char* termValue = std::getenv("TERM");
    const std::string term = termValue ? termValue : "";
    if (drawsScreen(term))
      terminal_ = openTerminal(ConsoleSides{inputIsConsole, outputIsConsole}, term);
    else  // line by line, on the streams that are the terminal
      lines_ = std::make_unique<LineTerminal>(inputIsConsole ? STDIN_FILENO : -1, outputIsConsole ? STDOUT_FILENO : -1,
                                              localeIsUtf8());
  }
  // Where a stream is the console, terminal_ or lines_ was opened above.
  const ConsoleSetup::Keys keys = input_      ? ConsoleSetup::Keys(std::ref<ByteSource>(*input_))
                                  : terminal_ ? ConsoleSetup::Keys(std::ref<Keyboard>(*terminal_))
                                              : ConsoleSetup::Keys(std::ref<Keyboard>(*lines_));
  // Redirected output wins even when a terminal was opened for the keys; the terminal pointer is
  // null if none was.
  if (output_) return {keys, ConsoleSetup::Redirected{*output_, terminal_.get()}};
  if (terminal_) return {keys, std::ref<Screen>(*terminal_)};
  return {keys, std::ref<LineScreen>(*lines_)};
}

void ProcessHost::flush() {
  if (output_) output_->flushNow();
}

// Runs at the end of runProgram and again from the destructor, which also covers an exception.
void ProcessHost::restore() noexcept {
  if (terminal_) terminal_->restore();
  if (lines_) lines_->restore();
}

int ProcessHost::endingSignal() noexcept { return pendingEndSignal(); }

}  // namespace npc
