// Writing characters: onto the screen with its output area and pending wrap,
// or as bytes into redirected standard output.
#pragma once

#include <string_view>

#include "console/console.hpp"

namespace npc {

// Takes the display's position the first time the screen is used.
void beginScreen(Console& console);
void hideScreenCursor(Console& console);

// Output position to column 1 of the next row; from the last row of the
// output area the area scrolls instead.
void nextScreenRow(Console& console);

// Characters with the meanings of the control codes.
void writeText(Console& console, std::string_view text);
void writeLineEnd(Console& console);

// Columns still free on the current row, and whether nothing is on it yet.
int roomLeft(const Console& console);
bool atLineStart(const Console& console);

void flushOutput(Console& console);

}  // namespace npc
