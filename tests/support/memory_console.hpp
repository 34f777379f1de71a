// In-memory stand-ins for the terminal and the standard streams, for tests
// that drive the dialogue without a terminal.
#pragma once

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ports/keyboard.hpp"
#include "ports/screen.hpp"
#include "ports/streams.hpp"

namespace npc::testing {

// A width x height grid of bytes; writes outside it are faults of the caller.
class MemoryScreen : public Screen {
 public:
  MemoryScreen(int width, int height, int startRow = 1, int startColumn = 1);

  int width() const override { return width_; }
  int height() const override { return height_; }
  int startRow() const override { return startRow_; }
  int startColumn() const override { return startColumn_; }

  void put(int row, int column, unsigned char ch) override;
  void scrollUp(int top, int bottom) override;
  void blankRows(int top, int bottom) override;
  void bell() override { ++bells; }
  void showCursor(int row, int column, CursorShape shape) override;
  void hideCursor() override { cursorVisible = false; }
  void placeCursor(int row, int column) override;
  void flush() override { ++flushes; }
  bool takeNewSize() override;

  // The window resized: the new size is taken at the next takeNewSize(),
  // and until something is drawn every cell shows '?', since what a
  // terminal makes of its rows at a resize is not known.
  void resize(int width, int height);

  // Row r exactly as wide as the screen, and with its trailing blanks cut.
  const std::string& line(int row) const;
  std::string text(int row) const;
  // Every row, trailing blanks cut, trailing empty rows dropped.
  std::vector<std::string> rows() const;
  // Fills a row, e.g. the last one, to see that nothing touches it.
  void fill(int row, std::string_view content);

  bool cursorVisible = true;
  int cursorRow = 0;
  int cursorColumn = 0;
  CursorShape cursorShape = CursorShape::underline;
  int placedRow = 0;  // placeCursor's place
  int placedColumn = 0;
  int bells = 0;
  int flushes = 0;
  int puts = 0;
  int scrolls = 0;

 private:
  void check(int row, int column) const;

  int width_, height_, startRow_, startColumn_;
  std::optional<std::pair<int, int>> newSize_;
  std::vector<std::string> grid_;
};

// Thrown when the dialogue wants a key the script does not have.
struct KeysRanOut : std::runtime_error {
  KeysRanOut() : std::runtime_error("the keyboard script ran out of keys") {}
};

// Keys typed in the order given. A pause marks where time passes: keys
// after it were typed later, so discarding type-ahead stops there.
class ScriptedKeyboard : public Keyboard {
 public:
  ScriptedKeyboard() = default;
  explicit ScriptedKeyboard(std::vector<Key> keys) { type(keys); }

  void type(const std::vector<Key>& keys);
  void type(std::string_view characters);  // each byte a character key
  void pause();

  Key next() override;
  void discardTypeAhead() override;

  std::size_t left() const;  // keys not yet read
  int discards = 0;

 private:
  std::deque<std::optional<Key>> script_;  // empty entries are pauses
};

std::vector<Key> keysOf(std::string_view characters);

// Redirected standard input: its bytes, then the end. A break can be placed
// between bytes.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes = {});
  void append(std::string_view bytes);
  void breakHere() { script_.push_back(userBreak); }
  int get() override;
  std::size_t left() const { return script_.size() - next_; }

 private:
  std::vector<int> script_;
  std::size_t next_ = 0;
};

// Redirected standard output.
class MemorySink : public ByteSink {
 public:
  void write(std::string_view bytes) override { this->bytes += bytes; }
  void flush() override { ++flushes; }

  std::string bytes;
  int flushes = 0;
};

}  // namespace npc::testing
