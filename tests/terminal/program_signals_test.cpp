// The break, the fatal end and the signals of a run on a terminal: the
// terminal is always given back and the files stay whole.
#include "terminal/program_dialogue.hpp"

namespace npc::testing {
namespace {

using ::testing::MatchesRegex;

// ---- the break and the fatal end -------------------------------------------

// Ctrl-C typed, and a break signal from outside (this host's Ctrl-Break).
TEST(ProgramEnd, BreakShowsAfterTheTypedTextAndWaitsForAKey) {
  for (bool fromOutside : {false, true}) {
    TempDir dir;
    dir.write("npcs.txt", "0\r\n");
    Dialogue d(dir);
    d.newCharacter("n");
    ASSERT_TRUE(d.reach("Name? "));
    d.session().send(std::string("Ann") + leftKey + leftKey);
    ASSERT_TRUE(d.until([&] { return d.screen().row(5) == "Name? Ann" && d.screen().cursorColumn() == 8; }));
    if (fromOutside)
      d.session().signal(SIGINT);
    else
      d.session().send("\x03");
    ASSERT_TRUE(d.reach("Hit any key to return to system", false)) << fromOutside;
    EXPECT_EQ(d.rows(5, 6), (std::vector<std::string>{"Name? Ann*Break*", "Hit any key to return to system"}));
    EXPECT_TRUE(d.session().running());
    EXPECT_EQ(d.pressKeyToEnd("x"), 130);
    EXPECT_EQ(dir.read("npcs.txt"), "1\r\n");
    EXPECT_FALSE(dir.exists("npc1.txt"));
    EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings()));
    EXPECT_TRUE(d.screen().cursorVisible());
  }
}

TEST(ProgramEnd, FatalErrorReportThenKeyWait) {
  TempDir dir;
  storeExample(dir);
  Dialogue d(dir);
  d.editCharacter("5");
  ASSERT_TRUE(d.reach("Hit any key to return to system", false));
  const auto rows = d.rows(5, 10);
  EXPECT_EQ(rows[0], "NPC's Number? 5");
  EXPECT_EQ(rows[1], "");
  EXPECT_THAT(rows[2], MatchesRegex("File not found" + reportPattern));
  EXPECT_EQ(rows[3], "");
  EXPECT_EQ(rows[4], "Hit any key to return to system");
  EXPECT_EQ(rows[5], "");
  EXPECT_TRUE(d.session().running());
  EXPECT_EQ(d.pressKeyToEnd(" "), 1);
  EXPECT_EQ(dir.read("npc1.txt"), exampleFile);
  EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings()));
}

// ---- signals ----------------------------------------------------------------

// An ending signal at "New Name?", where the Append slot is open with
// nothing written: the file stays as it was, nothing more is shown.
TEST(ProgramSignals, EndingSignalsCloseAndRestore) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    TempDir dir;
    storeExample(dir);
    Dialogue d(dir);
    d.editCharacter("1");
    d.answer("Which do you want to edit? ", "1");
    ASSERT_TRUE(d.reach("New Name? ")) << sig;
    d.session().send("Bo");
    d.session().pump(100ms);
    d.session().signal(sig);
    EXPECT_EQ(d.finish(), 128 + sig) << sig;
    EXPECT_EQ(dir.read("npc1.txt"), exampleFile) << sig;
    EXPECT_FALSE(d.screen().contains("Hit any key")) << sig;
    EXPECT_FALSE(d.screen().contains("TOVRA")) << sig;
    EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings())) << sig;
    EXPECT_TRUE(d.screen().cursorVisible()) << sig;
  }
}

TEST(ProgramSignals, CountIsStoredBeforeTheQuestions) {
  TempDir dir;
  Dialogue d(dir);
  d.newCharacter("y");
  ASSERT_TRUE(d.reach("Name? "));
  d.session().signal(SIGTERM);
  EXPECT_EQ(d.finish(), 143);
  EXPECT_EQ(dir.read("npcs.txt"), "1\r\n");
  EXPECT_FALSE(dir.exists("npc1.txt"));
}

TEST(ProgramSignals, TerminalGoneEndsAsHangup) {
  TempDir dir;
  storeExample(dir);
  Dialogue d(dir);
  d.editCharacter("1");
  d.answer("Which do you want to edit? ", "1");
  ASSERT_TRUE(d.reach("New Name? "));
  d.session().hangUp();
  EXPECT_EQ(d.finish(), 129);
  EXPECT_EQ(dir.read("npc1.txt"), exampleFile);
}

