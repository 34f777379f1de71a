#include "support/output_area_model.hpp"

#include <algorithm>

namespace npc::testing {

namespace {

constexpr std::size_t longest = 255;  // "0 to 255 of them (never more)"
constexpr int tabStop = 8;

bool isWordChar(unsigned char ch) {
  // "Word characters are the letters A to Z and a to z and the digits 0 to 9"
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
}

bool switchesInsertOff(ModelKey k) {
  // "Insert mode is switched off by Enter, Esc, Ctrl-U, Ctrl-E, Ctrl-End, Home, End,
  // Ctrl-K, Ctrl-N, Left, Right, Ctrl-\, Ctrl-], Ctrl-Left, Ctrl-Right, Ctrl-B,
  // Ctrl-F and Ctrl-J"
  switch (k) {
    case ModelKey::enter:
    case ModelKey::eraseLine:
    case ModelKey::eraseToEnd:
    case ModelKey::home:
    case ModelKey::end:
    case ModelKey::left:
    case ModelKey::right:
    case ModelKey::wordLeft:
    case ModelKey::wordRight:
    case ModelKey::nothingInsertOff: return true;
    default: return false;
  }
}

}  // namespace

std::optional<std::string> textAnswerValue(std::string_view line, bool recordText) {
  std::string value;
  // "Blanks at its start are passed over."
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return value;  // "one of blanks only, gives the empty text"
  line.remove_prefix(first);
  if (line[0] == '"') {
    // "the value is every character after that quote up to the next double quote, or
    // up to the end of the line"; "After the closing quote only blanks may follow"
    const std::size_t close = line.find('"', 1);
    value = std::string(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    if (close != std::string_view::npos && line.find_first_not_of(' ', close + 1) != std::string_view::npos)
      return std::nullopt;
  } else {
    // "up to the first comma or the end of the line, and blanks at its end are
    // removed. If a comma ends it, the answer is refused"
    if (line.find(',') != std::string_view::npos) return std::nullopt;
    value = std::string(line.substr(0, line.find_last_not_of(' ') + 1));
  }
  // README, mended faults: "A name, greeting or speech ... that holds a double quote
  // or a Ctrl-Z (byte 26) is answered with `Redo from start`"
  if (recordText && value.find_first_of("\"\x1a") != std::string::npos) return std::nullopt;
  return value;
}

OutputAreaModel::OutputAreaModel(int height, int width)
    : height_(height),
      width_(width),
      cells_(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), ' ')),
      foreign_(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), 0)) {}

void OutputAreaModel::preset(int row, int column, unsigned char ch) {
  setCell(row, column, ch);
  foreign_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)] = 1;
}

void OutputAreaModel::setCell(int row, int column, unsigned char ch) {
  cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)] = static_cast<char>(ch);
  foreign_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)] = 0;
}

void OutputAreaModel::start(int row, int column) {
  // "The first output is written at the place of the display's cursor when the
  // program starts. If that place is on the last row H, the first output first
  // scrolls rows 1 to H−1 up by one row and begins on row H−1, in the same column."
  row_ = row;
  column_ = column;
  if (row_ == height_) {
    scroll();
    row_ = lastRow();
  }
  lineTop_ = row_;
}

unsigned char OutputAreaModel::cell(int row, int column) const {
  return static_cast<unsigned char>(cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)]);
}

// "Moving to the next row from row H−1 scrolls rows 1 to H−1 up by one (the top
// row's content is lost, row H−1 becomes blank)"; "row H is never written and never
// scrolls".
void OutputAreaModel::scroll() {
  cells_.erase(cells_.begin());
  cells_.insert(cells_.begin() + (lastRow() - 1), std::string(static_cast<std::size_t>(width_), ' '));
  foreign_.erase(foreign_.begin());
  foreign_.insert(foreign_.begin() + (lastRow() - 1), std::string(static_cast<std::size_t>(width_), 0));
  --lineTop_;
  --startRow_;
}

void OutputAreaModel::nextRow() {
  // "... and stays on row H−1"
  if (row_ < lastRow())
    ++row_;
  else
    scroll();
  column_ = 1;
}

