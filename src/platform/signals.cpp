#include "platform/signals.hpp"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

namespace npc {
namespace {

// What the handlers reach: flags, the timer, and the saved terminal state.
volatile std::sig_atomic_t userBreakFlag = 0;
volatile std::sig_atomic_t endSignal = 0;
volatile std::sig_atomic_t continuedFlag = 0;
// Counts every SIGCONT: the stop handler tells by it that it was continued.
volatile std::sig_atomic_t continues = 0;
volatile std::sig_atomic_t resizedFlag = 0;
volatile std::sig_atomic_t terminalArmed = 0;
// The run has set the terminal up since it was last given back.
volatile std::sig_atomic_t terminalTakenFlag = 0;
volatile std::sig_atomic_t kickReady = 0;
// SIGALRM was ignored when the run began: one from anybody else stays so.
volatile std::sig_atomic_t alarmIgnored = 0;
timer_t kickTimer{};

// The timer's signal. One sent by anybody else is an ending signal of the
// other kind (terminal restored, default action).
constexpr int kickSignal = SIGALRM;
constexpr long kickPeriodNs = 20'000'000;

struct SavedTerminal {
  int settingsFd = -1;
  int outputFd = -1;
  termios saved{};
  char bytes[256] = {};
  std::size_t size = 0;
};
SavedTerminal savedTerminal;

// Async-signal-safe. A blocking call started after this returns EINTR
// within a period, and so does one already under way.
void startKicking(bool repeat) {
  if (!kickReady) return;
  itimerspec timing{};
  timing.it_value.tv_nsec = kickPeriodNs;
  if (repeat) timing.it_interval.tv_nsec = kickPeriodNs;
  timer_settime(kickTimer, 0, &timing, nullptr);
}

// Async-signal-safe: tcsetattr and write only. A terminal that does not
// take the bytes is not waited for: the settings matter more. Only what the
// run took, and only from the foreground: there the terminal is the shell's,
// and a tcsetattr would stop the run with SIGTTOU inside the handler.
// SIGTTOU stays unblocked, so a racing call cannot overwrite the shell's modes.
void giveTerminalBack() {
  if (!terminalArmed || !terminalTakenFlag) return;
  const SavedTerminal& t = savedTerminal;
  if (!ownsTerminal(t.settingsFd)) return;
  if (t.size > 0) {
    if (!endSignal) startKicking(false);
    std::size_t done = 0;
    while (done < t.size) {
      ssize_t n = ::write(t.outputFd, t.bytes + done, t.size - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  // A failure is left as it is (terminal_modes.hpp); no retry in a handler.
  ::tcsetattr(t.settingsFd, TCSANOW, &t.saved);
  terminalTakenFlag = 0;
}

void onUserBreak(int) { userBreakFlag = 1; }

void onEnd(int sig) {
  if (endSignal != 0) return;
  endSignal = sig;
  const int savedErrno = errno;
  startKicking(true);
  errno = savedErrno;
}

void onResize(int) { resizedFlag = 1; }

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;  // never SA_RESTART: a blocking call must wake up
  sigaction(sig, &sa, nullptr);
}

// An ending signal that the run's parent ignored (nohup, a shell's
// background job) stays ignored: one call, and a second only to put SIG_IGN
// back. The signals are blocked meanwhile, so none is handled in between.
// True where it was ignored.
bool installUnlessIgnored(int sig, const struct sigaction& sa) {
  struct sigaction old {};
  if (sigaction(sig, &sa, &old) != 0 || old.sa_handler != SIG_IGN) return false;
  install(sig, SIG_IGN, 0);
  return true;
}

bool installUnlessIgnored(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  return installUnlessIgnored(sig, sa);
}

void onStop(int sig) {
  const int savedErrno = errno;
  const std::sig_atomic_t continuedBefore = continues;
  giveTerminalBack();
  // The stop is made pending while the handler still blocks it: a SIGCONT
  // from then on drops it in the kernel. One that came before (the give-back
  // met SIGTTOU, and then bg or fg) is seen by its count, and the stop is
  // dropped here. So a continue is never followed by a stop it should end.
  install(sig, SIG_DFL, 0);
  raise(sig);
  if (continues != continuedBefore) install(sig, SIG_IGN, 0);
  // The mask of before the handler comes back as it returns.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, sig);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until SIGCONT
  install(sig, onStop, 0);
  errno = savedErrno;
}

void onContinue(int) {
  continuedFlag = 1;
  continues = continues + 1;
}

// The terminal first, then what the signal would have done anyway (a core
// dump included): at once, or, where the handler blocks its own signal, as
// the handler returns.
void dieOf(int sig) {
  giveTerminalBack();
  install(sig, SIG_DFL, 0);
  raise(sig);
}

void onCrash(int sig) { dieOf(sig); }

void onOther(int sig, siginfo_t* info, void*) {
  if (sig == kickSignal && info && info->si_code == SI_TIMER) return;  // the kick: its only work is EINTR
  if (sig == kickSignal && alarmIgnored) return;
  dieOf(sig);
}

// The flags a wait looks at, blocked while it looks.
sigset_t watchedSignals() {
  sigset_t s;
  sigemptyset(&s);
  for (int sig : {SIGHUP, SIGTERM, SIGQUIT, SIGINT, SIGWINCH, SIGCONT}) sigaddset(&s, sig);
  return s;
}

bool flagged(unsigned watch) {
  return endSignal != 0 || ((watch & watchUserBreak) && userBreakFlag) || ((watch & watchResize) && resizedFlag) ||
         ((watch & watchContinue) && continuedFlag);
}

timespec now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

long long nanos(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec; }

// The terminal restored, then the default action. The kick's signal needs
// its handler in every run; where it was ignored, only the kicks pass it.
void installOther(int sig) {
  struct sigaction sa {};
  sa.sa_sigaction = onOther;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO;
  if (sig != kickSignal) {
    installUnlessIgnored(sig, sa);
    return;
  }
  struct sigaction old {};
  sigaction(sig, &sa, &old);
  alarmIgnored = old.sa_handler == SIG_IGN;
}

// Blocks every signal for the life of the object.
class AllBlocked {
 public:
  AllBlocked() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old_);
  }
  ~AllBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  AllBlocked(const AllBlocked&) = delete;
  AllBlocked& operator=(const AllBlocked&) = delete;

 private:
  sigset_t old_;
};

}  // namespace

void installSignalHandlers() {
  AllBlocked blocked;
  installUnlessIgnored(SIGINT, onUserBreak);
  for (int sig : {SIGHUP, SIGTERM, SIGQUIT}) installUnlessIgnored(sig, onEnd);
  for (int sig : {SIGPIPE, SIGXFSZ}) install(sig, SIG_IGN, 0);
  installOther(kickSignal);
  if (!kickReady) {
    sigevent ev{};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = kickSignal;
    if (timer_create(CLOCK_MONOTONIC, &ev, &kickTimer) == 0) kickReady = 1;
  }
}

void installTerminalSignalHandlers() {
  AllBlocked blocked;
  install(SIGWINCH, onResize, 0);
  install(SIGCONT, onContinue, 0);
  install(SIGTSTP, onStop, 0);
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) install(sig, onCrash, SA_RESETHAND | SA_NODEFER);
  // Every other signal whose default action ends the process.
  for (int sig : {SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR, SIGSYS, SIGTRAP, SIGIO, SIGSTKFLT})
    installOther(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) installOther(sig);
}

