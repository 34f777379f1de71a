#include "platform/signals.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace npc {
namespace {

// What the handlers reach: flags, and the saved terminal state.
volatile std::sig_atomic_t breakFlag = 0;
volatile std::sig_atomic_t endSignal = 0;
volatile std::sig_atomic_t continuedFlag = 0;
volatile std::sig_atomic_t terminalArmed = 0;

struct SavedTerminal {
  int settingsFd = -1;
  int outputFd = -1;
  termios saved{};
  termios raw{};
  bool hasRaw = false;
  char bytes[256] = {};
  std::size_t size = 0;
};
SavedTerminal savedTerminal;

// Async-signal-safe: tcsetattr and write only.
void giveTerminalBack() {
  if (!terminalArmed) return;
  const SavedTerminal& t = savedTerminal;
  if (t.size > 0) {
    std::size_t done = 0;
    while (done < t.size) {
      ssize_t n = ::write(t.outputFd, t.bytes + done, t.size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  ::tcsetattr(t.settingsFd, TCSANOW, &t.saved);
}

void onBreak(int) { breakFlag = 1; }

void onEnd(int sig) {
  if (endSignal == 0) endSignal = sig;
}

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;  // never SA_RESTART: a blocking read must wake up
  sigaction(sig, &sa, nullptr);
}

void onStop(int sig) {
  const int savedErrno = errno;
  giveTerminalBack();
  install(sig, SIG_DFL, 0);
  sigset_t stop, old;
  sigemptyset(&stop);
  sigaddset(&stop, sig);
  sigprocmask(SIG_UNBLOCK, &stop, &old);
  raise(sig);  // stops here until SIGCONT
  sigprocmask(SIG_SETMASK, &old, nullptr);
  install(sig, onStop, 0);
  if (terminalArmed && savedTerminal.hasRaw) ::tcsetattr(savedTerminal.settingsFd, TCSANOW, &savedTerminal.raw);
  continuedFlag = 1;
  errno = savedErrno;
}

void onCrash(int sig) {
  giveTerminalBack();
  raise(sig);  // SA_RESETHAND: the default action now
}

}  // namespace

void installSignalHandlers() {
  install(SIGINT, onBreak, 0);
  for (int sig : {SIGHUP, SIGTERM, SIGQUIT}) install(sig, onEnd, 0);
  install(SIGTSTP, onStop, 0);
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) install(sig, onCrash, SA_RESETHAND | SA_NODEFER);
  for (int sig : {SIGPIPE, SIGXFSZ}) install(sig, SIG_IGN, 0);
}

int pendingEndSignal() noexcept { return endSignal; }

bool takeBreak() noexcept {
  if (!breakFlag) return false;
  breakFlag = 0;
  return true;
}

bool takeContinued() noexcept {
  if (!continuedFlag) return false;
  continuedFlag = 0;
  return true;
}

void clearPendingSignals() noexcept {
  breakFlag = 0;
  endSignal = 0;
  continuedFlag = 0;
}

void armTerminalRestore(const TerminalRestore& restore) noexcept {
  terminalArmed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  SavedTerminal& t = savedTerminal;
  t.settingsFd = restore.settingsFd;
  t.outputFd = restore.outputFd;
  t.saved = restore.saved;
  t.hasRaw = restore.raw.has_value();
  if (restore.raw) t.raw = *restore.raw;
  t.size = std::min(restore.bytes.size(), sizeof t.bytes - 1);
  std::memcpy(t.bytes, restore.bytes.data(), t.size);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  terminalArmed = 1;
}

void disarmTerminalRestore() noexcept { terminalArmed = 0; }

}  // namespace npc
