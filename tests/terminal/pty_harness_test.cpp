/*
 * Runs short shell commands on a pty and checks the harness itself against what they print, read
 * and leave behind. Each test builds its own PtySession, waits for text or for the exit, and only
 * then looks at screen, status or files.
 */
#include "support/temp_dir.hpp"
#include "terminal/pty_harness.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace npc::testing {
namespace {

using namespace std::chrono_literals;

TEST(PtyHarness, ShowsOutputAndExitStatus) {
  PtyOptions small;
  small.rows = 10;
  small.columns = 40;
  PtySession s({"/bin/sh", "-c", "printf 'hello\\r\\nthere'; printf '%s' \"$TERM $LC_ALL\" ; exit 3"}, small);
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitCode(), 3);
  EXPECT_EQ(s.screen().row(1), "hello");
  // The first printf ends without a newline, so the second one's output continues right after
  // "there".
  EXPECT_EQ(s.screen().row(2), "therexterm-256color C.UTF-8");
}

TEST(PtyHarness, KeysAndTheirEcho) {
  PtySession s({"/bin/sh", "-c", "read -r line; echo \"got:$line\""});
  s.send("abc\r");
  // The echo of the keys shows only "abc"; the "got:" prefix proves that read received the line.
  ASSERT_TRUE(s.waitForText("got:abc"));
  EXPECT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitCode(), 0);
}

TEST(PtyHarness, AnswersThePositionRequest) {
  // Raw mode lets dd read the reply, which has no line end; its six bytes are ESC [ 5 ; 7 R.
  PtySession s(
      {"/bin/sh", "-c", "stty raw -echo; printf '\\033[5;7H\\033[6n'; dd bs=1 count=6 2>/dev/null | od -c | head -1"});
  ASSERT_TRUE(s.waitForText("5   ;   7   R"));
}

TEST(PtyHarness, RedirectionsAndWorkingDirectory) {
  TempDir dir;
  dir.write("in.txt", "from file\n");
  PtyOptions redirected;
  redirected.workDir = dir.path();
  redirected.stdinFile = "in.txt";
  redirected.stdoutFile = "out.txt";
  PtySession s({"/bin/sh", "-c", "read -r x; echo \"$x\"; pwd; echo on-terminal > /dev/tty"}, redirected);
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(dir.read("out.txt"), "from file\n" + std::filesystem::canonical(dir.path()).string() + "\n");
  EXPECT_TRUE(s.screen().contains("on-terminal"));
}

TEST(PtyHarness, SettingsSignalsAndHangUp) {
  PtySession changes({"/bin/sh", "-c", "stty -echo -icanon"});
  ASSERT_TRUE(changes.waitForExit());
  EXPECT_NE(changes.settingsAtStart().c_lflag & ECHO, 0u);
  EXPECT_EQ(changes.settings().c_lflag & ECHO, 0u);
  EXPECT_FALSE(sameSettings(changes.settingsAtStart(), changes.settings()));

  // Sleeping 30 s outlasts the 20 s default deadline, so a natural end cannot pass for the signal.
  PtySession sleeper({"sleep", "30"});
  sleeper.signal(SIGTERM);
  ASSERT_TRUE(sleeper.waitForExit());
  EXPECT_EQ(sleeper.termSignal(), SIGTERM);

  PtySession reader({"/bin/sh", "-c", "read -r x"});
  reader.pump(100ms);
  reader.hangUp();
  ASSERT_TRUE(reader.waitForExit());
  // An empty optional is unequal to 0, so death by a signal passes as well as a nonzero status.
  EXPECT_FALSE(reader.exitCode() == 0);
}

}  // namespace
}  // namespace npc::testing
