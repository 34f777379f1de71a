/*
 * Derives the raw settings once from the saved ones, then switches between the two; save() must
 * run before makeRaw().
 */
#include "platform/terminal_modes.hpp"

#include <unistd.h>

#include "base/errors.hpp"

namespace npc {

namespace {

termios rawSettings(termios t) {
  // With ICRNL off, Enter arrives as CR (13), not LF (10).
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

}  // namespace

void TerminalModes::save() {
  if (::tcgetattr(fd_, &saved_) != 0) raiseStartFailure("The terminal cannot be set up");
  rawModes_ = rawSettings(saved_);
}

void TerminalModes::makeRaw() {
  if (::tcsetattr(fd_, TCSANOW, &rawModes_) != 0) raiseStartFailure("The terminal cannot be set up");
  raw_ = true;
}

void TerminalModes::giveBack() noexcept {
  // A second call, or one before makeRaw(), changes nothing.
  if (raw_) ::tcsetattr(fd_, TCSANOW, &saved_);
  raw_ = false;
}

void TerminalModes::takeAgain() noexcept {
  if (raw_) ::tcsetattr(fd_, TCSANOW, &rawModes_);
}

// On failure tcgetpgrp gives -1, which matches no group, so the answer is false.
bool inForeground(int fd) { return ::tcgetpgrp(fd) == ::getpgrp(); }

}  // namespace npc
