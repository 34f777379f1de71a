#include "console/line_editor.hpp"

#include <algorithm>
#include <string_view>

#include "base/ascii.hpp"
#include "base/control_codes.hpp"
#include "console/screen_view.hpp"
#include "base/errors.hpp"

namespace npc {

namespace {

bool isWordChar(unsigned char ch) { return isAsciiAlnum(ch); }

struct ScreenPlace {
  int row;
  int column;
};

// What a key does, once the key table has been applied.
enum class Action {
  enter,
  userBreak,
  nothing,
  bell,
  insertChar,
  backspace,
  del,
  left,
  right,
  home,
  end,
  wordLeft,
  wordRight,
  eraseToEnd,
  eraseLine,
  toggleInsert,
  tab,
  nothingInsertOff,  // Ctrl-J
  redraw,            // the window was resized
};

Action actionOfCode(unsigned char code) {
  using control::ctrl;
  switch (code) {
    case ctrl('B'): return Action::wordLeft;
    case ctrl('C'): return Action::userBreak;
    case ctrl('E'): return Action::eraseToEnd;
    case ctrl('F'): return Action::wordRight;
    case control::backspace: return Action::backspace;
    case control::tab: return Action::tab;
    case ctrl('J'): return Action::nothingInsertOff;
    case ctrl('K'): return Action::home;
    case control::carriageReturn: return Action::enter;
    case ctrl('N'): return Action::end;
    case ctrl('R'): return Action::toggleInsert;
    case ctrl('T'): return Action::nothing;
    case ctrl('U'):
    case control::escape: return Action::eraseLine;
    case control::cursorRight: return Action::right;
    case control::cursorLeft: return Action::left;
    case 0:
    case control::bell:
    case ctrl('L'):
    case control::cursorUp:
    case control::cursorDown: return Action::bell;
    default: return Action::insertChar;  // Ctrl-A, D, O, P, Q, S, V to Z, and 32..255
  }
}

Action actionOfNamed(NamedKey key) {
  switch (key) {
    case NamedKey::left: return Action::left;
    case NamedKey::right: return Action::right;
    case NamedKey::home: return Action::home;
    case NamedKey::end: return Action::end;
    case NamedKey::del: return Action::del;
    case NamedKey::insert: return Action::toggleInsert;
    case NamedKey::ctrlLeft: return Action::wordLeft;
    case NamedKey::ctrlRight: return Action::wordRight;
    case NamedKey::ctrlEnd: return Action::eraseToEnd;
    case NamedKey::function:
    case NamedKey::none: return Action::nothing;
    case NamedKey::up:
    case NamedKey::down:
    case NamedKey::pageUp:
    case NamedKey::pageDown:
    case NamedKey::ctrlHome:
    case NamedKey::ctrlPageUp:
    case NamedKey::ctrlPageDown:
    case NamedKey::shiftTab:
    case NamedKey::modifiedFunction:
    case NamedKey::alt:
    case NamedKey::unmapped: return Action::bell;
  }
  return Action::nothing;
}

struct Step {
  Action action = Action::nothing;
  unsigned char code = 0;  // for insertChar: the character
};

bool switchesInsertOff(Action a) {
  switch (a) {
    case Action::enter:
    case Action::eraseLine:
    case Action::eraseToEnd:
    case Action::home:
    case Action::end:
    case Action::left:
    case Action::right:
    case Action::wordLeft:
    case Action::wordRight:
    case Action::nothingInsertOff: return true;
    default: return false;
  }
}

class AnswerEntry {
 public:
  AnswerEntry(KeySide& keys, OutputSide& out) : keys_(keys), out_(out), view_(out.answerScreen()) {
    view_.begin();
    if (view_.column() > view_.width()) view_.wrapRow();
    startRow_ = view_.row();
    startColumn_ = view_.column();
    head_ = view_.lineHead();
  }

  std::string run() {
    for (;;) {
      const Step step = nextStep();
      if (switchesInsertOff(step.action)) insert_ = false;
      if (step.action == Action::enter) break;
      apply(step);
    }
    const ScreenPlace at = inView(cursor_);
    view_.hideCursor();
    view_.place(at.row, at.column);
    return std::move(text_);
  }

 private:
  // The next key's action, with the character it enters.
  Step nextStep() {
    const ScreenPlace at = inView(cursor_);
    view_.showCursor(at.row, at.column, insert_ ? CursorShape::block : CursorShape::underline);
    view_.flush();
    Key key = keys_.next();
    switch (key.kind) {
      case KeyKind::character: return {actionOfCode(key.code), key.code};
      case KeyKind::glyph:
        // A control code's symbol enters the code where the table enters the
        // code as a character; one that would act rings the bell instead.
        if (actionOfCode(key.code) == Action::insertChar) return {Action::insertChar, key.code};
        return {Action::bell};
      case KeyKind::named: return {actionOfNamed(key.named)};
      case KeyKind::userBreak: return {Action::userBreak};
      case KeyKind::resized: return {Action::redraw};
      case KeyKind::ignored: break;
    }
    return {Action::nothing};
  }

