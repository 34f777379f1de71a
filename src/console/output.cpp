#include "console/output.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "base/control_codes.hpp"

namespace npc {

namespace {

int lastOutputRow(const ScreenView& c) { return c.height - 1; }

ScreenView::ShownRow blankRow(int width) { return {std::string(static_cast<std::size_t>(width), ' '), false}; }

ScreenView::ShownRow* shownRow(ScreenView& c, int row) {
  if (row < 1 || row > static_cast<int>(c.shown.size())) return nullptr;
  return &c.shown[static_cast<std::size_t>(row - 1)];
}

void advanceRow(ScreenView& c) {
  if (c.row < lastOutputRow(c))
    ++c.row;
  else
    scrollOutputArea(c);
  c.column = 1;
}

void showChar(ScreenView& c, unsigned char ch) {
  if (c.column > c.width) wrapScreenRow(c);
  putCell(c, c.row, c.column, ch);
  ++c.column;
}

std::string_view withoutTrailingBlanks(std::string_view cells) {
  const std::size_t last = cells.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : cells.substr(0, last + 1);
}

void writeScreenChar(ScreenView& c, unsigned char ch) {
  switch (ch) {
    case control::bell:
      c.screen.bell();
      break;
    case control::tab:
      // Blanks up to a column 8k; the end of the row ends the tab as well.
      do showChar(c, ' ');
      while ((c.column - 1) % control::tabStop != 0 && c.column <= c.width);
      break;
    case control::lineFeed:
    case control::carriageReturn:
      nextScreenRow(c);
      break;
    case control::cursorHome:
      c.row = 1;
      c.column = 1;
      break;
    case control::clearScreen:
      for (int r = 1; r <= lastOutputRow(c); ++r) *shownRow(c, r) = blankRow(c.width);
      c.screen.blankRows(1, lastOutputRow(c));
      c.row = 1;
      c.column = 1;
      break;
    case control::cursorRight:
      if (c.column < c.width) {
        ++c.column;
      } else if (c.row < lastOutputRow(c)) {
        ++c.row;
        c.column = 1;
      }
      break;
    case control::cursorLeft:
      if (c.column > 1) {
        c.column = std::min(c.column - 1, c.width);
      } else if (c.row > 1) {
        --c.row;
        c.column = c.width;
      }
      break;
    case control::cursorUp:
      if (c.row > 1) --c.row;
      break;
    case control::cursorDown:
      if (c.row < lastOutputRow(c)) ++c.row;
      break;
    default:
      showChar(c, ch);
      break;
  }
}

}  // namespace

void beginScreen(ScreenView& c) {
  takeNewScreenSize(c);
  if (c.started) return;
  c.started = true;
  c.shown.assign(static_cast<std::size_t>(c.height), blankRow(c.width));
  c.row = std::clamp(c.screen.startRow(), 1, c.height);
  c.column = std::clamp(c.screen.startColumn(), 1, c.width);
  for (int r = c.row; r <= c.height; ++r) shownRow(c, r)->blanked = false;
  // Row H is never written: output that would start there starts a row higher.
  if (c.row >= c.height) {
    scrollOutputArea(c);
    c.row = lastOutputRow(c);
  }
}

void hideScreenCursor(ScreenView& c) {
  if (!c.cursorShown) return;
  c.screen.hideCursor();
  c.cursorShown = false;
}

void nextScreenRow(ScreenView& c) {
  if (auto* r = shownRow(c, c.row)) r->wrapped = false;
  advanceRow(c);
}

void wrapScreenRow(ScreenView& c) {
  markWrapped(c, c.row);
  advanceRow(c);
}

void putCell(ScreenView& c, int row, int column, unsigned char ch) {
  // Every writer wraps before it passes W; the check keeps the copy's memory all the same.
  if (auto* r = shownRow(c, row); r && column >= 1 && column <= c.width)
    r->cells[static_cast<std::size_t>(column - 1)] = static_cast<char>(ch);
  c.screen.put(row, column, ch);
}

void scrollOutputArea(ScreenView& c) {
  const int last = lastOutputRow(c);
  if (last >= 1 && last <= static_cast<int>(c.shown.size())) {
    c.shown.erase(c.shown.begin());
    c.shown.insert(c.shown.begin() + (last - 1), blankRow(c.width));
  }
  c.screen.scrollUp(1, last);
}

void markWrapped(ScreenView& c, int row) {
  if (auto* r = shownRow(c, row)) r->wrapped = true;
}

bool shiftScreenCells(ScreenView& c, int row, int column, int count) {
  if (!c.screen.shiftCells(row, column, count)) return false;
  if (auto* r = shownRow(c, row); r && column >= 1 && column <= c.width) {
    std::string& cells = r->cells;
    const auto at = static_cast<std::size_t>(column - 1);
    const auto n = std::min(static_cast<std::size_t>(count > 0 ? count : -count), cells.size() - at);
    if (count > 0) {
      cells.insert(at, n, ' ');
      cells.resize(static_cast<std::size_t>(c.width));
    } else {
      cells.erase(at, n);
      cells.append(n, ' ');
    }
  }
  return true;
}

bool blankFrom(const ScreenView& c, int row, int column) {
  if (row < 1 || row > static_cast<int>(c.shown.size()) || column > c.width) return true;
  if (!c.shown[static_cast<std::size_t>(row - 1)].blanked) return false;
  const std::string& cells = c.shown[static_cast<std::size_t>(row - 1)].cells;
  return cells.find_first_not_of(' ', static_cast<std::size_t>(std::max(column, 1) - 1)) == std::string::npos;
}

std::string lineHead(const ScreenView& c) {
  std::string head;
  if (c.row < 1) return head;
  int first = c.row;
  while (first > 1 && c.shown[static_cast<std::size_t>(first - 2)].wrapped) --first;
  for (int r = first; r < c.row; ++r) head += c.shown[static_cast<std::size_t>(r - 1)].cells;
  const std::string& last = c.shown[static_cast<std::size_t>(c.row - 1)].cells;
  head += last.substr(0, std::min(static_cast<std::size_t>(std::max(c.column - 1, 0)), last.size()));
  return head;
}

bool takeNewScreenSize(ScreenView& c, const TypedAnswer* answer) {
  if (!c.screen.takeNewSize()) return false;
  const int oldWidth = c.width;
  c.width = c.screen.width();
  c.height = c.screen.height();
  if (!c.started) return true;  // nothing shown yet
  // What the terminal made of its rows is not known: the last one too is
  // drawn, blank.
  c.screen.blankRows(c.height, c.height);
  drawScreenAgain(c, answer, oldWidth);
  return true;
}

void drawScreenAgain(ScreenView& c, const TypedAnswer* answer) { drawScreenAgain(c, answer, c.width); }

void drawScreenAgain(ScreenView& c, const TypedAnswer* answer, int oldWidth) {
  const int width = c.width;
  std::vector<ScreenView::ShownRow> laid;  // the rows at the new width, from the top
  auto lay = [&](std::string_view text) {
    do {
      ScreenView::ShownRow row{std::string(text.substr(0, static_cast<std::size_t>(width))), true};
      row.cells.resize(static_cast<std::size_t>(width), ' ');
      laid.push_back(std::move(row));
      text.remove_prefix(std::min(text.size(), static_cast<std::size_t>(width)));
    } while (!text.empty());
    laid.back().wrapped = false;
  };

  // The line being written, from its first row; the rows above it as they
  // are shown. An answer keeps its own line's start, which may have gone
  // off the top; otherwise the rows shown are all that is known of it.
  const std::string head = answer ? std::string(answer->head) : lineHead(c);
  const int headRows = (static_cast<int>(head.size()) - std::min(c.column - 1, oldWidth)) / oldWidth;
  const int first = c.row - headRows;  // below 1 where the line began above the top
  for (int r = 1; r < first;) {
    int end = r;
    while (end < first - 1 && shownRow(c, end)->wrapped) ++end;
    std::string text;
    for (int k = r; k <= end; ++k) text += shownRow(c, k)->cells;
    lay(withoutTrailingBlanks(text));
    r = end + 1;
  }
  const int lineTop = static_cast<int>(laid.size()) + 1;
  lay(answer ? head + std::string(answer->text) : head);

  // The output position, with the pending wrap where the head fills its last row.
  const int n = static_cast<int>(head.size());
  const int row = n == 0 ? lineTop : lineTop + (n - 1) / width;
  const int column = n == 0 ? 1 : (n - 1) % width + 2;
  // The row that must be shown, and the one shown where the rows allow.
  int mustSee = row, rather = row;
  if (answer) {
    mustSee = lineTop + (n + static_cast<int>(answer->cursor)) / width;
    rather = lineTop + (n + static_cast<int>(answer->rather)) / width;
  }
  const int shift = std::clamp(std::max(0, rather - lastOutputRow(c)), mustSee - lastOutputRow(c), mustSee - 1);

  c.shown.assign(static_cast<std::size_t>(c.height), blankRow(width));
  for (int r = 1; r <= lastOutputRow(c) && r + shift <= static_cast<int>(laid.size()); ++r)
    *shownRow(c, r) = laid[static_cast<std::size_t>(r + shift - 1)];
  c.row = row - shift;
  c.column = column;

  // Every row of the output area is drawn; the last row is not the dialogue's.
  c.screen.blankRows(1, lastOutputRow(c));
  for (int r = 1; r <= lastOutputRow(c); ++r) {
    const std::string_view cells = withoutTrailingBlanks(shownRow(c, r)->cells);
    for (std::size_t k = 0; k < cells.size(); ++k)
      c.screen.put(r, static_cast<int>(k) + 1, static_cast<unsigned char>(cells[k]));
  }
}

void writeScreenText(ScreenView& c, std::string_view text) {
  beginScreen(c);
  hideScreenCursor(c);
  for (char ch : text) writeScreenChar(c, static_cast<unsigned char>(ch));
}

void writeScreenDirect(ScreenView& c, std::string_view bytes) {
  beginScreen(c);
  hideScreenCursor(c);
  for (char byte : bytes) {
    auto ch = static_cast<unsigned char>(byte);
    if (ch == control::carriageReturn) {
      c.column = 1;
    } else if (ch == control::lineFeed) {
      // Teletype line feed: down one row, same column.
      int column = c.column;
      nextScreenRow(c);
      c.column = column;
    } else if (ch == control::bell) {
      c.screen.bell();
    } else {
      if (c.column > c.width) wrapScreenRow(c);
      putCell(c, c.row, c.column, ch);
      ++c.column;
    }
  }
  c.screen.flush();
}

void writeText(Console& c, std::string_view text) { c.out().write(text); }

void writeLineEnd(Console& c) { writeText(c, "\r"); }

int roomLeft(const Console& c) { return c.out().roomLeft(); }

bool atLineStart(const Console& c) { return c.out().atLineStart(); }

void flushOutput(Console& c) { c.out().flush(); }

}  // namespace npc
