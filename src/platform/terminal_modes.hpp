// The terminal's own settings (termios) on the keys' descriptor: saved at
// start, raw while the keys are read, given back at the end; apart from
// what is drawn on the screen.
#pragma once

#include <termios.h>

#include <optional>

namespace npc {

// Whether the run's process group is the foreground group of the terminal on fd.
bool inForeground(int fd);
// tcsetattr, again where a continue interrupted it; false where it failed.
bool setModes(int fd, const termios& modes) noexcept;
// tcsetattr only while the run is in the foreground: from the background the
// terminal is the shell's, and the call would stop the run (SIGTTOU).
bool setModesInForeground(int fd, const termios& modes) noexcept;

// The one rule after a continue, for every kind of terminal: the run takes
// the terminal again only once it is in the foreground; till then it stays
// quiet (no output, no modes, no reads) and awake, looking now and then,
// since a shell's fg of a job it saw continued sends no signal.
class ForegroundReturn {
 public:
  static constexpr int lookEveryMs = 200;

  explicit ForegroundReturn(int fd) : fd_(fd) {}
  // Takes a continue, and looks whether the run is in the foreground again.
  void look() noexcept;
  // Continued, and not in the foreground (as of the last look).
  bool away() const { return state_ == State::away; }
  // In the foreground again, and the terminal not yet taken.
  bool returned() const { return state_ == State::returned; }
  // Nothing to wait for or to take again.
  bool here() const { return state_ == State::here; }
  // The terminal is taken again.
  void taken() noexcept { state_ = State::here; }
  // Found in the background without a continue: waits as after one.
  void away(bool yes) noexcept {
    if (yes) state_ = State::away;
  }

 private:
  enum class State { here, away, returned };
  int fd_;
  State state_ = State::here;
};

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
  // The settings the terminal was found in, if the run is in the foreground;
  // raw no more.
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
