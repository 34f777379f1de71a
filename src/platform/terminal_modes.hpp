// The terminal's own settings (termios) on the keys' descriptor: saved when
// the keys are taken, changed while they are read, given back at the end,
// and armed for the signal handlers meanwhile; apart from what is drawn on
// the screen.
//
// A failed tcsetattr: where the terminal is taken at start, it cannot be
// driven (a start-up failure); everywhere else it is left as it is: the
// terminal hung up, or belongs to another process group now, and the run's
// next read or write of it meets that. No call retries beyond EINTR.
#pragma once

#include <termios.h>

#include <string_view>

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
  void foundAway() noexcept { state_ = State::away; }

 private:
  enum class State { here, away, returned };
  int fd_;
  State state_ = State::here;
};

class TerminalModes {
 public:
  // What the run's settings change from the ones found.
  enum class Keys {
    raw,     // no echo, no line editing, no signal keys, no flow control
    oneKey,  // no echo, no line editing: one key at a time, its signals the terminal's
  };

  TerminalModes(int fd, Keys keys) : fd_(fd), keys_(keys) {}

  // Keeps the settings the terminal is in now, and makes the run's from
  // them; false where the descriptor has none.
  bool trySave() noexcept;
  // The same; raises a start-up failure where the descriptor has none.
  void save();
  // The run's settings; raises a start-up failure where the terminal
  // refuses. TCSANOW: keys typed ahead stay in the queue.
  void take();
  // The run's settings where the run is in the foreground; false where not
  // set now. They are wanted all the same: takeAgain() sets them later.
  bool takeInForeground() noexcept;
  // After a stop, whose handler gave the settings back: the run's again if
  // they were wanted.
  void takeAgain() noexcept;
  // The settings found, if the run is in the foreground; the run's no more.
  void giveBack() noexcept;

  // What a signal handler gives back: the settings found, and bytes written
  // to outputFd (at most 255 are kept).
  void arm(int outputFd, std::string_view bytes) noexcept;
  // The settings given back, and the handlers no more armed.
  void end() noexcept;

  bool inForeground() const { return npc::inForeground(fd_); }

 private:
  int fd_;
  Keys keys_;
  termios saved_{};
  termios run_{};
  bool wanted_ = false;
};

}  // namespace npc
