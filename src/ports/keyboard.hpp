// What the dialogue needs of a keyboard: one key at a time.
#pragma once

#include <chrono>
#include <thread>

namespace npc {

enum class KeyKind {
  character,  // a character code 0..255: typed characters and control keys alike
  named,      // an extended key without a character code
  ignored,    // a key of another kind: passed over
  userBreak,  // Ctrl-Break, or a break signal from outside
  resized,    // not a key: the window may have a new size (Screen::takeNewSize)
  glyph,      // the symbol of a control code, typed or pasted (the smiley of 1):
              // never the control key itself
};

enum class NamedKey {
  none,
  left,
  right,
  home,
  end,
  del,
  insert,
  ctrlLeft,
  ctrlRight,
  ctrlEnd,
  up,
  down,
  pageUp,
  pageDown,
  ctrlHome,
  ctrlPageUp,
  ctrlPageDown,
  shiftTab,
  function,          // F1 to F12: nothing happens
  modifiedFunction,  // F1 to F12 with Shift, Ctrl or Alt: the bell
  alt,               // Alt with a letter or a digit: the bell
  unmapped,          // a typed character without a code page 437 byte: the bell
};

struct Key {
  KeyKind kind = KeyKind::ignored;
  unsigned char code = 0;           // for character and glyph
  NamedKey named = NamedKey::none;  // for named

  static constexpr Key character(unsigned char c) { return {KeyKind::character, c, NamedKey::none}; }
  static constexpr Key glyph(unsigned char c) { return {KeyKind::glyph, c, NamedKey::none}; }
  static constexpr Key of(NamedKey k) { return {KeyKind::named, 0, k}; }
  static constexpr Key userBreak() { return {KeyKind::userBreak, 0, NamedKey::none}; }
  static constexpr Key resized() { return {KeyKind::resized, 0, NamedKey::none}; }
  bool operator==(const Key&) const = default;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Waits for the next key. A break from outside arrives as a userBreak key, a
  // change of the window's size as a resized key.
  virtual Key next() = 0;
  // Drops every key typed ahead (and a pending break).
  virtual void discardTypeAhead() = 0;
  // The key wait's key: after a pause that keys do not cut short, the keys
  // typed ahead are dropped and the next key is taken.
  virtual Key keyPress(std::chrono::milliseconds pause) {
    pauseFor(pause);
    discardTypeAhead();
    return next();
  }
  // A short pause that keys do not cut short; an ending signal may.
  virtual void pauseFor(std::chrono::milliseconds length) { std::this_thread::sleep_for(length); }
};

}  // namespace npc
