// What the dialogue needs of a text screen. Rows and columns count from 1.
// The screen knows nothing of prompts or the output position: the console
// keeps those and writes through this.
#pragma once

#include <string_view>

namespace npc {

enum class CursorShape { underline, block };

class Screen {
 public:
  virtual ~Screen() = default;

  // The size can change during a run, but only through takeNewSize().
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Where the display's cursor stood when the program started.
  virtual int startRow() const = 0;
  virtual int startColumn() const = 0;

  // Shows one byte of code page 437 at a place; codes below 32 as their symbols.
  virtual void put(int row, int column, unsigned char ch) = 0;
  // Moves rows top+1..bottom up by one; row bottom becomes blank.
  virtual void scrollUp(int top, int bottom) = 0;
  virtual void blankRows(int top, int bottom) = 0;
  // Moves the cells of a row from column on by count places: right for a
  // count above 0 (the last ones fall off the row, blanks come in at
  // column), left below 0 (blanks come in at the row's end). False where the
  // screen cannot, and then nothing changed.
  virtual bool shiftCells(int /*row*/, int /*column*/, int /*count*/) { return false; }
  // Whether shiftCells moves cells that way (right for a count above 0).
  virtual bool canShiftCells(int /*count*/) const { return false; }
  virtual void bell() = 0;
  virtual void showCursor(int row, int column, CursorShape shape) = 0;
  virtual void hideCursor() = 0;
  // Moves the display's cursor without showing it: where the terminal goes
  // on after the run.
  virtual void placeCursor(int /*row*/, int /*column*/) {}
  // Sends what was collected since the last flush in one piece.
  virtual void flush() = 0;
  // Takes a change of the window's size: true when the window was resized
  // to a size that can be used, which width() and height() give from then
  // on. What the display shows is then unknown: the caller draws it all.
  virtual bool takeNewSize() { return false; }
};

// A terminal that cannot place its cursor or scroll part of its screen: the
// dialogue goes line by line as a stream, and the terminal's own line
// editing reads and shows the answers.
class LineScreen {
 public:
  virtual ~LineScreen() = default;
  // Characters of code page 437, codes below 32 as their symbols.
  virtual void show(std::string_view characters) = 0;
  virtual void lineEnd() = 0;
  virtual void bell() = 0;
  // Bytes as they are: the CR and LF of a report.
  virtual void raw(std::string_view bytes) = 0;
  virtual void flush() = 0;
};

}  // namespace npc
