#include "console/console.hpp"

#include <chrono>
#include <optional>
#include <thread>

#include "console/answers.hpp"
#include "console/line_editor.hpp"
#include "base/errors.hpp"

namespace npc {

namespace {

// Before "Hit any key": long enough that a key held down at the failure
// does not answer it.
constexpr std::chrono::milliseconds keyWaitPause{40};

// Asks until an answer is accepted. interpret gives false for an unfit
// answer; a run-time error raised inside it refuses the answer with its text.
template <class Interpret>
void ask(Console& console, std::string_view prompt, Interpret interpret) {
  for (;;) {
    std::string question(prompt);
    question += "? ";
    console.out().write(question);
    console.out().flush();

    std::string line = readAnswerLine(console.keys(), console.out());
    console.out().answered(line);

    ErrorNumber error;
    bool accepted = false;
    try {
      accepted = interpret(line);
    } catch (const RunTimeError& e) {
      error = e.number();
    }
    if (accepted) {
      console.out().flush();
      return;
    }

    if (error) {
      console.out().write("\r");
      console.out().write(errorText(error));
    }
    console.out().write("\r");
    console.out().write("Redo from start");
    console.out().write("\r");
  }
}

}  // namespace

Console::Console(ConsoleSetup setup, TextStorage& storage)
    : keys_(keySide(setup)), out_(outputSide(setup)), texts_(storage) {}

void askText(Console& console, std::string_view prompt, std::string& target, const TextFits& fits, CallSite where) {
  atLocation(CodeLocation::of(where), [&] {
    ask(console, prompt, [&](std::string_view line) {
      std::optional<std::string> value = textAnswer(line);
      if (!value || (fits && !fits(*value))) return false;
      console.texts().store(target, std::move(*value));
      return true;
    });
  });
}

void askNumber(Console& console, std::string_view prompt, float& target, CallSite where) {
  atLocation(CodeLocation::of(where), [&] {
    ask(console, prompt, [&](std::string_view line) {
      std::optional<float> value = numberAnswer(line);
      if (!value) return false;
      target = *value;
      return true;
    });
  });
}

namespace {

// A text that does not fit on the rest of a row that has something on it
// starts on the next.
void writeFitted(OutputSide& out, std::string_view text) {
  out.begin();
  if (static_cast<int>(text.size()) > out.roomLeft() && !out.atLineStart()) out.write("\r");
  out.write(text);
}

}  // namespace

void showText(Console& console, std::string_view text) {
  if (text.empty()) return;
  writeFitted(console.out(), text);
  console.out().flush();
}

void showLine(Console& console, std::string_view text) {
  writeFitted(console.out(), text);
  console.out().write("\r");
  console.out().flush();
}

void sendHeldOutput(Console& console) { console.out().flushHeld(); }

void writeDirect(Console& console, std::string_view bytes) { console.out().writeDirect(bytes); }

void parkCursor(Console& console) { console.out().answerScreen().parkCursor(); }

void keyWait(Console& console) {
  if (!console.keys().typed() || !console.out().onConsole()) return;
  writeDirect(console, "\r\nHit any key to return to system");
  // A resize is no key: the screen is drawn at the new size, and the wait goes on.
  for (Key key = console.keys().keyPress(keyWaitPause); key.kind == KeyKind::resized; key = console.keys().next()) {
    console.out().answerScreen().takeNewSize();
    console.out().flush();
  }
  writeDirect(console, "\r\n");
}

}  // namespace npc
