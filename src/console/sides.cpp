#include "console/sides.hpp"

#include <variant>

#include "base/control_codes.hpp"
#include "base/errors.hpp"
#include "base/line_ends.hpp"

namespace npc {

namespace {

// Room checks on a stream count against the width of the old screen.
constexpr int streamWidth = 80;

// Where typed keys are not shown: the line editor draws on a screen that
// keeps nothing and shows nothing.
class NoScreen final : public Screen {
 public:
  int width() const override { return streamWidth; }
  int height() const override { return 25; }
  int startRow() const override { return 1; }
  int startColumn() const override { return 1; }
  void put(int, int, unsigned char) override {}
  void scrollUp(int, int) override {}
  void blankRows(int, int) override {}
  void bell() override {}
  void showCursor(int, int, CursorShape) override {}
  void hideCursor() override {}
  void flush() override {}
};

class KeyboardKeys final : public KeySide {
 public:
  explicit KeyboardKeys(Keyboard& keyboard) : keyboard_(keyboard) {}
  Key next() override { return keyboard_.next(); }
  void discardTypeAhead() override { keyboard_.discardTypeAhead(); }
  bool typed() const override { return true; }
  Key keyPress(std::chrono::milliseconds pause) override { return keyboard_.keyPress(pause); }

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
      if (b == ByteSource::end) raiseError(errors::inputPastEndOfFile);
      if (b == ByteSource::userBreak) return Key::userBreak();
      if (lineEnds_.passOver(b)) continue;
      if (b == control::lineFeed) b = control::carriageReturn;
      return Key::character(static_cast<unsigned char>(b));
    }
  }
  void discardTypeAhead() override {}

 private:
  ByteSource& input_;
  LineEnds lineEnds_;
};

class ScreenOutput final : public OutputSide {
 public:
  explicit ScreenOutput(Screen& screen) : view_(screen) {}
  void write(std::string_view text) override { view_.write(text); }
  void begin() override { view_.begin(); }
  int roomLeft() const override { return view_.roomLeft(); }
  bool atLineStart() const override { return view_.atLineStart(); }
  void answered(std::string_view) override { view_.write("\r"); }
  void writeDirect(std::string_view bytes) override { view_.writeDirect(bytes); }
  void flush() override { view_.flush(); }
  ScreenView& answerScreen() override { return view_; }
  bool onConsole() const override { return true; }

 private:
  ScreenView view_;
};

// No wrapping: a line end is CR LF, and columns are counted since the last
// one for the room check, against the width of the old screen. Keys typed
// on the console are shown on its screen (typedOn) as they come.
class StreamOutput final : public OutputSide {
 public:
  StreamOutput(ByteSink& sink, Screen* typedOn) : sink_(sink), typedOn_(typedOn ? *typedOn : unshown_) {}

  void write(std::string_view text) override {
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
  int roomLeft() const override { return streamWidth - column_; }
  bool atLineStart() const override { return column_ == 0; }
  void answered(std::string_view line) override {
    write(line);
    write("\r");
    // Typed on the console, the answer stays on the screen; whatever comes
    // next on it starts below.
    typedOn_.nextRow();
  }
  void writeDirect(std::string_view bytes) override {
    sink_.write(bytes);
    sink_.flush();
  }
  void flush() override {
    sink_.flush();
    typedOn_.flush();
  }
  void flushHeld() override {
    sink_.flushHeld();
    typedOn_.flush();
  }
  ScreenView& answerScreen() override { return typedOn_; }

 private:
  ByteSink& sink_;
  NoScreen unshown_;
  ScreenView typedOn_;
  int column_ = 0;
};

// A terminal without cursor control: a stream as above, with the screen's
// display rules for what is shown. The terminal shows a typed answer and
// its line end itself.
class LineOutput final : public OutputSide {
 public:
  // typed: the keys are typed on the terminal, which shows them itself.
  LineOutput(LineScreen& lines, bool typed) : lines_(lines), typed_(typed) {}

  void write(std::string_view text) override {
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
        default: lines_.show(std::string_view(&byte, 1)); ++column_;
      }
    }
  }
  int roomLeft() const override { return streamWidth - column_; }
  bool atLineStart() const override { return column_ == 0; }
  void answered(std::string_view line) override {
    if (typed_) {
      column_ = 0;
      return;
    }
    // Read from redirected input: shown as if typed.
    write(line);
    write("\r");
  }
  void writeDirect(std::string_view bytes) override {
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
  void flush() override { lines_.flush(); }
  // The terminal shows typed keys itself.
  ScreenView& answerScreen() override { return unshownView_; }
  bool onConsole() const override { return true; }

 private:
  LineScreen& lines_;
  NoScreen unshown_;
  ScreenView unshownView_{unshown_};
  const bool typed_;
  int column_ = 0;
};

}  // namespace

std::unique_ptr<KeySide> keySide(const ConsoleSetup& setup) {
  if (const auto* input = std::get_if<std::reference_wrapper<ByteSource>>(&setup.keys))
    return std::make_unique<StreamKeys>(input->get());
  return std::make_unique<KeyboardKeys>(std::get<std::reference_wrapper<Keyboard>>(setup.keys).get());
}

std::unique_ptr<OutputSide> outputSide(const ConsoleSetup& setup) {
  if (const auto* redirected = std::get_if<ConsoleSetup::Redirected>(&setup.output))
    return std::make_unique<StreamOutput>(redirected->sink, redirected->typedOn);
  if (const auto* lines = std::get_if<std::reference_wrapper<LineScreen>>(&setup.output))
    return std::make_unique<LineOutput>(lines->get(),
                                        std::holds_alternative<std::reference_wrapper<Keyboard>>(setup.keys));
  return std::make_unique<ScreenOutput>(std::get<std::reference_wrapper<Screen>>(setup.output).get());
}

}  // namespace npc
