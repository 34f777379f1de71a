#include "console/screen_view.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "base/control_codes.hpp"

namespace npc {

namespace {

std::string_view withoutTrailingBlanks(std::string_view cells) {
  const std::size_t last = cells.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : cells.substr(0, last + 1);
}

}  // namespace

ScreenView::ShownRow* ScreenView::shownRow(int row) {
  if (row < 1 || row > static_cast<int>(shown_.size())) return nullptr;
  return &shown_[static_cast<std::size_t>(row - 1)];
}

void ScreenView::advanceRow() {
  if (row_ < lastOutputRow())
    ++row_;
  else
    scroll();
  column_ = 1;
}

void ScreenView::showChar(unsigned char ch) {
  if (column_ > width_) wrapRow();
  put(row_, column_, ch);
  ++column_;
}

void ScreenView::writeChar(unsigned char ch) {
  switch (ch) {
    case control::bell: screen_.bell(); break;
    case control::tab:
      // Blanks up to a column 8k; the end of the row ends the tab as well.
      do showChar(' ');
      while ((column_ - 1) % control::tabStop != 0 && column_ <= width_);
      break;
    case control::lineFeed:
    case control::carriageReturn: nextRow(); break;
    case control::clearScreen:
      for (int r = 1; r <= lastOutputRow(); ++r) *shownRow(r) = blankRow();
      screen_.blankRows(1, lastOutputRow());
      row_ = 1;
      column_ = 1;
      break;
    case control::cursorHome:
    case control::cursorRight:
    case control::cursorLeft:
    case control::cursorUp:
    case control::cursorDown: moveCursor(ch); break;
    default: showChar(ch); break;
  }
}

// The cursor codes move the output position within the output area.
void ScreenView::moveCursor(unsigned char ch) {
  switch (ch) {
    case control::cursorHome:
      row_ = 1;
      column_ = 1;
      break;
    case control::cursorRight:
      if (column_ < width_) {
        ++column_;
      } else if (row_ < lastOutputRow()) {
        ++row_;
        column_ = 1;
      }
      break;
    case control::cursorLeft:
      if (column_ > 1) {
        column_ = std::min(column_ - 1, width_);
      } else if (row_ > 1) {
        --row_;
        column_ = width_;
      }
      break;
    case control::cursorUp:
      if (row_ > 1) --row_;
      break;
    case control::cursorDown:
      if (row_ < lastOutputRow()) ++row_;
      break;
    default: break;
  }
}

void ScreenView::begin() {
  takeNewSize();
  if (started_) return;
  started_ = true;
  shown_.assign(static_cast<std::size_t>(height_), blankRow());
  row_ = std::clamp(screen_.startRow(), 1, height_);
  column_ = std::clamp(screen_.startColumn(), 1, width_);
  // Rows above the start are reached too: by a listed text's cursor codes.
  for (int r = 1; r <= height_; ++r) shownRow(r)->blanked = false;
  // Row H is never written: output that would start there starts a row higher.
  if (row_ >= height_) {
    scroll();
    row_ = lastOutputRow();
  }
}

void ScreenView::place(int row, int column) {
  row_ = row;
  column_ = column;
}

void ScreenView::showCursor(int row, int column, CursorShape shape) {
  screen_.showCursor(row, column, shape);
  cursorShown_ = true;
}

void ScreenView::hideCursor() {
  if (!cursorShown_) return;
  screen_.hideCursor();
  cursorShown_ = false;
}

void ScreenView::parkCursor() {
  if (!started_) return;
  takeNewSize();
  screen_.placeCursor(row_, column_);
  screen_.flush();
}

void ScreenView::nextRow() {
  if (auto* r = shownRow(row_)) r->wrapped = false;
  advanceRow();
}

void ScreenView::wrapRow() {
  markWrapped(row_);
  advanceRow();
}

void ScreenView::put(int row, int column, unsigned char ch) {
  // Every writer wraps before it passes W; the check keeps the copy's memory all the same.
  if (auto* r = shownRow(row); r && column >= 1 && column <= width_)
    r->cells[static_cast<std::size_t>(column - 1)] = static_cast<char>(ch);
  screen_.put(row, column, ch);
}

void ScreenView::scroll() {
  const int last = lastOutputRow();
  if (last >= 1 && last <= static_cast<int>(shown_.size())) {
    shown_.erase(shown_.begin());
    shown_.insert(shown_.begin() + (last - 1), blankRow());
  }
  screen_.scrollUp(1, last);
}

void ScreenView::markWrapped(int row) {
  if (auto* r = shownRow(row)) r->wrapped = true;
}

bool ScreenView::shiftCells(int row, int column, int count) {
  if (!screen_.shiftCells(row, column, count)) return false;
  if (auto* r = shownRow(row); r && column >= 1 && column <= width_) {
    std::string& cells = r->cells;
    const auto at = static_cast<std::size_t>(column - 1);
    const auto n = std::min(static_cast<std::size_t>(count > 0 ? count : -count), cells.size() - at);
    if (count > 0) {
      cells.insert(at, n, ' ');
      cells.resize(static_cast<std::size_t>(width_));
    } else {
      cells.erase(at, n);
      cells.append(n, ' ');
    }
  }
  return true;
}

bool ScreenView::blankFrom(int row, int column) const {
  if (row < 1 || row > static_cast<int>(shown_.size()) || column > width_) return true;
  if (!shown_[static_cast<std::size_t>(row - 1)].blanked) return false;
  const std::string& cells = shown_[static_cast<std::size_t>(row - 1)].cells;
  return cells.find_first_not_of(' ', static_cast<std::size_t>(std::max(column, 1) - 1)) == std::string::npos;
}

std::string ScreenView::lineHead() const {
  std::string head;
  if (row_ < 1) return head;
  int first = row_;
  while (first > 1 && shown_[static_cast<std::size_t>(first - 2)].wrapped) --first;
  for (int r = first; r < row_; ++r) head += shown_[static_cast<std::size_t>(r - 1)].cells;
  const std::string& last = shown_[static_cast<std::size_t>(row_ - 1)].cells;
  head += last.substr(0, std::min(static_cast<std::size_t>(std::max(column_ - 1, 0)), last.size()));
  return head;
}

bool ScreenView::takeNewSize(const TypedAnswer* answer) {
  if (!screen_.takeNewSize()) return false;
  const int oldWidth = width_;
  width_ = screen_.width();
  height_ = screen_.height();
  if (!started_) return true;  // nothing shown yet
  // What the terminal made of its rows is not known: the last one too is
  // drawn, blank.
  screen_.blankRows(height_, height_);
  drawAgain(answer, oldWidth);
  return true;
}

// The rows at the current width, from the top: the lines above the line
// being written as they are shown, then that line from its first row
// (lineTop), the answer after it.
std::vector<ScreenView::ShownRow> ScreenView::layOut(const std::string& head, const TypedAnswer* answer, int oldWidth,
                                                     int& lineTop) const {
  const int width = width_;
  std::vector<ShownRow> laid;
  auto lay = [&](std::string_view text) {
    do {
      ShownRow row{std::string(text.substr(0, static_cast<std::size_t>(width))), true};
      row.cells.resize(static_cast<std::size_t>(width), ' ');
      laid.push_back(std::move(row));
      text.remove_prefix(std::min(text.size(), static_cast<std::size_t>(width)));
    } while (!text.empty());
    laid.back().wrapped = false;
  };
  auto kept = [&](int row) -> const ShownRow& { return shown_[static_cast<std::size_t>(row - 1)]; };

  const int headRows = (static_cast<int>(head.size()) - std::min(column_ - 1, oldWidth)) / oldWidth;
  const int first = row_ - headRows;  // below 1 where the line began above the top
  for (int r = 1; r < first;) {
    int end = r;
    while (end < first - 1 && kept(end).wrapped) ++end;
    std::string text;
    for (int k = r; k <= end; ++k) text += kept(k).cells;
    lay(withoutTrailingBlanks(text));
    r = end + 1;
  }
  lineTop = static_cast<int>(laid.size()) + 1;
  lay(answer ? head + std::string(answer->text) : head);
  return laid;
}

void ScreenView::drawAgain(const TypedAnswer* answer, int oldWidth) {
  // An answer keeps its own line's start, which may have gone off the top;
  // otherwise the rows shown are all that is known of it.
  const std::string head = answer ? std::string(answer->head) : lineHead();
  int lineTop = 1;
  const std::vector<ShownRow> laid = layOut(head, answer, oldWidth, lineTop);

  // The output position, with the pending wrap where the head fills its last row.
  const int n = static_cast<int>(head.size());
  const int row = n == 0 ? lineTop : lineTop + (n - 1) / width_;
  const int column = n == 0 ? 1 : (n - 1) % width_ + 2;
  // The row that must be shown, and the one shown where the rows allow.
  int mustSee = row, rather = row;
  if (answer) {
    mustSee = lineTop + (n + static_cast<int>(answer->cursor)) / width_;
    rather = lineTop + (n + static_cast<int>(answer->rather)) / width_;
  }
  const int shift = std::clamp(std::max(0, rather - lastOutputRow()), mustSee - lastOutputRow(), mustSee - 1);

  shown_.assign(static_cast<std::size_t>(height_), blankRow());
  for (int r = 1; r <= lastOutputRow() && r + shift <= static_cast<int>(laid.size()); ++r)
    *shownRow(r) = laid[static_cast<std::size_t>(r + shift - 1)];
  row_ = row - shift;
  column_ = column;
  paint();
}

// Every row of the output area from the copy; the last row is not the dialogue's.
void ScreenView::paint() {
  screen_.blankRows(1, lastOutputRow());
  for (int r = 1; r <= lastOutputRow(); ++r) {
    const std::string_view cells = withoutTrailingBlanks(shownRow(r)->cells);
    for (std::size_t k = 0; k < cells.size(); ++k)
      screen_.put(r, static_cast<int>(k) + 1, static_cast<unsigned char>(cells[k]));
  }
}

void ScreenView::startWriting() {
  begin();
  hideCursor();
}

void ScreenView::write(std::string_view text) {
  startWriting();
  for (char ch : text) writeChar(static_cast<unsigned char>(ch));
}

void ScreenView::writeDirect(std::string_view bytes) {
  startWriting();
  for (char byte : bytes) {
    auto ch = static_cast<unsigned char>(byte);
    if (ch == control::carriageReturn) {
      column_ = 1;
    } else if (ch == control::lineFeed) {
      // Teletype line feed: down one row, same column.
      const int column = column_;
      nextRow();
      column_ = column;
    } else if (ch == control::bell) {
      screen_.bell();
    } else {
      showChar(ch);
    }
  }
  screen_.flush();
}

}  // namespace npc
