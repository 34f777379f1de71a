// The terminal's own settings (termios) on the keys' descriptor: saved at
// start, raw while the keys are read, given back at the end; apart from
// what is drawn on the screen.
#pragma once

#include <termios.h>

#include <optional>

namespace npc {

// Whether the run's process group is the foreground group of the terminal on fd.
bool inForeground(int fd);

class TerminalModes {
 public:
  explicit TerminalModes(int fd) : fd_(fd) {}

  // Keeps the settings the terminal was found in, and makes the raw ones
  // from them; raises a start-up failure where the descriptor has none.
  void save();
  // No echo, no line editing, no signal keys, no flow control; raises a
  // start-up failure where the terminal refuses. TCSANOW: keys typed ahead
  // stay in the queue.
  void makeRaw();
  // The settings the terminal was found in; raw no more.
  void giveBack() noexcept;
  // After a stop, whose handler gave the settings back: raw again if they were.
  void takeAgain() noexcept;

  const termios& saved() const { return saved_; }
  // The raw settings while they are in force.
  std::optional<termios> rawNow() const { return raw_ ? std::optional<termios>(rawModes_) : std::nullopt; }

  bool inForeground() const { return npc::inForeground(fd_); }

 private:
  int fd_;
  termios saved_{};
  termios rawModes_{};
  bool raw_ = false;
};

}  // namespace npc
