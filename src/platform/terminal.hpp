// The console on a real terminal: the screen through terminfo, the keys
// through the key decoder, in the terminal's raw mode (TerminalModes).
//
// Sequences it sends (the terminfo entry's own values where it has them):
//   cup csr el bel         placing, scroll region rows 1..H-1, blanking, bell
//   ich ich1 smir rmir     cells of a row moved right (an insertion in an answer)
//   dch dch1               and left (a deletion), where the entry has them
//   civis cnorm            cursor hidden while output is written, shown while
//                          a key is awaited
//   ESC [ 4 SP q / 2 SP q  underline (overwrite) / block (insert) cursor,
//   ESC [ 0 SP q           and the terminal's own shape again at the end,
//                          only where the entry names Ss or TERM has no
//                          entry (cvvis / cnorm stand in elsewhere)
//   smkx rmkx              keypad transmit mode while keys are read
//   u7 (ESC [ 6 n)         where the cursor stands at start
//   sc rc                  around resetting the scroll region at the end
// All output of one flush() goes out in a single write(). After a resize
// (SIGWINCH), or when a continued run is in the foreground again, the size
// is read again (TIOCGWINSZ), and the cursor's place and the scroll region
// are taken as unknown, so they are sent afresh.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/keyboard.hpp"
#include "ports/screen.hpp"
#include "platform/keys.hpp"
#include "platform/terminal_modes.hpp"
#include "platform/terminfo.hpp"

namespace npc {

// Where a terminal's bytes go: each update in one call, and so in one
// write() where the terminal takes it. False where the terminal vanished or
// an ending signal cut the write short.
class TerminalOutput {
 public:
  virtual ~TerminalOutput() = default;
  virtual bool write(std::string_view bytes) noexcept = 0;
};

// Straight to a file descriptor.
class FdTerminalOutput final : public TerminalOutput {
 public:
  explicit FdTerminalOutput(int fd) : fd_(fd) {}
  bool write(std::string_view bytes) noexcept override;

 private:
  int fd_;
};

struct TerminalSetup {
  int keyFd = -1;             // keys, and the answer to the position request
  int screenFd = -1;          // what the screen is written to
  bool readKeys = true;       // false: the keys are not the console; raw mode only while asking the position
  std::string term;           // TERM; empty or unknown: xterm's sequences
  bool utf8 = true;           // the terminal's character set
  std::vector<int> ownedFds;  // closed when the terminal is restored
  // What the screen's bytes go through; none: straight to screenFd.
  std::shared_ptr<TerminalOutput> output;
  std::chrono::milliseconds positionTimeout{200};
  // How long the rest of an escape sequence (or of a UTF-8 character) is
  // waited for, from its first byte; then an ESC alone is the Esc key.
  std::chrono::milliseconds escapeTimeout = defaultEscapeWait;
};

// The escape wait for a value of ESCDELAY (milliseconds), read as ncurses
// reads it: a whole number from 0 up, in C's notation (10, 0x10, 010);
// anything else, or no value, leaves the default.
std::chrono::milliseconds escapeDelay(const char* value);

class Terminal final : public Screen, public Keyboard {
 public:
  // Raises a start-up failure for a terminal that cannot be driven or is too
  // small to hold an output area.
  explicit Terminal(TerminalSetup setup);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  int width() const override { return width_; }
  int height() const override { return height_; }
  int startRow() const override { return startRow_; }
  int startColumn() const override { return startColumn_; }

  void put(int row, int column, unsigned char ch) override;
  void scrollUp(int top, int bottom) override;
  void blankRows(int top, int bottom) override;
  bool shiftCells(int row, int column, int count) override;
  bool canShiftCells(int count) const override;
  void bell() override;
  void showCursor(int row, int column, CursorShape shape) override;
  void hideCursor() override;
  void placeCursor(int row, int column) override;
  void flush() override;
  bool takeNewSize() override;

  Key next() override;
  void discardTypeAhead() override;
  void pauseFor(std::chrono::milliseconds length) override;

  // Gives the terminal back its settings, keypad mode, cursor and scroll
  // region; the cursor stays where the output left it. Safe to call twice.
  void restore() noexcept;

  bool utf8() const { return setup_.utf8; }

 private:
  enum class Shape { unknown, underline, block };
  // What the terminal has been told, as far as it is known.
  struct Sent {
    bool placeKnown = false;
    int row = 0;
    int column = 0;
    bool visible = true;  // assumed at start; the first hide is sent
    Shape shape = Shape::unknown;
    int regionTop = 0;  // 0: the whole screen; -1: not known
    int regionBottom = 0;
  };

  void askPosition();
  std::string cursorHiding();
  void settleCursor();
  void armRestore();
  void moveTo(int row, int column);
  void emit(const std::string& bytes) { out_ += bytes; }
  void writeOut(std::string_view bytes);
  void takeBackAfterStop();
  // Continued and back in the foreground: takes the terminal again (the
  // whole screen is drawn anew at the next look at its size). True then.
  bool takeBackOnReturn();
  std::string shapeBytes(Shape shape) const;
  std::string restoreBytes(bool everything) const;
  void readInput(int timeoutMs);
  [[noreturn]] void lostTerminal();

  TerminalSetup setup_;
  std::shared_ptr<TerminalOutput> output_;
  TerminalStrings caps_;
  KeyDecoder decoder_;
  int width_ = 80;
  int height_ = 25;
  int startRow_ = 25;
  int startColumn_ = 1;

  TerminalModes modes_;
  ForegroundReturn resume_;
  // Where the run stands with the terminal.
  enum class Life {
    drawing,
    restored,      // given back; nothing more is sent but the last flush
    screenClosed,  // given back, and the screen's descriptor closed with it
  };
  Life life_ = Life::drawing;
  bool restored() const { return life_ == Life::restored || life_ == Life::screenClosed; }
  // What the run changed in the terminal, for restore() to undo.
  struct Changed {
    bool keypad = false;
    bool shape = false;
    bool cursor = false;
  };
  Changed changed_;
  bool resizeSeen_ = false;  // a resize signal came that takeNewSize has not looked at

  std::string out_;
  Sent sent_;
  bool hideAsked_ = false;
  bool wantVisible_ = false;
  int wantRow_ = 1;
  int wantColumn_ = 1;
  Shape wantShape_ = Shape::underline;
};

// Whether the terminal type can do what the screen needs: place the cursor
// and scroll part of its screen. An unknown type is taken as xterm.
bool drawsScreen(const std::string& term);

// Which standard streams are the console.
struct ConsoleSides {
  bool keys = false;    // standard input is a terminal
  bool screen = false;  // standard output is a terminal
};

// The terminal for a run: keys on standard input when it is a terminal, the
// screen on standard output when it is one; where only one of them is, the
// other side is the controlling terminal (/dev/tty). None when neither is.
std::unique_ptr<Terminal> openTerminal(ConsoleSides sides, std::string term);

// Whether the character set of the user's locale (LC_CTYPE) is UTF-8; the
// process's own locale is not changed.
bool localeIsUtf8();

}  // namespace npc
