// The two sides of the dialogue, each decided once at start: where the keys
// of an answer come from (the keyboard, or the bytes of redirected standard
// input), and where output goes (the screen, or redirected standard output).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ports/host.hpp"

namespace npc {

class Console;

class KeySide {
 public:
  virtual ~KeySide() = default;
  // The next key of an answer. The byte stream raises 62 "Input past end
  // of file" at its end.
  virtual Key next() = 0;
  virtual void discardTypeAhead() = 0;
};

class OutputSide {
 public:
  virtual ~OutputSide() = default;
  // Characters with the meanings of the control codes.
  virtual void write(Console& console, std::string_view text) = 0;
  // Takes the place to start from before a room check.
  virtual void begin(Console& console) = 0;
  virtual int roomLeft(const Console& console) const = 0;
  virtual bool atLineStart(const Console& console) const = 0;
  // The answer just read, as this side shows it, and its line end.
  virtual void answered(Console& console, std::string_view line) = 0;
  // Bytes that go straight to standard output, as the fatal report does.
  virtual void writeDirect(Console& console, std::string_view bytes) = 0;
  virtual void flush(Console& console) = 0;
};

std::unique_ptr<KeySide> keySide(const ConsoleSetup& setup);
std::unique_ptr<OutputSide> outputSide(const ConsoleSetup& setup);

}  // namespace npc