TEST(ProgramSignals, CrashStillRestoresTheTerminal) {
  // No core files from the deliberate crashes.
  rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  for (int sig : {SIGSEGV, SIGABRT}) {
    TempDir dir;
    dir.write("npcs.txt", "0\r\n");
    Dialogue d(dir);
    d.answer("y/n? ", "n");
    ASSERT_TRUE(d.reach("What do you wish to do? ")) << sig;
    ASSERT_TRUE(isRaw(d.session().settings())) << sig;
    d.session().signal(sig);
    ASSERT_TRUE(d.session().waitForExit()) << sig;
    EXPECT_EQ(d.session().termSignal(), sig);
    EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings())) << sig;
    EXPECT_TRUE(d.screen().cursorVisible()) << sig;
  }
}

// Ctrl-Z stops a job, not a session leader: the editor runs as a job of a
// shell with job control; the shell waits for a line before it continues it.
// Every stop gives the terminal back, not only the first. A plain sh, as bash
// would give the terminal its own modes itself.
TEST(ProgramSignals, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  TempDir dir;
  dir.write("npcs.txt", "0\r\n");
  Dialogue d(dir, {"/bin/sh", "-c",
                   "set -m; " + quoted(editorBinary()) +
                       "; echo \"stop 1 $?\"; read -r go; fg >/dev/null; echo \"stop 2 $?\"; read -r go; "
                       "fg >/dev/null; echo \"status $?\""});
  PtySession& s = d.session();
  d.newCharacter("n");
  ASSERT_TRUE(d.reach("Name? "));
  s.send("An");
  ASSERT_TRUE(s.waitForText("Name? An"));
  const pid_t job = s.foregroundGroup();
  ASSERT_GT(job, 0);
  const termios raw = s.settings();
  for (int stop = 1; stop <= 2; ++stop) {
    SCOPED_TRACE(stop);
    ::kill(-job, SIGTSTP);
    ASSERT_TRUE(s.waitForText("stop " + std::to_string(stop) + " 148"));
    EXPECT_TRUE(sameSettings(s.settingsAtStart(), s.settings()));
    EXPECT_TRUE(s.screen().cursorVisible());

    s.send("\r");  // the shell continues the job in the foreground
    ASSERT_TRUE(d.until([&] { return isRaw(s.settings()); }));
    // Every field of the run's modes, not only the ones that make them raw.
    EXPECT_TRUE(sameSettings(raw, s.settings()));
  }
  s.send("n\r");
  ASSERT_TRUE(d.reach("Hello? "));
  EXPECT_EQ(s.screen().row(5), "Name? Ann");
  EXPECT_EQ(s.screen().cursorRow(), 6);
  EXPECT_EQ(s.screen().cursorColumn(), 8);
  ::kill(-job, SIGTERM);
  ASSERT_TRUE(s.waitForText("status 143"));
  EXPECT_TRUE(sameSettings(s.settingsAtStart(), s.settings()));
}

