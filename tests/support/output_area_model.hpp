// A model of what the dialogue shows on a text screen of H rows and W
// columns, written from the rules of the screen and of the answer line and
// from the README's rules for small windows and refused texts, not from the
// program's code: the expected screen for tests that type into the real
// program. Every step of it quotes the rule it follows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace npc::testing {

enum class ModelKey {
  character,  // a code from 32 to 255, or one of the control codes entered as characters
  enter,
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
  insert,
  tab,
  nothing,           // Ctrl-T, F1 to F12
  nothingInsertOff,  // Ctrl-J
  bell,              // Up, Down, PgUp, Alt with a letter, Ctrl-L ...
};

// The value of a text answer line, or nothing where it is refused.
// recordText: a name, greeting or speech, which may hold no double quote
// and no Ctrl-Z.
std::optional<std::string> textAnswerValue(std::string_view line, bool recordText);

class OutputAreaModel {
 public:
  OutputAreaModel(int height, int width);

  // Before the run: a character that stood on the screen, and where the
  // display's cursor was when the program started.
  void preset(int row, int column, unsigned char ch);
  void start(int row, int column);

  // Characters through the writing rule, control codes acting.
  void write(std::string_view text);
  void lineEnd() { write("\r"); }
  // With the room check: a text that does not fit the rest of the row
  // starts on a row of its own.
  void showText(std::string_view text);
  void showLine(std::string_view text);

  // A question: the prompt, "? ", then an answer line read key by key.
  void ask(std::string_view prompt);
  void key(ModelKey key, unsigned char code = 0);
  // Enter ends the answer line and writes the question's line end; for a
  // text question the answer is then taken or refused, and a refused one
  // is followed by "Redo from start" and the same prompt again. Returns the
  // value taken, or nothing when it was refused.
  std::optional<std::string> enterText(bool recordText);
  // Enter for a question whose answer the caller knows to be taken.
  std::string enterTaken();

  int height() const { return height_; }
  int width() const { return width_; }
  unsigned char cell(int row, int column) const;  // a blank where nothing was written
  bool answering() const { return answering_; }
  // While answering: the screen cursor at the answer cursor's place.
  int cursorRow() const;
  int cursorColumn() const;
  bool insertMode() const { return insert_; }
  int bells() const { return bells_; }
  const std::string& line() const { return text_; }

 private:
  struct Place {
    int row, column;
  };
  int lastRow() const { return height_ - 1; }
  void writeChar(unsigned char ch);
  void setCell(int row, int column, unsigned char ch);
  void showChar(unsigned char ch);
  void nextRow();
  void scroll();
  Place placeOf(std::size_t index) const;
  void enter(const std::string& chars);
  void erase(std::size_t from, std::size_t count);
  void drawRange(std::size_t from, std::size_t to);
  void drawTail(std::size_t from, std::size_t oldLength);
  void bringCursorIntoView();

  int height_, width_;
  std::vector<std::string> cells_;    // rows 1..H
  std::vector<std::string> foreign_;  // 1 where a cell still shows what stood there before the run
  int row_ = 1, column_ = 1;          // the output position; column W + 1 is the pending wrap
  int lineTop_ = 1;                   // the row the current line began on
  int bells_ = 0;

  bool answering_ = false;
  std::string prompt_;
  std::string head_;  // the line before the answer, from its first row's column 1
  std::string text_;
  std::size_t cursor_ = 0;
  bool insert_ = false;
  int startRow_ = 1, startColumn_ = 1;  // the answer's index 0; the row may be above row 1
};

}  // namespace npc::testing
