// A terminal without cursor control (TERM=dumb, an editor's shell buffer):
// output goes out as a stream, and answers are read as the terminal's own
// line editing gives them, in the modes the terminal was found in. Its keys
// (Ctrl-C, Ctrl-Z, Ctrl-\) are the terminal's signals.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_ends.hpp"
#include "ports/keyboard.hpp"
#include "ports/screen.hpp"
#include "platform/keys.hpp"
#include "platform/terminal_modes.hpp"

namespace npc {

class LineTerminal final : public LineScreen, public Keyboard {
 public:
  // A side that is -1 is not used.
  LineTerminal(int keyFd, int screenFd, bool utf8);
  ~LineTerminal() override;
  LineTerminal(const LineTerminal&) = delete;
  LineTerminal& operator=(const LineTerminal&) = delete;

  void show(std::string_view characters) override;
  void lineEnd() override;
  void bell() override { out_ += '\a'; }
  void raw(std::string_view bytes) override;
  void flush() override;

  // The keys of each line read; its end is Enter.
  Key next() override;
  // With the line editing and echo off for the whole wait.
  Key keyPress(std::chrono::milliseconds pause) override;
  void discardTypeAhead() override;
  void pauseFor(std::chrono::milliseconds length) override;

  void restore() noexcept;

 private:
  void readLine();

  int keyFd_;
  int screenFd_;
  bool utf8_;
  KeyDecoder decoder_;
  std::vector<Key> keys_;  // decoded, not yet taken
  LineEnds lineEnds_;
  std::string out_;
  std::string lastLine_;  // what was shown since the last line end: the question, after a stop
  TerminalModes oneKey_;  // the key wait's modes
  bool waiting_ = false;  // a key wait is under way, in its one-key modes
  ForegroundReturn resume_;
};

}  // namespace npc
