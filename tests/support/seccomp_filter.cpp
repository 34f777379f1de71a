/*
 * Turns a list of refusals into a seccomp program and returns a callable that loads it into the
 * process running it. Permanent refusals are answered by the kernel from the filter alone.
 * First-try refusals go through a notification listener to a forked supervisor, which keeps the
 * state between tries.
 */
#include "support/seccomp_filter.hpp"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace npc::testing {

namespace {

// Sizes the supervisor's fixed array; refusing() throws for a longer list, so the rule index stays
// in range.
constexpr std::size_t maxRefusals = 16;

// Answers every call handed over: the first try of each call refused, the
// next one let through. Ends with the run (its parent), and holds none of
// its streams, so that a reader of them sees their end with the run's.
[[noreturn]] void supervise(int listener, pid_t run, const std::vector<Refusal>& refusals) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The death signal covers only a parent that dies after prctl; one already gone shows as a
  // changed parent pid.
  if (::getppid() != run) ::_exit(0);
  for (int fd = 0; fd < listener; ++fd) ::close(fd);
  static_cast<void>(::syscall(SYS_close_range, listener + 1, ~0u, 0));
  bool raced[maxRefusals] = {};
  for (;;) {
    seccomp_notif request{};
    if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
      if (errno == EINTR) continue;
      ::_exit(0);
    }
    seccomp_notif_resp response{};
    response.id = request.id;
    response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    for (std::size_t i = 0; i < refusals.size(); ++i) {
      if (!refusals[i].firstTryOnly || refusals[i].call != request.data.nr) continue;
      // Flips per rule: the first matching call sets it and is refused, the second clears it and
      // continues, the third is refused again.
      raced[i] = !raced[i];
      if (raced[i]) {
        response.flags = 0;
        response.error = -refusals[i].error;
      }
      break;
    }
    static_cast<void>(::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response));
  }
}

}  // namespace

std::function<bool()> refusing(const std::vector<Refusal>& refusals) {
  if (refusals.size() > maxRefusals) throw std::invalid_argument("too many refusals");
  std::vector<sock_filter> filter;
  bool supervised = false;
  for (const Refusal& r : refusals) {
    filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    // A mismatch must land on the next rule: it skips just the return (1), or the argument load,
    // bit test and return (3).
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(r.call), 0,
                              static_cast<std::uint8_t>(r.arg < 0 ? 1 : 3)));
    if (r.arg >= 0) {
      // Arguments are 64-bit slots, so argument 1 is read at 16 + 8 = 24, its low half on a
      // little-endian machine.
      const auto low = static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * static_cast<unsigned>(r.arg));
      filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low));
      filter.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, r.bits, 0, 1));
    }
    const std::uint32_t answer = r.firstTryOnly
                                     ? SECCOMP_RET_USER_NOTIF
                                     : SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(r.error) & SECCOMP_RET_DATA);
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, answer));
    supervised = supervised || r.firstTryOnly;
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return [filter, supervised, refusals]() mutable {
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    // Without this the kernel denies an unprivileged process a filter.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    if (!supervised) return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
    const int listener =
        static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
    if (listener < 0) return false;
    // Taken before the fork, so the supervisor can compare it with its parent's pid.
    const pid_t run = ::getpid();
    const pid_t supervisor = ::fork();
    if (supervisor == 0) supervise(listener, run, refusals);
    ::close(listener);
    return supervisor > 0;
  };
}

}  // namespace npc::testing
