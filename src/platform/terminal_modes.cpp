#include "platform/terminal_modes.hpp"

#include <unistd.h>

#include <cerrno>

#include "base/errors.hpp"
#include "platform/signals.hpp"

namespace npc {

namespace {

termios rawSettings(termios t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

}  // namespace

bool inForeground(int fd) { return ownsTerminal(fd); }

// A run started in the background is stopped by SIGTTOU here, and the
// continue that brings it to the foreground interrupts the call.
bool setModes(int fd, const termios& modes) noexcept {
  for (;;) {
    if (::tcsetattr(fd, TCSANOW, &modes) == 0) return true;
    if (errno != EINTR || pendingEndSignal() != 0) return false;
  }
}

bool setModesInForeground(int fd, const termios& modes) noexcept {
  return inForeground(fd) && ::tcsetattr(fd, TCSANOW, &modes) == 0;
}

void TerminalModes::save() {
  if (::tcgetattr(fd_, &saved_) != 0) raiseStartFailure("The terminal cannot be set up");
  rawModes_ = rawSettings(saved_);
}

void TerminalModes::makeRaw() {
  if (!setModes(fd_, rawModes_)) raiseStartFailure("The terminal cannot be set up");
  raw_ = true;
}

void TerminalModes::giveBack() noexcept {
  if (raw_) setModesInForeground(fd_, saved_);
  raw_ = false;
}

void TerminalModes::takeAgain() noexcept {
  if (raw_) setModesInForeground(fd_, rawModes_);
}

void ForegroundReturn::look() noexcept {
  if (takeContinued()) state_ = State::away;
  if (state_ == State::away && inForeground(fd_)) state_ = State::returned;
}

}  // namespace npc
