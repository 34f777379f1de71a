// What the program takes from a terminfo entry, read once through tinfo.
// Kept apart because <term.h> defines macros (bell, lines, columns ...)
// that clash with ordinary names.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/keys.hpp"

namespace npc {

struct TerminalStrings {
  std::string cup, csr, el, civis, cnorm, cvvis, bel, smkx, rmkx, u7, sc, rc, dl1, il1, cub1, cub, cuf;
  // Cells moved within a row: inserted (ich, ich1, or smir ... rmir around
  // blanks) or deleted (dch, dch1).
  std::string ich, ich1, dch, dch1, smir, rmir;
  bool cursorShapes = false;  // DECSCUSR (ESC [ n SP q) is understood
  int columns = 0;            // 0: not told
  int lines = 0;
  std::vector<KeySequence> keys;  // the entry's own key sequences
};

// The entry for term, or none when terminfo does not know it.
std::optional<TerminalStrings> readTerminfo(const std::string& term);

// xterm's strings, for a terminal terminfo does not know.
TerminalStrings xtermStrings();

// A parameterised capability (cup, csr, cub, cuf) with its arguments.
std::string formatCapability(const std::string& capability, int first, int second = 0);

}  // namespace npc
