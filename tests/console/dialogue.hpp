// A dialogue on the in-memory screen and keyboard, and a short notation for
// key sequences: characters as themselves, extended keys as {name}.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.hpp"
#include "base/text_storage.hpp"
#include "support/memory_console.hpp"

namespace npc::testing {

// "ab{left}{insert}c\r": a, b, Left, Insert, c, Enter.
inline std::vector<Key> keys(std::string_view notation) {
  // Built once, at the first call. The keys are views of string literals, which live as long as
  // the program, so the map may keep them without copies.
  static const std::map<std::string_view, Key, std::less<>> named{
      {"left", Key::of(NamedKey::left)},
      {"right", Key::of(NamedKey::right)},
      {"home", Key::of(NamedKey::home)},
      {"end", Key::of(NamedKey::end)},
      {"del", Key::of(NamedKey::del)},
      {"insert", Key::of(NamedKey::insert)},
      {"ctrlLeft", Key::of(NamedKey::ctrlLeft)},
      {"ctrlRight", Key::of(NamedKey::ctrlRight)},
      {"ctrlEnd", Key::of(NamedKey::ctrlEnd)},
      {"up", Key::of(NamedKey::up)},
      {"down", Key::of(NamedKey::down)},
      {"pageUp", Key::of(NamedKey::pageUp)},
      {"pageDown", Key::of(NamedKey::pageDown)},
      {"ctrlHome", Key::of(NamedKey::ctrlHome)},
      {"ctrlPageUp", Key::of(NamedKey::ctrlPageUp)},
      {"ctrlPageDown", Key::of(NamedKey::ctrlPageDown)},
      {"shiftTab", Key::of(NamedKey::shiftTab)},
      {"function", Key::of(NamedKey::function)},
      {"modifiedFunction", Key::of(NamedKey::modifiedFunction)},
      {"alt", Key::of(NamedKey::alt)},
      {"unmapped", Key::of(NamedKey::unmapped)},
      {"ignored", Key{}},
      {"break", Key::userBreak()},
  };
  std::vector<Key> out;
  for (std::size_t i = 0; i < notation.size(); ++i) {
    if (notation[i] != '{') {
      // The cast keeps codes from 128 up positive where char is signed.
      out.push_back(Key::character(static_cast<unsigned char>(notation[i])));
      continue;
    }
    std::size_t close = notation.find('}', i);
    auto found = named.find(notation.substr(i + 1, close - i - 1));
    // Both conditions matter: "{left" without its brace would still find the name left, because
    // substr cuts an overlong length at the end of the text. An opening brace itself cannot be
    // typed in this notation; a closing one outside a name is an ordinary character.
    if (close == std::string_view::npos || found == named.end())
      throw std::invalid_argument("bad key notation: " + std::string(notation));
    out.push_back(found->second);
    // Leaves i on the closing brace; the loop's increment then steps past it.
    i = close;
  }
  return out;
}

// Screen and keyboard both the console.
struct ScreenDialogue {
  // The defaults give an 80 by 25 screen with the cursor at the top left. Tests pass a small
  // textRoom to reach the storage's limit with short answers.
  explicit ScreenDialogue(int width = 80, int height = 25, int startRow = 1, int startColumn = 1,
                          std::size_t textRoom = TextStorage::capacity)
      : screen(width, height, startRow, startColumn),
        texts(textRoom),
        console(ConsoleSetup{std::ref(keyboard), std::ref(screen)}, texts) {}

  // Further calls add to the script, so a test can type a line in several parts.
  void type(std::string_view notation) { keyboard.type(keys(notation)); }

  // The order of these members matters: the console is constructed from references to the other
  // three, so it must be declared last, to be built after them and destroyed before them.
  MemoryScreen screen;
  ScriptedKeyboard keyboard;
  TextStorage texts;
  Console console;
};

}  // namespace npc::testing
