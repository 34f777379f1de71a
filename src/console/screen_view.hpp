// The screen as the dialogue has drawn it: its size, the output position
// and a copy of what it shows. Owned by the side that draws on the screen.
#pragma once

#include <string>
#include <vector>

#include "ports/screen.hpp"

namespace npc {

struct ScreenView {
  explicit ScreenView(Screen& s) : screen(s), width(s.width()), height(s.height()) {}

  Screen& screen;
  int width;
  int height;

  // The output position; column width + 1 is the pending wrap. Taken from
  // the display only when the first thing is shown.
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
    // False for a row the program found on the screen and never blanked:
    // what it shows where nothing was written is not known.
    bool blanked = true;
  };
  std::vector<ShownRow> shown;
};

}  // namespace npc