int pendingEndSignal() noexcept { return endSignal; }

// Async-signal-safe. A terminal that is not the run's controlling one has no
// foreground to wait for.
bool ownsTerminal(int fd) noexcept {
  const int savedErrno = errno;
  const pid_t group = ::tcgetpgrp(fd);
  const bool owns = group == ::getpgrp() || (group < 0 && errno == ENOTTY);
  errno = savedErrno;
  return owns;
}

bool takeUserBreak() noexcept {
  if (!userBreakFlag) return false;
  userBreakFlag = 0;
  return true;
}

bool takeContinued() noexcept {
  if (!continuedFlag) return false;
  continuedFlag = 0;
  return true;
}

bool takeResized() noexcept {
  if (!resizedFlag) return false;
  resizedFlag = 0;
  return true;
}

Wake waitFor(int fd, short events, int timeoutMs, unsigned watch) noexcept {
  const sigset_t watched = watchedSignals();
  sigset_t old;
  sigprocmask(SIG_BLOCK, &watched, &old);
  sigset_t during = old;
  for (int sig : {SIGHUP, SIGTERM, SIGQUIT, SIGINT, SIGWINCH, SIGCONT}) sigdelset(&during, sig);
  const long long deadline = timeoutMs < 0 ? 0 : nanos(now()) + static_cast<long long>(timeoutMs) * 1'000'000LL;

  Wake wake = Wake::timeout;
  for (;;) {
    // The signals are blocked here: one that comes now stays pending until
    // ppoll unblocks them, and then ends the poll at once.
    if (flagged(watch)) {
      wake = Wake::signal;
      break;
    }
    timespec left{};
    timespec* limit = nullptr;
    if (timeoutMs >= 0) {
      const long long rest = std::max(0LL, deadline - nanos(now()));
      left.tv_sec = static_cast<time_t>(rest / 1'000'000'000LL);
      left.tv_nsec = static_cast<long>(rest % 1'000'000'000LL);
      limit = &left;
    }
    pollfd p{fd, events, 0};
    const int r = ::ppoll(&p, 1, limit, &during);
    if (r > 0) {
      wake = Wake::ready;
      break;
    }
    if (r == 0) {
      wake = Wake::timeout;
      break;
    }
    if (errno != EINTR) {
      wake = Wake::ready;  // the caller's own call will meet the trouble
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return wake;
}

void armTerminalRestore(const TerminalRestore& restore) noexcept {
  terminalArmed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  SavedTerminal& t = savedTerminal;
  t.settingsFd = restore.settingsFd;
  t.outputFd = restore.outputFd;
  t.saved = restore.saved;
  t.size = std::min(restore.bytes.size(), sizeof t.bytes);
  if (t.size > 0) std::memcpy(t.bytes, restore.bytes.data(), t.size);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  terminalArmed = 1;
}

void disarmTerminalRestore() noexcept { terminalArmed = 0; }

void terminalTaken() noexcept { terminalTakenFlag = 1; }

}  // namespace npc
