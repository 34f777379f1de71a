#include "console/output.hpp"

#include <algorithm>
#include <string>

namespace npc {

namespace {

// Without wrapping, redirected output counts its columns against this width.
constexpr int redirectedWidth = 80;

int lastOutputRow(const Console& c) { return c.height - 1; }

void showChar(Console& c, unsigned char ch) {
  if (c.column > c.width) nextScreenRow(c);
  c.screen->put(c.row, c.column, ch);
  ++c.column;
}

void writeScreenChar(Console& c, unsigned char ch) {
  switch (ch) {
    case 7:
      c.screen->bell();
      break;
    case 9:
      // Blanks up to a column 8k; the end of the row ends the tab as well.
      do showChar(c, ' ');
      while ((c.column - 1) % 8 != 0 && c.column <= c.width);
      break;
    case 10:
    case 13:
      nextScreenRow(c);
      break;
    case 11:
      c.row = 1;
      c.column = 1;
      break;
    case 12:
      c.screen->blankRows(1, lastOutputRow(c));
      c.row = 1;
      c.column = 1;
      break;
    case 28:
      if (c.column < c.width) {
        ++c.column;
      } else if (c.row < lastOutputRow(c)) {
        ++c.row;
        c.column = 1;
      }
      break;
    case 29:
      if (c.column > 1) {
        c.column = std::min(c.column - 1, c.width);
      } else if (c.row > 1) {
        --c.row;
        c.column = c.width;
      }
      break;
    case 30:
      if (c.row > 1) --c.row;
      break;
    case 31:
      if (c.row < lastOutputRow(c)) ++c.row;
      break;
    default:
      showChar(c, ch);
      break;
  }
}

void appendSinkChar(Console& c, std::string& out, unsigned char ch) {
  if (ch == 10 || ch == 13) {
    out += "\r\n";
    c.sinkColumn = 0;
    return;
  }
  out += static_cast<char>(ch);
  c.sinkColumn = ch == 9 ? (c.sinkColumn / 8 + 1) * 8 : c.sinkColumn + 1;
}

}  // namespace

void beginScreen(Console& c) {
  if (c.started) return;
  c.started = true;
  c.row = std::clamp(c.screen->startRow(), 1, c.height);
  c.column = std::clamp(c.screen->startColumn(), 1, c.width);
  // Row H is never written: output that would start there starts a row higher.
  if (c.row >= c.height) {
    c.screen->scrollUp(1, lastOutputRow(c));
    c.row = lastOutputRow(c);
  }
}

void hideScreenCursor(Console& c) {
  if (!c.cursorShown) return;
  c.screen->hideCursor();
  c.cursorShown = false;
}

void nextScreenRow(Console& c) {
  if (c.row < lastOutputRow(c))
    ++c.row;
  else
    c.screen->scrollUp(1, lastOutputRow(c));
  c.column = 1;
}

void writeText(Console& c, std::string_view text) {
  if (c.output) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char ch : text) appendSinkChar(c, out, static_cast<unsigned char>(ch));
    c.output->write(out);
    return;
  }
  beginScreen(c);
  hideScreenCursor(c);
  for (char ch : text) writeScreenChar(c, static_cast<unsigned char>(ch));
}

void writeLineEnd(Console& c) { writeText(c, "\r"); }

int roomLeft(const Console& c) {
  if (c.output) return redirectedWidth - c.sinkColumn;
  return c.width - (c.column - 1);
}

bool atLineStart(const Console& c) { return c.output ? c.sinkColumn == 0 : c.column == 1; }

void flushOutput(Console& c) {
  if (c.output) c.output->flush();
  if (c.screen) c.screen->flush();
}

}  // namespace npc
