// The dialogue: the only way the editor talks to the user.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "base/text_storage.hpp"
#include "console/sides.hpp"
#include "ports/host.hpp"

namespace npc {

// A further rule for a text answer's value: false refuses it like any unfit
// answer ("Redo from start").
using TextFits = std::function<bool(std::string_view value)>;

// The dialogue of one run: its two sides and the storage of its texts.
// The editor sees it as an opaque handle.
class Console {
 public:
  Console(ConsoleSetup setup, TextStorage& texts);

  KeySide& keys() { return *keys_; }
  OutputSide& out() { return *out_; }
  const OutputSide& out() const { return *out_; }
  TextStorage& texts() { return texts_; }

 private:
  std::unique_ptr<KeySide> keys_;
  std::unique_ptr<OutputSide> out_;
  TextStorage& texts_;
};

void askText(Console& console, std::string_view prompt, std::string& target, const TextFits& fits = {},
             CallSite where = CallSite::current());
void askNumber(Console& console, std::string_view prompt, float& target, CallSite where = CallSite::current());
void showText(Console& console, std::string_view text);
void showLine(Console& console, std::string_view text);

// Bytes that go straight to standard output, as the fatal report does:
// into the redirection target, or onto the screen at the output position
// (CR to column 1, LF to the next row).
void writeDirect(Console& console, std::string_view bytes);

// Leaves the display's cursor at the output position, so that what the
// terminal shows after the run starts there.
void parkCursor(Console& console);

// Sends all output, also what is held back until the next wait for input;
// output that has gone ends the run here (RunEnd).
void sendHeldOutput(Console& console);

// "Hit any key to return to system" after a fatal error or a break, on the
// console only (neither stream redirected); does nothing otherwise.
void keyWait(Console& console);

}  // namespace npc