void OutputAreaModel::showChar(unsigned char ch) {
  // "Before a character is written at the pending-wrap column W+1, the output
  // position moves to column 1 of the next row."
  if (column_ > width_) nextRow();
  setCell(row_, column_, ch);
  ++column_;
}

void OutputAreaModel::writeChar(unsigned char ch) {
  switch (ch) {
    case 7: ++bells_; break;  // "sounds the bell"
    case 9:
      // "writes blanks up to and including the next column of the form 8k"; on a
      // width that is no multiple of 8 the row's end ends it too.
      do showChar(' ');
      while ((column_ - 1) % tabStop != 0 && column_ <= width_);
      break;
    case 10:
    case 13:
      // "line end: output position to column 1 of the next row"; "After a row has
      // been filled up to column W, a line end moves down one row only"
      nextRow();
      lineTop_ = row_;
      break;
    case 11:  // "output position to row 1, column 1"
      row_ = column_ = lineTop_ = 1;
      break;
    case 12:  // "blanks rows 1 to H−1; output position to row 1, column 1"
      for (int r = 1; r <= lastRow(); ++r)
        cells_[static_cast<std::size_t>(r - 1)].assign(static_cast<std::size_t>(width_), ' ');
      row_ = column_ = lineTop_ = 1;
      for (int r = 1; r <= lastRow(); ++r)
        foreign_[static_cast<std::size_t>(r - 1)].assign(static_cast<std::size_t>(width_), 0);
      break;
    // "one column right (from column W to column 1 of the next row), one column left
    // (from column 1 to column W of the row above), one row up, one row down; never
    // out of the output area, and never scrolling"
    case 28:
      if (column_ < width_) {
        ++column_;
      } else if (row_ < lastRow()) {
        ++row_;
        column_ = 1;
      }
      break;
    case 29:
      if (column_ > 1) {
        column_ = std::min(column_ - 1, width_);
      } else if (row_ > 1) {
        --row_;
        column_ = width_;
      }
      break;
    case 30:
      if (row_ > 1) --row_;
      break;
    case 31:
      if (row_ < lastRow()) ++row_;
      break;
    default: showChar(ch); break;  // "shown as their screen symbols, like any other character"
  }
}

void OutputAreaModel::write(std::string_view text) {
  for (char ch : text) writeChar(static_cast<unsigned char>(ch));
}

void OutputAreaModel::showText(std::string_view text) {
  // "If the text is longer than the room left on the current row (W minus the
  // columns already used on it) and the output position is not at column 1, a line
  // end is written first"
  if (static_cast<int>(text.size()) > width_ - (column_ - 1) && column_ != 1) lineEnd();
  write(text);
}

void OutputAreaModel::showLine(std::string_view text) {
  showText(text);
  lineEnd();
}

void OutputAreaModel::ask(std::string_view prompt) {
  prompt_ = std::string(prompt);
  // "Write the prompt text by Algorithm 1, with no room check ..., then the question
  // mark "?" and one blank."
  write(prompt);
  write("? ");
  // "If that position is the pending-wrap column, it first moves to column 1 of the
  // next row (scrolling if needed)"
  if (column_ > width_) nextRow();
  // The line's start before the answer, for drawing it again (README, small windows:
  // "the answer is drawn whole again with its prompt").
  // What stood on the screen before the run is not drawn again (README, resized
  // windows).
  head_.clear();
  for (int r = std::max(lineTop_, 1); r <= row_; ++r) {
    std::string cells = cells_[static_cast<std::size_t>(r - 1)];
    for (std::size_t k = 0; k < cells.size(); ++k)
      if (foreign_[static_cast<std::size_t>(r - 1)][k]) cells[k] = ' ';
    head_ += r < row_ ? cells : cells.substr(0, static_cast<std::size_t>(column_ - 1));
  }
  // "The line begins empty, with the cursor at index 0 and insert mode off, at the
  // output position left by the prompt."
  answering_ = true;
  text_.clear();
  cursor_ = 0;
  insert_ = false;
  startRow_ = row_;
  startColumn_ = column_;
}