  void apply(const Step& step) {
    const std::size_t length = text_.size();
    switch (step.action) {
      case Action::insertChar: enter(std::string(1, static_cast<char>(step.code))); break;
      case Action::tab: enter(std::string(control::tabStop - cursor_ % control::tabStop, ' ')); break;
      case Action::right:
        if (cursor_ < length)
          ++cursor_;
        else
          enter(" ");
        break;
      case Action::left:
        if (cursor_ > 0) --cursor_;
        break;
      case Action::backspace:
        if (length == 0) break;
        if (cursor_ > 0) --cursor_;
        erase(cursor_, 1);
        break;
      case Action::del:
        if (cursor_ < length) erase(cursor_, 1);
        break;
      case Action::home: cursor_ = 0; break;
      case Action::end: cursor_ = length; break;
      case Action::wordLeft:
        while (cursor_ > 0 && !isWordChar(text_[cursor_ - 1])) --cursor_;
        while (cursor_ > 0 && isWordChar(text_[cursor_ - 1])) --cursor_;
        break;
      case Action::wordRight:
        while (cursor_ < length && isWordChar(text_[cursor_])) ++cursor_;
        while (cursor_ < length && !isWordChar(text_[cursor_])) ++cursor_;
        break;
      case Action::eraseToEnd: erase(cursor_, length - cursor_); break;
      case Action::eraseLine:
        erase(0, length);
        cursor_ = 0;
        break;
      case Action::toggleInsert: insert_ = !insert_; break;
      case Action::bell: bell(); break;
      case Action::userBreak: endByBreak(); break;
      case Action::redraw: redraw(); break;
      case Action::enter:
      case Action::nothing:
      case Action::nothingInsertOff: break;
    }
  }

  // Typed characters at the cursor, all or none.
  void enter(std::string_view chars) {
    const std::size_t grown = insert_ ? text_.size() + chars.size() : std::max(text_.size(), cursor_ + chars.size());
    if (grown > longestAnswer) {
      bell();
      return;
    }
    const std::size_t from = cursor_, oldLength = text_.size();
    if (insert_) {
      text_.insert(cursor_, chars);
      cursor_ += chars.size();
      if (!drawShifted(from, static_cast<int>(chars.size()), oldLength)) drawTail(from);
    } else {
      text_.replace(cursor_, std::min(chars.size(), text_.size() - cursor_), chars);
      cursor_ += chars.size();
      drawRange(from, cursor_);
    }
  }

  void erase(std::size_t from, std::size_t count) {
    if (count == 0) return;
    const std::size_t oldLength = text_.size();
    text_.erase(from, count);
    if (!drawShifted(from, -static_cast<int>(count), oldLength)) drawTail(from);
  }

  void bell() { view_.bell(); }

  // The whole line again at the new size, its prompt included; the text,
  // the cursor's index and the mode stay as they are.
  void redraw() {
    view_.place(startRow_, startColumn_);
    const TypedAnswer answer = typed();
    if (view_.takeNewSize(&answer)) adoptScreen();
  }

  // The cursor's row, and the end's where the rows allow; the end stands
  // for the last character drawn, or the cursor after it.
  TypedAnswer typed() const { return {head_, text_, cursor_, cursor_ < text_.size() ? text_.size() - 1 : cursor_}; }

  // After the screen was drawn anew: the output position is the answer's start.
  void adoptScreen() {
    if (view_.column() > view_.width()) {
      startRow_ = view_.row() + 1;
      startColumn_ = 1;
    } else {
      startRow_ = view_.row();
      startColumn_ = view_.column();
    }
    shown_ = text_.size();
  }

  [[noreturn]] void endByBreak() {
    cursor_ = text_.size();
    keys_.discardTypeAhead();
    const ScreenPlace at = inView(cursor_);
    view_.place(at.row, at.column);
    out_.writeDirect("*Break*");
    throw RunEnd{EndCause::userBreak};
  }

  // The screen place of an index of the line; the rows below the output
  // area are not there yet.
  ScreenPlace placeOf(std::size_t index) const {
    const int linear = startColumn_ - 1 + static_cast<int>(index);
    return {startRow_ + linear / view_.width(), linear % view_.width() + 1};
  }

  // The screen place of the cursor's index, its row brought onto the output
  // area with as little movement as there is: from below by scrolling up,
  // the rows that come in drawn; from above (only in a window smaller than
  // the answer) by drawing the screen again with the cursor's row on top.
  ScreenPlace inView(std::size_t index) {
    const int last = view_.height() - 1;
    ScreenPlace at = placeOf(index);
    if (at.row >= 1 && at.row <= last) return at;
    if (at.row > last) {
      scrollAnswer(at.row - last);
    } else {
      view_.place(startRow_, startColumn_);
      TypedAnswer answer = typed();
      answer.rather = index + static_cast<std::size_t>((last - 1) * view_.width());
      view_.drawAgain(&answer);
      adoptScreen();
    }
    return placeOf(index);
  }

