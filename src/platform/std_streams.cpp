#include "platform/std_streams.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/robust.hpp"
#include "platform/signals.hpp"
#include "base/errors.hpp"

namespace npc {
namespace {

constexpr std::size_t sinkChunk = std::size_t{32} * 1024;

}  // namespace

void lostOutput() {
  const int sig = pendingEndSignal();
  throw RunEnd{EndCause::endingSignal, sig != 0 ? sig : SIGHUP};
}

bool fillClosedStandardDescriptors() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: fd itself, as those below it are open.
    const int opened = ::open("/dev/null", O_RDONLY);
    if (opened < 0) return false;
    if (opened != fd) {
      const bool moved = ::dup2(opened, fd) == fd;
      ::close(opened);
      if (!moved) return false;
    }
  }
  return true;
}

// A write that blocks (a pipe nobody reads, a terminal that stopped taking
// bytes) is interrupted by any signal, and after an ending signal by its
// timer too: then it gives up.
bool writeAll(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = robust([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      // Cut short by a signal: after an ending one the rest is not waited for.
      if (!bytes.empty() && pendingEndSignal() != 0) return false;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (waitFor(fd, POLLOUT, -1) == Wake::signal) return false;
    } else {
      return false;
    }
  }
  return true;
}

FdByteSink::~FdByteSink() {
  try {
    flushNow();
  } catch (const RunEnd&) {
    // The output is gone; the run has ended anyway.
  }
}

void FdByteSink::write(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= sinkChunk) flushNow();
}

void FdByteSink::flush() {
  if (!held_) flushNow();
}

void FdByteSink::flushNow() {
  if (buffer_.empty()) return;
  std::string pending;
  pending.swap(buffer_);
  if (!writeAll(fd_, pending)) lostOutput();
}

int FdByteSource::get() {
  for (;;) {
    if (int sig = pendingEndSignal()) throw RunEnd{EndCause::endingSignal, sig};
    if (takeUserBreak()) return userBreak;
    if (next_ < size_) return buffer_[next_++];
    if (ended_) return end;
    // Held output goes out before more input is taken from the system, so
    // a question is out before its answer can be waited for, and output that
    // went away ends the run before the answers are acted on.
    if (waitingFlush_) waitingFlush_->flushNow();
    // Only what is there is read: the wait is where a signal can end it.
    if (waitFor(fd_, POLLIN, -1, watchUserBreak) == Wake::signal) continue;
    // Not robust(): after EINTR the loop's top looks at the break first.
    const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n > 0) {
      size_ = static_cast<std::size_t>(n);
      next_ = 0;
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      // The end, or a read error on the input, which counts as its end: error 62 follows.
      ended_ = true;
    }
  }
}

std::unique_ptr<FdByteSink> standardOutput() { return std::make_unique<FdByteSink>(STDOUT_FILENO); }
std::unique_ptr<FdByteSource> standardInput() { return std::make_unique<FdByteSource>(STDIN_FILENO); }

}  // namespace npc
