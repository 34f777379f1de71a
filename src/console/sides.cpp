#include "console/sides.hpp"

#include "base/control_codes.hpp"
#include "base/errors.hpp"
#include "console/console.hpp"
#include "console/output.hpp"

namespace npc {

namespace {

class KeyboardKeys final : public KeySide {
 public:
  explicit KeyboardKeys(Keyboard& keyboard) : keyboard_(keyboard) {}
  Key next() override { return keyboard_.next(); }
  void discardTypeAhead() override { keyboard_.discardTypeAhead(); }

 private:
  Keyboard& keyboard_;
};

// Each byte is the key of that code. A lone LF ends the line as CR does;
// the LF of a CR LF is passed over.
class StreamKeys final : public KeySide {
 public:
  explicit StreamKeys(ByteSource& input) : input_(input) {}

  Key next() override {
    for (;;) {
      int b = input_.get();
      if (b == ByteSource::end) raiseError(62);
      if (b == ByteSource::userBreak) return Key::userBreak();
      const bool afterCR = afterCR_;
      afterCR_ = b == control::carriageReturn;
      if (b == control::lineFeed) {
        if (afterCR) continue;
        b = control::carriageReturn;
      }
      return Key::character(static_cast<unsigned char>(b));
    }
  }
  void discardTypeAhead() override {}

 private:
  ByteSource& input_;
  bool afterCR_ = false;  // the last byte was a CR: an LF right after it belongs to it
};

class ScreenOutput final : public OutputSide {
 public:
  void write(Console& c, std::string_view text) override { writeScreenText(c, text); }
  void begin(Console& c) override { beginScreen(c); }
  int roomLeft(const Console& c) const override { return c.width - (c.column - 1); }
  bool atLineStart(const Console& c) const override { return c.column == 1; }
  void answered(Console& c, std::string_view) override { writeScreenText(c, "\r"); }
  void writeDirect(Console& c, std::string_view bytes) override { writeScreenDirect(c, bytes); }
  void flush(Console& c) override {
    if (c.screen) c.screen->flush();
  }
};

// No wrapping: a line end is CR LF, and columns are counted since the last
// one for the room check, against the width of the old screen.
class StreamOutput final : public OutputSide {
 public:
  explicit StreamOutput(ByteSink& sink) : sink_(sink) {}

  void write(Console&, std::string_view text) override {
    std::string out;
    out.reserve(text.size() + 8);
    for (char byte : text) {
      const auto ch = static_cast<unsigned char>(byte);
      if (ch == control::lineFeed || ch == control::carriageReturn) {
        out += "\r\n";
        column_ = 0;
        continue;
      }
      out += byte;
      column_ = ch == control::tab ? (column_ / control::tabStop + 1) * control::tabStop : column_ + 1;
    }
    sink_.write(out);
  }
  void begin(Console&) override {}
  int roomLeft(const Console&) const override { return width - column_; }
  bool atLineStart(const Console&) const override { return column_ == 0; }
  void answered(Console& c, std::string_view line) override {
    write(c, line);
    write(c, "\r");
    // Typed on the console, the answer stays on the screen; whatever comes
    // next on it starts below.
    if (c.echo && c.keyboard) nextScreenRow(c);
  }
  void writeDirect(Console&, std::string_view bytes) override {
    sink_.write(bytes);
    sink_.flush();
  }
  void flush(Console& c) override {
    sink_.flush();
    if (c.screen) c.screen->flush();
  }

 private:
  static constexpr int width = 80;
  ByteSink& sink_;
  int column_ = 0;
};

// A terminal without cursor control: a stream as above, with the screen's
// display rules for what is shown. The terminal shows a typed answer and
// its line end itself.
class LineOutput final : public OutputSide {
 public:
  explicit LineOutput(LineScreen& lines) : lines_(lines) {}

  void write(Console&, std::string_view text) override {
    for (char byte : text) {
      const auto ch = static_cast<unsigned char>(byte);
      switch (ch) {
        case control::bell: lines_.bell(); break;
        case control::tab:
          do lines_.show(" ");
          while (++column_ % control::tabStop != 0);
          break;
        case control::clearScreen:  // a new page is a new line here
          if (column_ == 0) break;
          [[fallthrough]];
        case control::lineFeed:
        case control::carriageReturn:
          lines_.lineEnd();
          column_ = 0;
          break;
        case control::cursorHome:  // cursor moves: not on a stream
        case control::cursorRight:
        case control::cursorLeft:
        case control::cursorUp:
        case control::cursorDown: break;
        default:
          lines_.show(std::string_view(&byte, 1));
          ++column_;
      }
    }
  }
  void begin(Console&) override {}
  int roomLeft(const Console&) const override { return width - column_; }
  bool atLineStart(const Console&) const override { return column_ == 0; }
  void answered(Console& c, std::string_view line) override {
    if (c.keyboard) {
      column_ = 0;
      return;
    }
    // Read from redirected input: shown as if typed.
    write(c, line);
    write(c, "\r");
  }
  void writeDirect(Console&, std::string_view bytes) override {
    for (char byte : bytes) {
      const auto ch = static_cast<unsigned char>(byte);
      if (ch == control::carriageReturn || ch == control::lineFeed)
        lines_.raw(std::string_view(&byte, 1));
      else if (ch == control::bell)
        lines_.bell();
      else
        lines_.show(std::string_view(&byte, 1));
    }
    lines_.flush();
  }
  void flush(Console&) override { lines_.flush(); }

 private:
  static constexpr int width = 80;
  LineScreen& lines_;
  int column_ = 0;
};

}  // namespace

std::unique_ptr<KeySide> keySide(const ConsoleSetup& setup) {
  if (setup.input) return std::make_unique<StreamKeys>(*setup.input);
  if (setup.keyboard) return std::make_unique<KeyboardKeys>(*setup.keyboard);
  return nullptr;
}

std::unique_ptr<OutputSide> outputSide(const ConsoleSetup& setup) {
  if (setup.output) return std::make_unique<StreamOutput>(*setup.output);
  if (setup.lines) return std::make_unique<LineOutput>(*setup.lines);
  return std::make_unique<ScreenOutput>();
}

}  // namespace npc
