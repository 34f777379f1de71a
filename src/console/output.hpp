// Writing characters: onto the screen with its output area and pending wrap,
// or as bytes into redirected standard output.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/console.hpp"

namespace npc {

// Takes the display's position the first time the screen is used, and a
// new size of the window every time.
void beginScreen(Console& console);
void hideScreenCursor(Console& console);

// Output position to column 1 of the next row; from the last row of the
// output area the area scrolls instead. At a line end:
void nextScreenRow(Console& console);
// and where the row was written past its end, so it goes on in the next:
void wrapScreenRow(Console& console);

// What goes onto the screen goes into its kept copy too.
void putCell(Console& console, int row, int column, unsigned char ch);
// Moves the output area's rows up by one; its last row becomes blank.
void scrollOutputArea(Console& console);
void markWrapped(Console& console, int row);

// An answer being typed when the window is resized: its text, which starts
// at the output position, and the index in it that must stay in view.
struct TypedAnswer {
  std::string_view text;
  std::size_t inView = 0;
};

// Takes a new size of the window, if there is one, and draws the whole
// screen again from the kept copy: the line being written (from the row it
// began on to the output position, then the answer) is wrapped at the new
// width, the lines above it too, and rows go off the top as far as needed
// to bring the output position (or the answer's inView) onto the output
// area. The output position follows. False when the size stays.
bool takeNewScreenSize(Console& console, const TypedAnswer* answer = nullptr);

// Characters with the meanings of the control codes, through the output
// side; onto the screen itself (at the output position, scrolling).
void writeText(Console& console, std::string_view text);
void writeScreenText(Console& console, std::string_view text);
// Bytes as the fatal report writes them onto the screen: CR to column 1, LF
// to the next row, the bell; everything else a character.
void writeScreenDirect(Console& console, std::string_view bytes);
void writeLineEnd(Console& console);

// Columns still free on the current row, and whether nothing is on it yet.
int roomLeft(const Console& console);
bool atLineStart(const Console& console);

void flushOutput(Console& console);

}  // namespace npc