// Stopped mid-answer or in the key wait, the terminal has the modes it had
// before the run; continued in the background the run leaves the terminal
// alone (and is not stopped again for touching it); brought to the
// foreground it draws its screen again over the shell's lines.
TEST(ProgramSignals, ContinuedRunDrawsItsScreenAgain) {
  struct Phase {
    const char* what;
    bool example;
    std::function<void(Dialogue&)> reach;
    std::function<int(Dialogue&)> finish;  // the run's status, as the shell reports it
  };
  const Phase phases[] = {
      {"mid-answer", false,
       [](Dialogue& d) {
         d.newCharacter("n");
         ASSERT_TRUE(d.reach("Name? "));
         d.session().send("An" + std::string(leftKey));
         ASSERT_TRUE(d.until([&] { return d.screen().row(5) == "Name? An" && d.screen().cursorColumn() == 8; }));
       },
       [](Dialogue& d) {
         d.session().send("x\r");
         EXPECT_TRUE(d.reach("Hello? "));
         EXPECT_EQ(d.screen().row(5), "Name? Ax");
         return 143;
       }},
      {"the key wait", true,
       [](Dialogue& d) {
         d.editCharacter("5");
         ASSERT_TRUE(d.reach("Hit any key to return to system", false));
       },
       [](Dialogue& d) {
         d.pressKeyToEnd(" ");
         return 1;
       }},
  };
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.what);
    TempDir dir;
    if (phase.example)
      storeExample(dir);
    else
      dir.write("npcs.txt", "0\r\n");
    Dialogue d(dir, {"/bin/bash", "-c",
                     "set -m; " + quoted(editorBinary()) +
                         "; echo \"stopped $?\"; read -r go; fg >/dev/null; echo \"status $?\"; sleep 5"});
    PtySession& s = d.session();
    phase.reach(d);
    d.settle();
    const std::vector<std::string> before = d.rows(1, 24);
    const int row = s.screen().cursorRow(), column = s.screen().cursorColumn();
    const pid_t job = s.foregroundGroup();
    ASSERT_GT(job, 0);
    const termios raw = s.settings();
    ::kill(-job, SIGTSTP);
    ASSERT_TRUE(s.waitForText("stopped 148"));
    EXPECT_TRUE(sameSettings(s.settingsAtStart(), s.settings()));

    // The shell has the terminal: a continue from outside draws nothing.
    ::kill(-job, SIGCONT);
    ASSERT_TRUE(d.until([&] { return processState(job) == 'S'; }));
    s.pump(300ms);
    EXPECT_EQ(processState(job), 'S');
    EXPECT_TRUE(s.screen().contains("stopped 148"));
    EXPECT_TRUE(sameSettings(s.settingsAtStart(), s.settings()));

    s.send("\r");  // the shell brings the job to the foreground
    d.until([&] { return isRaw(s.settings()) && d.rows(1, 24) == before; });
    d.settle();
    EXPECT_EQ(d.rows(1, 24), before);
    EXPECT_EQ(s.screen().cursorRow(), row);
    EXPECT_EQ(s.screen().cursorColumn(), column);
    EXPECT_TRUE(sameSettings(raw, s.settings()));
    const int status = phase.finish(d);
    if (status == 143) ::kill(-job, SIGTERM);
    EXPECT_TRUE(s.waitForText("status " + std::to_string(status)));
    EXPECT_TRUE(sameSettings(s.settingsAtStart(), s.settings()));
  }
}

// Under nohup, or as a shell's background job, an ending signal is ignored
// when the run begins; it stays ignored, and the run keeps its character.
TEST(ProgramSignals, IgnoredAtStartStayIgnored) {
  // SIGALRM too, though the run's own timer sends it.
  for (const auto& [sig, name] :
       {std::pair{SIGHUP, "HUP"}, std::pair{SIGINT, "INT"}, std::pair{SIGQUIT, "QUIT"}, std::pair{SIGALRM, "ALRM"}}) {
    SCOPED_TRACE(name);
    TempDir dir;
    storeExample(dir);
    Dialogue d(dir, {"/bin/sh", "-c", std::string("trap '' ") + name + "; exec " + quoted(editorBinary())});
    d.editCharacter("1");
    d.answer("Which do you want to edit? ", "1");
    ASSERT_TRUE(d.reach("New Name? "));
    d.session().send("Bo");
    ASSERT_TRUE(d.until([&] { return d.screen().contains("New Name? Bo"); }));
    d.session().signal(sig);
    d.session().pump(200ms);
    EXPECT_TRUE(d.session().running());
    d.session().send("b\r");
    d.answer("Edit More y/n? ", "n");
    EXPECT_EQ(d.finish(), 0);
    EXPECT_EQ(dir.read("npc1.txt"), exampleFile + "\"Bob\"\r\n");
  }
}

// Whether the process has ended, without reaping it and without reading
// what it wrote: a program blocked on a full terminal must end by itself.
bool endedWithin(pid_t pid, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

std::string wchanOf(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/wchan");
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Each ending signal in each phase where a run on a terminal waits: for a
// key, in the key wait after a fatal error, and blocked writing to a
// terminal that has stopped taking its output (before raw mode, and with
// the line being redrawn in raw mode).
TEST(ProgramSignals, EndingSignalsInEveryTerminalPhase) {
  struct Phase {
    const char* what;
    std::vector<std::string> environment;
    bool stuck;  // the terminal stops reading
    std::function<void(Dialogue&)> reach;
  };
  const Phase phases[] = {
      {"waiting for a key",
       {},
       false,
       [](Dialogue& d) {
         d.newCharacter("y");
         ASSERT_TRUE(d.reach("Name? "));
       }},
      {"the key wait",
       {},
       false,
       [](Dialogue& d) {
         d.answer("y/n? ", "n");
         ASSERT_TRUE(d.reach("Hit any key", false));
       }},
      {"redrawing for a stuck terminal",
       {},
       true,
       [](Dialogue& d) {
         d.newCharacter("y");
         ASSERT_TRUE(d.reach("Name? "));
         d.session().send(std::string(254, 'a'));
         ASSERT_TRUE(d.until([&] { return d.screen().cursorRow() > 0 && d.session().output().size() > 254; }));
         d.session().pump(100ms);
         // Insertions and deletions at the start redraw the whole line.
         std::string keys = "\x1b[1~\x12";
         for (int i = 0; i < 400; ++i) keys += "x\x1b[3~";
         d.session().send(keys);
       }},
      {"writing to a stuck terminal before the first question",
       {"NO87=" + std::string(120000, 'z')},
       true,
       [](Dialogue&) {}},
  };
  for (const Phase& phase : phases) {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(std::string(phase.what) + ", signal " + std::to_string(sig));
      TempDir dir;
      Dialogue d(dir, {editorBinary()}, phase.environment);
      phase.reach(d);
      const pid_t pid = d.session().pid();
      if (phase.stuck) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (wchanOf(pid).find("wait_woken") == std::string::npos &&
               wchanOf(pid).find("tty_write") == std::string::npos && std::chrono::steady_clock::now() < end)
          std::this_thread::sleep_for(5ms);
        ASSERT_NE(wchanOf(pid), "do_sys_poll") << "not blocked writing";
      }
      d.session().signal(sig);
      EXPECT_TRUE(endedWithin(pid, 5s));
      EXPECT_EQ(d.finish(), 128 + sig);
      EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings()));
    }
  }
}

