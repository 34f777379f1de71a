// The built editor on a pseudo-terminal, as a user sees it through a
// libvterm screen: one run's dialogue and the helpers the program's
// terminal tests share.
#pragma once

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/binary_run.hpp"
#include "support/example_character.hpp"
#include "terminal/pty_harness.hpp"

namespace npc::testing {

using namespace std::chrono_literals;

inline const std::string reportPattern = " in module TOVRA    at address [0-9A-F]{4}:[0-9A-F]{4}";

inline const char* const insertKey = "\x1b[2~";
inline const char* const leftKey = "\x1b[D";
inline const char* const homeKey = "\x1b[H";
inline const char* const endKey = "\x1b[F";

inline bool isRaw(const termios& t) { return (t.c_lflag & (ECHO | ICANON)) == 0; }

// Single-quoted for sh.
inline std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// What the program wrote with the terminal's control sequences left out, so
// that a prompt the terminal layer wraps with a cursor move still reads as
// one text.
inline std::string withoutControls(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') {
      out += bytes[i];
    } else if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
    } else {
      ++i;  // ESC and one more byte
    }
  }
  return out;
}

// One run of the editor on the terminal, in dir. Prompts are awaited in the
// order the program writes them, so a prompt asked again is not mistaken
// for its earlier appearance.
class Dialogue {
 public:
  explicit Dialogue(const TempDir& dir, std::vector<std::string> argv = {editorBinary()},
                    std::vector<std::string> environment = {}, int rows = 25, int columns = 80)
      : session_(std::move(argv), options(dir, std::move(environment), rows, columns)) {}

  // argv for a shell that prints before it runs the editor in its place.
  static std::vector<std::string> after(const std::string& shellPrintf) {
    return {"/bin/sh", "-c", "printf " + quoted(shellPrintf) + "; exec " + quoted(editorBinary())};
  }

  PtySession& session() { return session_; }
  VirtualScreen& screen() { return session_.screen(); }

  // Waits until text has been written after what was awaited before and,
  // for an answer, the program waits for a key (its cursor shown; the key
  // wait at the end keeps it hidden).
  bool reach(const std::string& text, bool answerAwaited = true) {
    if (lost_) return false;  // one missed prompt is enough; the rest would only time out
    lost_ = true;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
      const auto at = withoutControls(session_.output()).find(text, seen_);
      if (at != std::string::npos && (!answerAwaited || screen().cursorVisible())) {
        session_.pump(20ms);
        seen_ = at + text.size();
        lost_ = false;
        return true;
      }
      if (!session_.running()) {
        session_.pump(20ms);
        if (withoutControls(session_.output()).find(text, seen_) == std::string::npos) return false;
      }
      session_.pump(20ms);
    }
    return false;
  }

  // The first-time question, then the menu's choice of a new character.
  void newCharacter(const std::string& firstTime) {
    answer("y/n? ", firstTime);
    answer("What do you wish to do? ", "1");
  }

  // The first-time question answered n, then the menu's choice of editing
  // the character of that number.
  void editCharacter(const std::string& number) {
    answer("y/n? ", "n");
    answer("What do you wish to do? ", "2");
    answer("NPC's Number? ", number);
  }

  void answer(const std::string& prompt, const std::string& keys) {
    ASSERT_TRUE(reach(prompt)) << "no prompt " << prompt << "\n" << screen().text();
    session_.send(keys + "\r");
  }

  // The rows from..to as shown.
  std::vector<std::string> rows(int from, int to) {
    std::vector<std::string> out;
    for (int r = from; r <= to; ++r) out.push_back(session_.screen().row(r));
    return out;
  }

  // Pumps the output until the program has been quiet for a moment.
  void settle() {
    const auto end = std::chrono::steady_clock::now() + 5s;
    for (std::size_t seen = std::string::npos;
         seen != session_.output().size() && std::chrono::steady_clock::now() < end;) {
      seen = session_.output().size();
      session_.pump(150ms);
    }
  }

  // Pumps the output until condition holds (or 20 seconds went by: a loaded
  // machine can hold a run up for long).
  template <class F>
  bool until(F condition) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!condition() && std::chrono::steady_clock::now() < end) session_.pump(20ms);
    return condition();
  }

  // Pumps the output until the program has read every byte sent (the pty's
  // input queue is empty), however long a loaded machine takes.
  bool drained() {
    for (const auto end = std::chrono::steady_clock::now() + 20s; session_.unreadInput() != 0; session_.pump(10ms))
      if (std::chrono::steady_clock::now() >= end) return false;
    return true;
  }

  // Answers the key wait at the end. Keys that arrive during its short
  // pause are thrown away, so the key is pressed until the program goes.
  int pressKeyToEnd(const std::string& key) {
    for (int i = 0; i < 100 && session_.running(); ++i) {
      session_.send(key);
      session_.pump(100ms);
    }
    return finish();
  }

  // Waits for the exit; the exit status, or -1.
  int finish() {
    if (!session_.waitForExit()) return -1;
    return session_.exitCode().value_or(-1);
  }

 private:
  static PtyOptions options(const TempDir& dir, std::vector<std::string> environment, int rows, int columns) {
    PtyOptions o;
    o.workDir = dir.path();
    o.environment = std::move(environment);
    o.rows = rows;
    o.columns = columns;
    return o;
  }

  PtySession session_;
  std::size_t seen_ = 0;
  bool lost_ = false;
};

// A directory with a counter file and the example character as npc1.txt.
inline void storeExample(const TempDir& dir) {
  dir.write("npcs.txt", "1\r\n");
  dir.write("npc1.txt", exampleFile);
}

}  // namespace npc::testing
