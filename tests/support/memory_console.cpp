/*
 * Keeps a console's screen, keys and input bytes in memory, so that a test can script what is read
 * and inspect what was drawn. Screen places count from 1 and are checked before the grid is
 * touched, while the grid itself counts from 0. Keys and pauses share one queue, which reading and
 * discarding both consume from the front.
 */
#include "support/memory_console.hpp"

#include <algorithm>
#include <optional>
#include <tuple>

namespace npc::testing {

MemoryScreen::MemoryScreen(int width, int height, int startRow, int startColumn)
    : width_(width),
      height_(height),
      startRow_(startRow),
      startColumn_(startColumn),
      grid_(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), ' ')) {}

void MemoryScreen::check(int row, int column) const {
  if (row < 1 || row > height_ || column < 1 || column > width_)
    throw std::out_of_range("screen place " + std::to_string(row) + "," + std::to_string(column) +
                            " is off the screen");
}

void MemoryScreen::put(int row, int column, unsigned char ch) {
  check(row, column);
  grid_[row - 1][column - 1] = static_cast<char>(ch);
  ++puts;
}

// Rows top to bottom move up by one: with 1 and 3, row 2 goes to row 1, row 3 to row 2, and row 3
// becomes blank.
void MemoryScreen::scrollUp(int top, int bottom) {
  check(top, 1);
  check(bottom, 1);
  for (int r = top; r < bottom; ++r) grid_[r - 1] = grid_[r];
  grid_[bottom - 1].assign(width_, ' ');
  ++scrolls;
}

void MemoryScreen::blankRows(int top, int bottom) {
  check(top, 1);
  check(bottom, 1);
  for (int r = top; r <= bottom; ++r) grid_[r - 1].assign(width_, ' ');
}

void MemoryScreen::showCursor(int row, int column, CursorShape shape) {
  check(row, column);
  cursorVisible = true;
  cursorRow = row;
  cursorColumn = column;
  cursorShape = shape;
}

void MemoryScreen::placeCursor(int row, int column) {
  check(row, column);
  placedRow = row;
  placedColumn = column;
}

void MemoryScreen::resize(int width, int height) { newSize_ = {width, height}; }

// Until this runs, width(), height() and the checks keep the old size. Of several resizes before
// it, only the last is seen.
bool MemoryScreen::takeNewSize() {
  if (!newSize_) return false;
  std::tie(width_, height_) = *newSize_;
  newSize_.reset();
  grid_.assign(static_cast<std::size_t>(height_), std::string(static_cast<std::size_t>(width_), '?'));
  return true;
}

const std::string& MemoryScreen::line(int row) const {
  check(row, 1);
  return grid_[row - 1];
}

std::string MemoryScreen::text(int row) const {
  const std::string& r = line(row);
  // On a blank row the search gives npos, and adding 1 wraps to 0, so the result is empty.
  return r.substr(0, r.find_last_not_of(' ') + 1);
}

std::vector<std::string> MemoryScreen::rows() const {
  std::vector<std::string> all;
  for (int r = 1; r <= height_; ++r) all.push_back(text(r));
  while (!all.empty() && all.back().empty()) all.pop_back();
  return all;
}

void MemoryScreen::fill(int row, std::string_view content) {
  check(row, 1);
  std::string& r = grid_[row - 1];
  r.assign(width_, ' ');
  // Content longer than the row is cut, so the row keeps its width.
  r.replace(0, std::min(content.size(), r.size()), content.substr(0, r.size()));
}

void ScriptedKeyboard::type(const std::vector<Key>& keys) {
  for (const Key& k : keys) script_.emplace_back(k);
}

void ScriptedKeyboard::type(std::string_view characters) { type(keysOf(characters)); }

void ScriptedKeyboard::pause() { script_.emplace_back(std::nullopt); }

Key ScriptedKeyboard::next() {
  while (!script_.empty() && !script_.front()) script_.pop_front();
  if (script_.empty()) throw KeysRanOut();
  Key k = *script_.front();
  script_.pop_front();
  return k;
}

// Drops the keys up to the first pause and that pause too: from a, b, pause, c only c is left.
// With a pause in front, no key is lost.
void ScriptedKeyboard::discardTypeAhead() {
  ++discards;
  while (!script_.empty() && script_.front()) script_.pop_front();
  if (!script_.empty()) script_.pop_front();
}

std::size_t ScriptedKeyboard::left() const {
  std::size_t n = 0;
  for (const auto& k : script_) n += k.has_value();
  return n;
}

std::vector<Key> keysOf(std::string_view characters) {
  std::vector<Key> keys;
  // Without the cast, bytes from 128 up could turn negative where char is signed.
  for (char c : characters) keys.push_back(Key::character(static_cast<unsigned char>(c)));
  return keys;
}

MemorySource::MemorySource(std::string_view bytes) { append(bytes); }

void MemorySource::append(std::string_view bytes) {
  for (char c : bytes) script_.push_back(static_cast<unsigned char>(c));
}

int MemorySource::get() {
  // The end is not consumed, so bytes appended later can still be read.
  if (next_ == script_.size()) return end;
  return script_[next_++];
}

}  // namespace npc::testing