  // Scrolls the output area up by rows and draws the answer's characters on
  // the rows that came in, but for those from skip to skipEnd, which the
  // caller writes.
  void scrollAnswer(int rows, std::size_t skip = 0, std::size_t skipEnd = 0) {
    const int last = view_.height() - 1;
    for (int k = 0; k < std::min(rows, last); ++k) view_.scroll();
    startRow_ -= rows;
    for (std::size_t i = 0; i < text_.size(); ++i)
      if ((i < skip || i >= skipEnd) && placeOf(i).row > last - rows) putAt(i, static_cast<unsigned char>(text_[i]));
  }

  // Only what is on the output area is drawn; the rest when it comes into view.
  void putAt(std::size_t index, unsigned char ch) {
    ScreenPlace at = placeOf(index);
    if (at.row < 1 || at.row > view_.height() - 1) return;
    if (at.column == 1 && index > 0) view_.markWrapped(at.row - 1);  // above row 1 nothing is marked
    view_.put(at.row, at.column, ch);
  }

  // Written as any output is: a character for the row below the output area
  // scrolls it, as long as the cursor's row stays on the area; what is left
  // below is drawn when it comes into view.
  void drawRange(std::size_t from, std::size_t to) {
    const int last = view_.height() - 1;
    for (std::size_t i = from; i < to; ++i) {
      if (placeOf(i).row > last && placeOf(cursor_).row > 1) scrollAnswer(1, i, to);
      putAt(i, static_cast<unsigned char>(text_[i]));
    }
    shown_ = std::max(shown_, to);
  }

  // The index shown at a place of the line's rows.
  std::size_t indexAt(int row, int column) const {
    return static_cast<std::size_t>((row - startRow_) * view_.width() + column - startColumn_);
  }

  // An insertion of count characters at from, or a deletion (count below
  // 0), drawn for fewer bytes where the screen moves cells within a row:
  // each row of the tail is moved and only what comes into it is written
  // (what was inserted, what is carried over a row's end). It leaves the
  // screen as writing the tail again would; where it cannot, it returns
  // false and the caller writes the tail again.
  bool drawShifted(std::size_t from, int count, std::size_t oldLength) {
    const int width = view_.width(), last = view_.height() - 1, n = count > 0 ? count : -count;
    const ScreenPlace at = placeOf(from);
    if (!view_.canShiftCells(count) || n >= width - at.column + 1) return false;
    // What stands after the old end on its row would be moved along.
    const ScreenPlace end = placeOf(oldLength);
    if (end.row >= 1 && end.row <= last && end.column > 1 && !view_.blankFrom(end.row, end.column)) return false;
    // The rows the tail is written onto below the area come in as writing
    // would bring them, blank; so they are written whole.
    const std::size_t length = text_.size();
    int fresh = last + 1;
    while (length > 0 && placeOf(length - 1).row > last && placeOf(cursor_).row > 1) {
      scrollAnswer(1, 0, text_.size());
      fresh = std::max(fresh - 1, 1);
    }
    const int firstRow = placeOf(from).row;
    const int lastRow = placeOf(std::max(length, oldLength) - 1).row;
    // An insertion from the bottom up, so that the cursor ends where the
    // insertion leaves it; a deletion from the top, where its cursor stands.
    const int top = std::max(firstRow, 1), bottom = std::min(lastRow, last);
    for (int k = 0; k <= bottom - top; ++k) {
      const int r = count > 0 ? bottom - k : top + k;
      const std::size_t first = indexAt(r, r == firstRow ? placeOf(from).column : 1);
      const std::size_t rowEnd = indexAt(r, width) + 1;
      std::size_t put = first, putEnd = std::min(rowEnd, length);
      if (first < oldLength && r < fresh) {
        if (!view_.shiftCells(r, r == firstRow ? placeOf(from).column : 1, count)) return false;
        if (count > 0)
          putEnd = std::min(putEnd, first + static_cast<std::size_t>(n));
        else
          put = std::max(first, rowEnd - static_cast<std::size_t>(n));
      }
      for (std::size_t i = put; i < putEnd; ++i) putAt(i, static_cast<unsigned char>(text_[i]));
    }
    shown_ = length;
    return true;
  }

  // The rest of the line from a change on, and blanks where it got shorter.
  void drawTail(std::size_t from) {
    drawRange(from, text_.size());
    for (std::size_t i = std::max(from, text_.size()); i < shown_; ++i) putAt(i, ' ');
    shown_ = text_.size();
  }

  KeySide& keys_;
  OutputSide& out_;
  ScreenView& view_;  // where the keys are shown as they come; one that draws nothing where not shown
  std::string text_;
  std::size_t cursor_ = 0;
  bool insert_ = false;
  int startRow_ = 1;  // above the output area where it has gone off the top
  int startColumn_ = 1;
  std::string head_;       // the line before the answer: the prompt
  std::size_t shown_ = 0;  // characters of the line on the screen
};

}  // namespace

std::string readAnswerLine(KeySide& keys, OutputSide& out) { return AnswerEntry(keys, out).run(); }

}  // namespace npc
