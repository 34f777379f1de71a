// The two sides of the dialogue, each decided once at start: where the keys
// of an answer come from (the keyboard, or the bytes of redirected standard
// input), and where output goes (the screen, or redirected standard output).
// Each side owns what it writes to and what it keeps of it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "console/screen_view.hpp"
#include "ports/host.hpp"

namespace npc {

class KeySide {
 public:
  virtual ~KeySide() = default;
  // The next key of an answer. The byte stream raises 62 "Input past end
  // of file" at its end.
  virtual Key next() = 0;
  virtual void discardTypeAhead() = 0;
  // Whether the keys are typed on the console, and the key wait's key there.
  virtual bool typed() const { return false; }
  virtual Key keyPress(std::chrono::milliseconds) { return next(); }
};

class OutputSide {
 public:
  virtual ~OutputSide() = default;
  // Characters with the meanings of the control codes.
  virtual void write(std::string_view text) = 0;
  // Takes the place to start from before a room check.
  virtual void begin() {}
  virtual int roomLeft() const = 0;
  virtual bool atLineStart() const = 0;
  // The answer just read, as this side shows it, and its line end.
  virtual void answered(std::string_view line) = 0;
  // Bytes that go straight to standard output, as the fatal report does.
  virtual void writeDirect(std::string_view bytes) = 0;
  virtual void flush() = 0;
  // flush, and what the stream holds back until the next wait for input.
  virtual void flushHeld() { flush(); }
  // The screen an answer's keys are shown on as they come; one that draws
  // nothing where they are not shown.
  virtual ScreenView& answerScreen() = 0;
  // Whether output goes to the console (the screen, or a terminal's lines).
  virtual bool onConsole() const { return false; }
};

std::unique_ptr<KeySide> keySide(const ConsoleSetup& setup);
std::unique_ptr<OutputSide> outputSide(const ConsoleSetup& setup);

}  // namespace npc
