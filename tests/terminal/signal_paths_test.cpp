// The terminal layer in a process of its own (terminal_probe), where
// signals, crashes and stops can happen as they do to the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "terminal/pty_harness.hpp"

namespace npc::testing {
namespace {

using namespace std::chrono_literals;

const char* probe = NPC_TERMINAL_PROBE;

template <class F>
bool waitUntil(PtySession& s, F condition) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    s.pump(20ms);
  }
  return condition();
}

bool isRaw(const termios& t) { return (t.c_lflag & (ECHO | ICANON | ISIG)) == 0; }

TEST(SignalPaths, KeysAndNormalEnd) {
  PtyOptions small;
  small.rows = 24;
  small.columns = 60;
  PtySession s({probe}, small);
  ASSERT_TRUE(s.waitForText("ready 60x24"));
  EXPECT_TRUE(isRaw(s.settings()));
  s.send("\x1b[1;5D");
  ASSERT_TRUE(s.waitForText("key 1: 1 0 7"));  // named, ctrlLeft
  EXPECT_TRUE(s.screen().cursorVisible());
  EXPECT_EQ(s.screen().cursorShape(), VirtualScreen::Shape::underline);
  s.send("q");
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitCode(), 0);
  EXPECT_TRUE(sameSettings(s.settingsAtStart(), s.settings()));
}

TEST(SignalPaths, EndingSignalsRestore) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    PtySession s({probe});
    ASSERT_TRUE(s.waitForText("ready"));
    s.signal(sig);
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 10) << sig;
    EXPECT_TRUE(sameSettings(s.settingsAtStart(), s.settings())) << sig;
    EXPECT_TRUE(s.screen().cursorVisible());
  }
}

TEST(SignalPaths, CrashRestoresThenDies) {
  PtySession s({probe});
  ASSERT_TRUE(s.waitForText("ready"));
  s.send("a");
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.termSignal(), SIGABRT);
  EXPECT_TRUE(sameSettings(s.settingsAtStart(), s.settings()));
  EXPECT_TRUE(s.screen().cursorVisible());
}

TEST(SignalPaths, StopAndContinue) {
  PtySession s({probe, "--job"});
  ASSERT_TRUE(s.waitForText("ready"));
  const pid_t job = s.foregroundGroup();
  ASSERT_GT(job, 0);
  s.send("x");
  ASSERT_TRUE(s.waitForText("key 1: 0 120"));
  ::kill(-job, SIGTSTP);
  ASSERT_TRUE(waitUntil(s, [&] { return processState(job) == 'T'; }));
  EXPECT_TRUE(sameSettings(s.settingsAtStart(), s.settings()));
  s.pump(50ms);
  EXPECT_TRUE(s.screen().cursorVisible());
  ::kill(-job, SIGCONT);
  ASSERT_TRUE(waitUntil(s, [&] { return isRaw(s.settings()); }));
  s.send("y");
  ASSERT_TRUE(s.waitForText("key 2: 0 121"));
  EXPECT_EQ(s.screen().cursorShape(), VirtualScreen::Shape::underline);
  s.send("q");
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitCode(), 0);
  EXPECT_TRUE(sameSettings(s.settingsAtStart(), s.settings()));
}

TEST(SignalPaths, OnlyOneSideIsTheTerminal) {
  // Standard input redirected: the screen is standard output and the
  // position answer is read from the terminal, not from the file.
  PtySession s({"/bin/sh", "-c", std::string(probe) + " < /dev/null; echo status $?"});
  ASSERT_TRUE(s.waitForText("status"));
  EXPECT_TRUE(s.screen().contains("ready 80x25"));
  EXPECT_TRUE(sameSettings(s.settingsAtStart(), s.settings()));

  // Standard output redirected: the keys still come from standard input and
  // what they do is shown on the terminal.
  PtySession keys({"/bin/sh", "-c", std::string(probe) + " > /dev/null; echo status $?"});
  ASSERT_TRUE(keys.waitForText("ready 80x25"));
  keys.send("x");
  ASSERT_TRUE(keys.waitForText("key 1: 0 120"));
  keys.send("q");
  ASSERT_TRUE(keys.waitForText("status 0"));
  EXPECT_TRUE(sameSettings(keys.settingsAtStart(), keys.settings()));
}

}  // namespace
}  // namespace npc::testing
