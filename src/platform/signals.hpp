// The signals of a run. Handlers only set flags (and, where the process is
// about to stop or die, give the terminal back its settings); the key loop
// and the streams look at the flags.
//
//   SIGINT                  the break: kept until a key read takes it
//   SIGHUP SIGTERM SIGQUIT  end the run (the first one is kept)
//   SIGTSTP                 terminal restored, stop; on continuing raw mode
//                           again and a flag for the rest of the set-up
//   SIGSEGV SIGABRT SIGBUS SIGFPE SIGILL
//                           terminal restored, then the default action
//   SIGPIPE SIGXFSZ         ignored: the failed write reports it
//   SIGWINCH                left alone: the size is kept for the whole run
#pragma once

#include <termios.h>

#include <optional>
#include <string_view>

namespace npc {

// Called once by the run's top.
void installSignalHandlers();

// The ending signal that arrived, 0 if none.
int pendingEndSignal() noexcept;
// Takes a pending break.
bool takeBreak() noexcept;
// The process was stopped and has gone on: the terminal needs its set-up again.
bool takeContinued() noexcept;
void clearPendingSignals() noexcept;

// What a handler gives back to the terminal: the settings found at start,
// written to settingsFd, and bytes (cursor, keypad, scroll region) written to
// outputFd. raw is put back after a stop, if the run uses raw mode.
struct TerminalRestore {
  int settingsFd = -1;
  int outputFd = -1;
  termios saved{};
  std::optional<termios> raw;
  std::string_view bytes;  // copied; at most 255 bytes are kept
};
void armTerminalRestore(const TerminalRestore& restore) noexcept;
void disarmTerminalRestore() noexcept;

}  // namespace npc
