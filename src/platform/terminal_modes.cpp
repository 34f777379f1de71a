/*
 * Switches a terminal between its saved settings and the run's, and tracks when a continued run
 * owns it again. Saving comes first, because the run's settings and those armed for a signal both
 * derive from that copy. Taking sets a wanted flag and giving back clears it, so a later retake
 * does nothing once the terminal was given back.
 */
#include "platform/terminal_modes.hpp"

#include <unistd.h>

#include "base/errors.hpp"
#include "platform/robust.hpp"
#include "platform/signals.hpp"

namespace npc {

namespace {

termios runSettings(termios t, TerminalModes::Keys keys) {
  if (keys == TerminalModes::Keys::raw) {
    // Without ISIG, Ctrl-C arrives as byte 3 instead of raising SIGINT; without ICRNL, Enter stays
    // 13.
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  } else {
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  }
  // Each byte as it comes.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

}  // namespace

bool inForeground(int fd) { return ownsTerminal(fd); }

// A run started in the background is stopped by SIGTTOU here, and the
// continue that brings it to the foreground interrupts the call.
bool setModes(int fd, const termios& modes) noexcept {
  return robust([&] { return ::tcsetattr(fd, TCSANOW, &modes); }) == 0;
}

bool setModesInForeground(int fd, const termios& modes) noexcept {
  return inForeground(fd) && ::tcsetattr(fd, TCSANOW, &modes) == 0;
}

bool TerminalModes::trySave() noexcept {
  if (::tcgetattr(fd_, &saved_) != 0) return false;
  run_ = runSettings(saved_, keys_);
  return true;
}

void TerminalModes::save() {
  if (!trySave()) raiseStartFailure("The terminal cannot be set up");
}

void TerminalModes::take() {
  if (!setModes(fd_, run_)) raiseStartFailure("The terminal cannot be set up");
  wanted_ = true;
}

bool TerminalModes::takeInForeground() noexcept {
  // Set even if the switch fails, so takeAgain can apply the settings later.
  wanted_ = true;
  return setModesInForeground(fd_, run_);
}

void TerminalModes::takeAgain() noexcept {
  if (wanted_) setModesInForeground(fd_, run_);
}

void TerminalModes::giveBack() noexcept {
  if (wanted_) setModesInForeground(fd_, saved_);
  wanted_ = false;
}

void TerminalModes::arm(int outputFd, std::string_view bytes) noexcept {
  armTerminalRestore({fd_, outputFd, saved_, bytes});
}

void TerminalModes::end() noexcept {
  // Before disarming, so a signal in between still finds the restore armed.
  giveBack();
  disarmTerminalRestore();
}

void ForegroundReturn::look() noexcept {
  // A continue in the foreground goes through away to returned within one call.
  if (takeContinued()) state_ = State::away;
  if (state_ == State::away && inForeground(fd_)) state_ = State::returned;
}

}  // namespace npc
