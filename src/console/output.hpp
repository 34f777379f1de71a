// Writing characters: onto the screen with its output area and pending wrap,
// or as bytes into redirected standard output.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/console.hpp"
#include "console/screen_view.hpp"

namespace npc {

// Takes the display's position the first time the screen is used, and a
// new size of the window every time.
void beginScreen(ScreenView& view);
void hideScreenCursor(ScreenView& view);

// Output position to column 1 of the next row; from the last row of the
// output area the area scrolls instead. At a line end:
void nextScreenRow(ScreenView& view);
// and where the row was written past its end, so it goes on in the next:
void wrapScreenRow(ScreenView& view);

// What goes onto the screen goes into its kept copy too.
void putCell(ScreenView& view, int row, int column, unsigned char ch);
// Moves the output area's rows up by one; its last row becomes blank.
void scrollOutputArea(ScreenView& view);
void markWrapped(ScreenView& view, int row);
// Moves the cells of a row from column on by count, on the screen and in
// its copy (see Screen::shiftCells); false where the screen cannot.
bool shiftScreenCells(ScreenView& view, int row, int column, int count);
// Whether a row shows nothing from column on, as far as the copy knows.
bool blankFrom(const ScreenView& view, int row, int column);

// An answer being typed when the screen is drawn anew: the start of its
// line before the answer (the prompt, kept when the answer began, even if
// its rows have gone off the top), its text, which starts at the output
// position, the cursor's index, whose row is always shown, and the index
// whose row is shown where the rows allow.
struct TypedAnswer {
  std::string_view head;
  std::string_view text;
  std::size_t cursor;
  std::size_t rather;  // may lie past the text: its row is still counted
};

// The line being written, from the row it began on up to the output position.
std::string lineHead(const ScreenView& view);

// Takes a new size of the window, if there is one, and draws the screen
// again at it (below), its last row blank. False when the size stays.
bool takeNewScreenSize(ScreenView& view, const TypedAnswer* answer = nullptr);

// Draws the output area again from the kept copy: the line being written
// (from the row it began on to the output position, then the answer) is
// wrapped at the screen's width, the lines above it too, and the rows
// shown are those that bring the output position (or the answer's rows, as
// said above) onto the output area. The output position follows. oldWidth:
// the width the copy was kept at.
void drawScreenAgain(ScreenView& view, const TypedAnswer* answer);
void drawScreenAgain(ScreenView& view, const TypedAnswer* answer, int oldWidth);

// Characters with the meanings of the control codes, through the output
// side; onto the screen itself (at the output position, scrolling).
void writeText(Console& console, std::string_view text);
void writeScreenText(ScreenView& view, std::string_view text);
// Bytes as the fatal report writes them onto the screen: CR to column 1, LF
// to the next row, the bell; everything else a character.
void writeScreenDirect(ScreenView& view, std::string_view bytes);
void writeLineEnd(Console& console);

// Columns still free on the current row, and whether nothing is on it yet.
int roomLeft(const Console& console);
bool atLineStart(const Console& console);

void flushOutput(Console& console);

}  // namespace npc