OutputAreaModel::Place OutputAreaModel::placeOf(std::size_t index) const {
  // "The answer may run over several rows, wrapping after column W"
  const int linear = startColumn_ - 1 + static_cast<int>(index);
  return {startRow_ + linear / width_, linear % width_ + 1};
}

int OutputAreaModel::cursorRow() const { return placeOf(cursor_).row; }
int OutputAreaModel::cursorColumn() const { return placeOf(cursor_).column; }

void OutputAreaModel::key(ModelKey k, unsigned char code) {
  if (switchesInsertOff(k)) insert_ = false;
  const std::size_t length = text_.size();
  switch (k) {
    case ModelKey::character: enter(std::string(1, static_cast<char>(code))); break;
    // "enters blanks, like typed characters, up to the next index that is a multiple
    // of 8" (README: counted from the start of the answer)
    case ModelKey::tab: enter(std::string(tabStop - cursor_ % tabStop, ' ')); break;
    case ModelKey::backspace:
      // "deletes the character left of the cursor and moves the cursor left; with the
      // cursor at index 0 it deletes the character under the cursor instead; on an
      // empty line nothing happens"
      if (length == 0) break;
      if (cursor_ > 0) --cursor_;
      erase(cursor_, 1);
      break;
    case ModelKey::del:
      if (cursor_ < length) erase(cursor_, 1);
      break;
    case ModelKey::left:
      if (cursor_ > 0) --cursor_;
      break;
    case ModelKey::right:
      // "at the end of the line a blank is entered instead"
      if (cursor_ < length)
        ++cursor_;
      else
        enter(" ");
      break;
    case ModelKey::home: cursor_ = 0; break;
    case ModelKey::end: cursor_ = length; break;
    case ModelKey::wordLeft:
      // "passes leftwards over characters that are not word characters, then over word
      // characters"
      while (cursor_ > 0 && !isWordChar(static_cast<unsigned char>(text_[cursor_ - 1]))) --cursor_;
      while (cursor_ > 0 && isWordChar(static_cast<unsigned char>(text_[cursor_ - 1]))) --cursor_;
      break;
    case ModelKey::wordRight:
      // "passes rightwards over the word characters at the cursor, then over the other
      // characters"
      while (cursor_ < length && isWordChar(static_cast<unsigned char>(text_[cursor_]))) ++cursor_;
      while (cursor_ < length && !isWordChar(static_cast<unsigned char>(text_[cursor_]))) ++cursor_;
      break;
    case ModelKey::eraseToEnd: erase(cursor_, length - cursor_); break;
    case ModelKey::eraseLine:
      erase(0, length);
      cursor_ = 0;
      break;
    case ModelKey::insert: insert_ = !insert_; break;
    case ModelKey::bell: ++bells_; break;
    case ModelKey::enter:
    case ModelKey::nothing:
    case ModelKey::nothingInsertOff: break;
  }
  bringCursorIntoView();
}

void OutputAreaModel::enter(const std::string& chars) {
  // "Entering that would make the line longer than 255 characters does not happen:
  // the line stays as it was and the bell sounds."
  const std::size_t grown = insert_ ? text_.size() + chars.size() : std::max(text_.size(), cursor_ + chars.size());
  if (grown > longest) {
    ++bells_;
    return;
  }
  const std::size_t from = cursor_, oldLength = text_.size();
  if (insert_) {
    // "in insert mode it is inserted before it"; "after an insertion ... the rest of
    // the line is written again from the point of change"
    text_.insert(cursor_, chars);
    cursor_ += chars.size();
    drawTail(from, oldLength);
  } else {
    // "in overwrite mode a character replaces the one under the cursor (or is added at
    // the end)"; "a typed character is shown at its place"
    text_.replace(cursor_, std::min(chars.size(), text_.size() - cursor_), chars);
    cursor_ += chars.size();
    drawRange(from, cursor_);
  }
}

void OutputAreaModel::erase(std::size_t from, std::size_t count) {
  if (count == 0) return;
  const std::size_t oldLength = text_.size();
  text_.erase(from, count);
  drawTail(from, oldLength);
}

