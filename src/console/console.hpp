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

// The dialogue's state for one run. Only the functions of this area touch
// its members; the editor sees it as an opaque handle.
class Console {
 public:
  Console(ConsoleSetup setup, TextStorage& texts);

  Screen* screen;      // the terminal, when either side is the console
  Keyboard* keyboard;  // when the keys are typed on the console
  std::unique_ptr<KeySide> keys;
  std::unique_ptr<OutputSide> out;
  // Whether an answer's keys are shown on the screen as they come, and
  // whether the run ends with the key wait: both sides are the console.
  bool echo = false;
  bool keyWaits = false;
  TextStorage& texts;

  int width = 80;   // of the screen, when there is one
  int height = 25;

  // The screen's output position; column width + 1 is the pending wrap.
  // Taken from the display only when the first thing is shown.
  bool started = false;
  int row = 1;
  int column = 1;
  // Not known at start, so the first output hides it.
  bool cursorShown = true;

  // What the program has shown, rows 1..height, so that the screen can be
  // drawn anew at another size: code page 437 bytes, a blank where nothing
  // was written. A wrapped row goes on in the next one, as a row that was
  // filled and written past does.
  struct ShownRow {
    std::string cells;
    bool wrapped = false;
  };
  std::vector<ShownRow> shown;
};

void askText(Console& console, std::string_view prompt, std::string& target, const TextFits& fits = {},
             CallSite where = CallSite::current());
void askNumber(Console& console, std::string_view prompt, float& target,
               CallSite where = CallSite::current());
void showText(Console& console, std::string_view text);
void showLine(Console& console, std::string_view text);

// Bytes that go straight to standard output, as the fatal report does:
// into the redirection target, or onto the screen at the output position
// (CR to column 1, LF to the next row).
void writeDirect(Console& console, std::string_view bytes);

// Leaves the display's cursor at the output position, so that what the
// terminal shows after the run starts there.
void parkCursor(Console& console);

// "Hit any key to return to system" after a fatal error or a break, on the
// console only (neither stream redirected); does nothing otherwise.
void keyWait(Console& console);

}  // namespace npc
