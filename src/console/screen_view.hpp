// The screen as the dialogue has drawn it: its size, the output position
// with its pending wrap, and a copy of what it shows, so that it can be
// drawn anew at another size. Owned by the side that draws on the screen.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ports/screen.hpp"

namespace npc {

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

class ScreenView {
 public:
  explicit ScreenView(Screen& screen) : screen_(screen), width_(screen.width()), height_(screen.height()) {}

  int width() const { return width_; }
  int height() const { return height_; }
  // The output position; column width + 1 is the pending wrap.
  int row() const { return row_; }
  int column() const { return column_; }
  // Columns still free on the current row, and whether nothing is on it yet.
  int roomLeft() const { return width_ - (column_ - 1); }
  bool atLineStart() const { return column_ == 1; }

  // Takes the display's position the first time the screen is used, and a
  // new size of the window every time.
  void begin();
  // Characters with the meanings of the control codes, at the output
  // position, scrolling.
  void write(std::string_view text);
  // Bytes as the fatal report writes them: CR to column 1, LF to the next
  // row, the bell; everything else a character.
  void writeDirect(std::string_view bytes);
  // Moves the output position without writing.
  void place(int row, int column);
  // Moves the output position to column 1 of the next row, or scrolls the
  // output area from its last row. nextRow ends the line there; wrapRow
  // marks the row as written past its end, so that it goes on in the next.
  void nextRow();
  void wrapRow();
  // Writes a character at a place, on the screen and in its copy.
  void put(int row, int column, unsigned char ch);
  // Moves the output area's rows up by one; its last row becomes blank.
  void scroll();
  void markWrapped(int row);
  bool canShiftCells(int count) const { return screen_.canShiftCells(count); }
  // Moves the cells of a row from column on by count, on the screen and in
  // its copy (see Screen::shiftCells); false where the screen cannot.
  bool shiftCells(int row, int column, int count);
  // Whether a row shows nothing from column on, as far as the copy knows.
  bool blankFrom(int row, int column) const;
  // The line being written, from the row it began on up to the output position.
  std::string lineHead() const;

  void showCursor(int row, int column, CursorShape shape);
  void hideCursor();
  // Leaves the display's cursor at the output position, once something has been shown.
  void parkCursor();
  void bell() { screen_.bell(); }
  void flush() { screen_.flush(); }

  // Takes a new size of the window, if there is one, and draws the screen
  // again at it (below), its last row blank. Returns false when the size stays.
  bool takeNewSize(const TypedAnswer* answer = nullptr);
  // Draws the output area again from the kept copy: the line being written
  // (from the row it began on to the output position, then the answer) is
  // wrapped at the screen's width, the lines above it too, and the rows
  // shown are those that bring the output position (or the answer's rows, as
  // said above) onto the output area. The output position follows.
  void drawAgain(const TypedAnswer* answer) { drawAgain(answer, width_); }

 private:
  // A wrapped row goes on in the next one, as a row that was filled and
  // written past does.
  struct ShownRow {
    std::string cells;  // code page 437 bytes, a blank where nothing was written
    bool wrapped = false;
    // False for a row the program found on the screen and never blanked:
    // what it shows where nothing was written is not known.
    bool blanked = true;
  };

  int lastOutputRow() const { return height_ - 1; }
  ShownRow blankRow() const { return {std::string(static_cast<std::size_t>(width_), ' '), false}; }
  ShownRow* shownRow(int row);
  void advanceRow();
  void showChar(unsigned char ch);
  void writeChar(unsigned char ch);
  void moveCursor(unsigned char ch);
  void startWriting();
  // oldWidth: the width the copy was kept at.
  void drawAgain(const TypedAnswer* answer, int oldWidth);
  std::vector<ShownRow> layOut(const std::string& head, const TypedAnswer* answer, int oldWidth, int& lineTop) const;
  void paint();

  Screen& screen_;
  int width_;
  int height_;
  // Taken from the display only when the first thing is shown.
  bool started_ = false;
  int row_ = 1;
  int column_ = 1;
  // Not known at start, so the first output hides it.
  bool cursorShown_ = true;
  std::vector<ShownRow> shown_;  // rows 1..height
};

}  // namespace npc
