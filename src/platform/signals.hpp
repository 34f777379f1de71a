// The signals of a run. Handlers only set flags (and, where the process is
// about to stop or die, give the terminal back its settings); every wait of
// the program is a waitFor(), which sleeps with the signals unmasked in the
// wait itself, so a signal can never slip in between a look at the flags
// and the block.
//
// Every run:
//   SIGINT                  the break: kept until a key read takes it
//   SIGHUP SIGTERM SIGQUIT  end the run (the first one is kept); from then
//                           on a timer interrupts every blocking call every
//                           20 ms, so none can hold the end up
//   SIGALRM                 the timer's; from anybody else as below
//   SIGPIPE SIGXFSZ         ignored: the failed write reports it
// An ending signal that was ignored when the run began stays ignored.
// A run with a terminal, besides:
//   SIGWINCH                a flag: the window has a new size
//   SIGTSTP                 terminal restored (if the run took it since it
//                           was last given back, and is in the foreground),
//                           stop; a SIGCONT during the give-back ends the stop
//   SIGCONT                 a flag: the terminal is taken again, and the
//                           screen drawn anew, once the run is in the foreground
//   SIGSEGV SIGABRT SIGBUS SIGFPE SIGILL, and every other signal whose
//   default action ends the process (SIGUSR1, SIGXCPU, SIGRTMIN+n ...)
//                           terminal restored, then the default action
#pragma once

#include <termios.h>

#include <string_view>

namespace npc {

// Called once by the run's top.
void installSignalHandlers();
// Called when a terminal is opened.
void installTerminalSignalHandlers();

// Whether the run may set the terminal on fd: it is in its foreground, or it
// is not the run's controlling terminal at all.
bool ownsTerminal(int fd) noexcept;

// The ending signal that arrived, 0 if none.
int pendingEndSignal() noexcept;
// Takes a pending break.
bool takeUserBreak() noexcept;
// The process was continued after a stop: the terminal needs its set-up again.
bool takeContinued() noexcept;
// Takes a pending change of the window's size.
bool takeResized() noexcept;

// What a wait looks out for besides its descriptor. An ending signal always
// ends a wait.
enum WatchFlags : unsigned {
  watchEnd = 0,
  watchUserBreak = 1,
  watchResize = 2,
  watchContinue = 4,
};

enum class Wake {
  ready,    // the descriptor has one of the events (or an error or hang-up)
  timeout,  // the time ran out
  signal,   // a watched flag is set
};

// Waits until fd has one of events, timeoutMs has passed (negative: no
// limit), or a watched flag is set. fd -1 only sleeps.
Wake waitFor(int fd, short events, int timeoutMs, unsigned watch = watchEnd) noexcept;

// What a handler gives back to the terminal before a stop or a death: the
// settings found, written to settingsFd, and bytes (cursor, keypad, scroll
// region) written to outputFd. After a stop the run sets its own modes again
// itself, once it is in the foreground (TerminalModes::takeAgain).
struct TerminalRestore {
  int settingsFd = -1;
  int outputFd = -1;
  termios saved{};
  std::string_view bytes;  // copied; at most 255 bytes are kept
};
void armTerminalRestore(const TerminalRestore& restore) noexcept;
void disarmTerminalRestore() noexcept;
// The run has just set the terminal up (its modes, keypad, cursor): the next
// stop gives it back.
void terminalTaken() noexcept;

}  // namespace npc