// Every other signal whose default action ends a process: the terminal is
// given back first, then the signal does what it would have done.
TEST(ProgramSignals, OtherDeadlySignalsRestoreTheTerminalFirst) {
  rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  const int signals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,  SIGXCPU,      SIGPWR,
                         SIGSYS,  SIGTRAP, SIGIO,   SIGSTKFLT, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX};
  for (int sig : signals) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    TempDir dir;
    Dialogue d(dir);
    d.newCharacter("y");
    ASSERT_TRUE(d.reach("Name? "));
    ASSERT_TRUE(isRaw(d.session().settings()));
    d.session().signal(sig);
    ASSERT_TRUE(d.session().waitForExit());
    EXPECT_EQ(d.session().termSignal(), sig);
    EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings()));
    EXPECT_TRUE(d.screen().cursorVisible());
  }
}

// Nobody reads the terminal while resizes make the run draw its screen again
// and again, so its writes block, the terminal's restore bytes among them: a
// deadly signal must still end the run, with the modes given back.
TEST(ProgramSignals, DeadlySignalWhileTheTerminalTakesNoBytes) {
  TempDir dir;
  Dialogue d(dir);
  PtySession& s = d.session();
  d.newCharacter("y");
  ASSERT_TRUE(d.reach("Name? "));
  auto inWrite = [&] {
    std::ifstream wchan("/proc/" + std::to_string(s.pid()) + "/wchan");
    std::string where;
    std::getline(wchan, where);
    return where == "wait_woken" || where == "n_tty_write";
  };
  bool blocked = false;
  for (int round = 0; round < 4000 && !blocked; ++round) {
    s.resize(round % 2 ? 25 : 24, 80);
    for (const auto end = std::chrono::steady_clock::now() + 100ms; !blocked && std::chrono::steady_clock::now() < end;)
      blocked = inWrite();
  }
  ASSERT_TRUE(blocked);
  s.signal(SIGUSR1);
  // Still not read: the run ends by itself.
  bool ended = false;
  for (const auto end = std::chrono::steady_clock::now() + 20s; !ended && std::chrono::steady_clock::now() < end;) {
    siginfo_t info{};
    ended =
        ::waitid(P_PID, static_cast<id_t>(s.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == s.pid();
  }
  EXPECT_TRUE(ended);
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.termSignal(), SIGUSR1);
  EXPECT_TRUE(sameSettings(s.settingsAtStart(), s.settings()));
}

// Standard output a pipe whose reader has gone: the first write fails and
// the run ends as SIGHUP would end it, with the files as they were.
TEST(ProgramSignals, LostOutputEndsAsHangup) {
  TempDir dir;
  storeExample(dir);
  dir.write("input.txt", "n\n2\n1\n1\nBob\nn\n");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const std::string binary = editorBinary();
  const std::string input = dir.path() + "/input.txt";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int in = ::open(input.c_str(), O_RDONLY);
    if (in < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(fds[1], 1);
    ::signal(SIGPIPE, SIG_DFL);
    ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 129);
  EXPECT_EQ(dir.read("npc1.txt"), exampleFile);
  EXPECT_EQ(dir.read("npcs.txt"), "1\r\n");
}

}  // namespace
}  // namespace npc::testing