// The answer "may run over several rows, wrapping after column W and scrolling like
// any output": a character for the row below the output area scrolls it. README,
// small windows: "In a window smaller than the answer, the rows shown follow the
// cursor": the scroll is made only while the cursor's row stays on the area; what
// is left below is drawn when it comes into view.
void OutputAreaModel::drawRange(std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (placeOf(i).row > lastRow() && placeOf(cursor_).row > 1) {
      scroll();
      // README, small windows: the rest "drawn when it comes into view"
      for (std::size_t k = 0; k < text_.size(); ++k)
        if (placeOf(k).row == lastRow()) setCell(lastRow(), placeOf(k).column, static_cast<unsigned char>(text_[k]));
    }
    const Place p = placeOf(i);
    if (p.row >= 1 && p.row <= lastRow()) setCell(p.row, p.column, static_cast<unsigned char>(text_[i]));
  }
}

void OutputAreaModel::drawTail(std::size_t from, std::size_t oldLength) {
  drawRange(from, text_.size());
  // "the screen places freed at its end are blanked"
  for (std::size_t i = std::max(from, text_.size()); i < oldLength; ++i) {
    const Place p = placeOf(i);
    if (p.row >= 1 && p.row <= lastRow()) setCell(p.row, p.column, static_cast<unsigned char>(' '));
  }
}

// "the screen cursor is shown at the answer cursor's place"; README, small windows:
// "the rows shown follow the cursor", moving as little as brings its row onto the area.
void OutputAreaModel::bringCursorIntoView() {
  const Place at = placeOf(cursor_);
  if (at.row > lastRow()) {
    // From below: scrolled up, the answer's characters drawn on the rows that come in.
    const int by = at.row - lastRow();
    for (int k = 0; k < by; ++k) scroll();
    for (std::size_t i = 0; i < text_.size(); ++i) {
      const Place p = placeOf(i);
      if (p.row >= 1 && p.row > lastRow() - by && p.row <= lastRow())
        setCell(p.row, p.column, static_cast<unsigned char>(text_[i]));
    }
  } else if (at.row < 1) {
    // From above: the area drawn again from the cursor's row on, the line being its
    // prompt and the answer; the rows after the line blank.
    const std::string whole = head_ + text_;
    const int headRows = static_cast<int>(head_.size()) / width_;
    const int lineTopRow = startRow_ - headRows;  // where head_ begins, column 1
    for (int r = 1; r <= lastRow(); ++r) {
      foreign_[static_cast<std::size_t>(r - 1)].assign(static_cast<std::size_t>(width_), 0);
      std::string& row = cells_[static_cast<std::size_t>(r - 1)];
      row.assign(static_cast<std::size_t>(width_), ' ');
      const int k = (at.row + r - 1 - lineTopRow) * width_;
      if (k < static_cast<int>(whole.size()))
        row.replace(0,
                    std::min<std::size_t>(static_cast<std::size_t>(width_), whole.size() - static_cast<std::size_t>(k)),
                    whole.substr(static_cast<std::size_t>(k), static_cast<std::size_t>(width_)));
    }
    const int by = at.row - 1;
    startRow_ -= by;
    lineTop_ -= by;
  }
}

std::string OutputAreaModel::enterTaken() {
  key(ModelKey::enter);
  // "After Enter the output position is the screen place of the cursor at the moment
  // Enter was pressed"; then the question writes "a line end".
  const Place at = placeOf(cursor_);
  row_ = at.row;
  column_ = at.column;
  answering_ = false;
  lineEnd();
  return text_;
}

std::optional<std::string> OutputAreaModel::enterText(bool recordText) {
  const std::string line = enterTaken();
  std::optional<std::string> value = textAnswerValue(line, recordText);
  if (value) return value;
  // "Write a line end, the message "Redo from start", and a line end; then go back to
  // step 1. The prompt is shown again in full, and the new answer line begins empty."
  lineEnd();
  write("Redo from start");
  lineEnd();
  ask(std::string(prompt_));
  return std::nullopt;
}

}  // namespace npc::testing
