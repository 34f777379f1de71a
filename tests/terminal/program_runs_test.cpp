// Whole runs of the built editor on a terminal: with and without cursor
// control, under job control, with answers redirected, under every kind of
// terminal entry.
#include "terminal/program_dialogue.hpp"

namespace npc::testing {
namespace {

using ::testing::MatchesRegex;

// ---- whole runs -----------------------------------------------------------

TEST(ProgramRun, FirstCharacterThenAnEditingRound) {
  TempDir dir;
  {
    Dialogue d(dir);
    d.newCharacter("y");
    for (std::size_t i = 0; i < exampleAnswers.size(); ++i) d.answer(characterPrompts[i], exampleAnswers[i]);
    EXPECT_EQ(d.finish(), 0);
    // Twenty-four rows of dialogue: the first has scrolled away, and the
    // last row is never written.
    EXPECT_THAT(d.rows(1, 25),
                ::testing::ElementsAre(
                    "1)New Character", "2)Edit Character", "What do you wish to do? 1", "Name? Ann", "Hello? Hi",
                    "Speech 1? a", "Speech 2? b", "Speech 3? c", "Speech 4? d", "Speech 5? e",
                    "Temper (More = Gets anoyed quicker Max  1000, min  0)? 500",
                    "Fun (More = Funner Max  1000, Min  0)? 10", "Honesty (More = More Honest Max  1000, Min  0)? 0",
                    "Ruthlessness (Higher = More Dangerous situations an NPC will put themself in to",
                    "get his goal Max 1000 Min 0)? 1000", "Romance (More = A more Loving NPC Max 1000,Min 0)? 3",
                    "Sensitivity (More = More Sensitive Max 1000, Min 0)? 7",
                    "Emotion (More = The NPC will show more emotion Max 1000, Min 0)? 2",
                    "Inpulsity (More = Less an NPC stops and thinks about there actions Max 1000, Min", " 0)? 4",
                    "Generosity (More = More Generous NPC Max 1000, Min 0)? 1",
                    "Alignment (Positive = Holy, Negative = Evil Max 100 Min -100)? -100",
                    "Chaos (More = The NPC likes dealing more damage to things Max 1000 Min 0)? 5", "", ""));
    // The shell's prompt comes on the row below the last answer.
    EXPECT_EQ(d.screen().cursorRow(), 24);
    EXPECT_EQ(d.screen().cursorColumn(), 1);
    EXPECT_EQ(dir.read("npcs.txt"), "1\r\n");
    EXPECT_EQ(dir.read("npc1.txt"), exampleFile);
    EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings()));
  }
  {
    Dialogue d(dir);
    d.editCharacter("1");
    d.answer("Which do you want to edit? ", "1");
    d.answer("New Name? ", "Bob");
    d.answer("Edit More y/n? ", "n");
    EXPECT_EQ(d.finish(), 0);
    EXPECT_THAT(d.rows(4, 17),
                ::testing::ElementsAre("What do you wish to do? 2", "NPC's Number? 1", "1)Name: Ann",
                                       "2)Hello Speech: Hi", "3)Text 1: a", "4)Text 2: b", "5)Text 3: c", "6)Text 4: d",
                                       "7)Text 5: e", "8)Main Menu", "Which do you want to edit? 1", "New Name? Bob",
                                       "Edit More y/n? n", ""));
    EXPECT_EQ(d.screen().cursorRow(), 17);
    EXPECT_EQ(d.screen().cursorColumn(), 1);
    EXPECT_EQ(dir.read("npc1.txt"), exampleFile + "\"Bob\"\r\n");
    EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings()));
  }
}

// Terminals without cursor control: the dialogue line by line, the answers
// typed with the terminal's own line editing and echo; Ctrl-C is the
// terminal's break.
TEST(ProgramRun, TerminalsWithoutCursorControl) {
  for (const char* term : {"dumb", "vt52"}) {
    SCOPED_TRACE(term);
    TempDir dir;
    {
      Dialogue d(dir, {editorBinary()}, {std::string("TERM=") + term});
      d.newCharacter("y");
      // Typed with an erase: the terminal's editing, not the program's.
      d.answer(characterPrompts[0], "Ax\x7fnn");
      for (std::size_t i = 1; i < exampleAnswers.size(); ++i) d.answer(characterPrompts[i], exampleAnswers[i]);
      EXPECT_EQ(d.finish(), 0);
      const std::string shown = d.screen().text();
      EXPECT_THAT(shown, ::testing::HasSubstr("What do you wish to do? 1\nName? Ann\nHello? Hi\nSpeech 1? a\n"));
      EXPECT_THAT(shown, ::testing::HasSubstr(
                             "Chaos (More = The NPC likes dealing more damage to things Max 1000 Min 0)? 5\n"));
      EXPECT_EQ(dir.read("npc1.txt"), exampleFile);
      EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings()));
      EXPECT_EQ(d.session().output().find('\x1b'), std::string::npos)
          << ::testing::PrintToString(d.session().output().substr(0, 40));
    }
    {
      // Ctrl-D on an empty line is no key, and the line typed after it is
      // read. A break mid-answer, then the key wait: one key, not a line,
      // and the keys typed before it are dropped.
      Dialogue d(dir, {editorBinary()}, {std::string("TERM=") + term});
      ASSERT_TRUE(d.reach("y/n? "));
      d.session().send(
          "n\r\x04"
          "2\r");
      ASSERT_TRUE(d.reach("NPC's Number? "));
      d.session().send("1");
      d.session().pump(100ms);
      d.session().send("\x03zz");
      ASSERT_TRUE(d.reach("Hit any key to return to system", false));
      EXPECT_THAT(d.screen().text(), ::testing::HasSubstr("*Break*"));
      // In the key wait's mode, nothing left unread, asleep: it waits for a
      // key, and still sleeps long after the wait's pause.
      EXPECT_TRUE(d.until([&] {
        return (d.session().settings().c_lflag & ICANON) == 0 && d.session().unreadInput() == 0 &&
               processState(d.session().pid()) == 'S';
      }));
      d.session().pump(300ms);
      EXPECT_EQ(processState(d.session().pid()), 'S');
      EXPECT_TRUE(d.session().running());
      EXPECT_EQ(d.pressKeyToEnd("x"), 130);
      EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings()));
    }
    {
      // Stopped in the key wait, whose one-key mode is the run's own: the
      // shell (sh, which keeps no modes of its own) gets the terminal's
      // modes back, and the wait has its mode again when continued.
      TempDir empty;
      empty.write("npcs.txt", "0\r\n");
      Dialogue d(empty,
                 {"/bin/sh", "-c",
                  "set -m; " + quoted(editorBinary()) +
                      "; echo \"stop $?\"; read -r go; fg >/dev/null; echo \"status $?\""},
                 {std::string("TERM=") + term});
      d.editCharacter("5");
      ASSERT_TRUE(d.reach("Hit any key to return to system", false));
      auto waiting = [&] { return (d.session().settings().c_lflag & ICANON) == 0; };
      ASSERT_TRUE(d.until(waiting));
      const pid_t job = d.session().foregroundGroup();
      ASSERT_GT(job, 0);
      ::kill(-job, SIGTSTP);
      ASSERT_TRUE(d.session().waitForText("stop 148"));
      EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings()));
      d.session().send("\r");
      ASSERT_TRUE(d.until(waiting));
      d.session().pump(100ms);
      d.session().send("x");
      EXPECT_TRUE(d.session().waitForText("status 1"));
      EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings()));
    }
    {
      // A file's bytes are never sent to the terminal as they are: in a
      // locale without UTF-8, a control code and a byte past ASCII show "?".
      TempDir odd;
      odd.write("npcs.txt", "1\r\n");
      odd.write("npc1.txt", characterFile("A\x01"
                                          "B\x82"
                                          "C"));
      Dialogue d(odd, {editorBinary()}, {std::string("TERM=") + term, "LC_ALL=C"});
      d.editCharacter("1");
      ASSERT_TRUE(d.reach("A?B?C"));
      EXPECT_EQ(d.session().output().find_first_of("\x01\x82"), std::string::npos);
    }
    {
      // A fatal error: the report's line ends are the terminal's.
      TempDir empty;
      empty.write("npcs.txt", "0\r\n");
      Dialogue d(empty, {editorBinary()}, {std::string("TERM=") + term});
      d.editCharacter("5");
      ASSERT_TRUE(d.reach("Hit any key to return to system", false));
      d.settle();
      EXPECT_THAT(d.screen().text(), MatchesRegex("(.|\n)*NPC's Number\\? 5\n\nFile not found" + reportPattern +
                                                  "\n\nHit any key to return to system(.|\n)*"));
      EXPECT_EQ(d.pressKeyToEnd("x"), 1);
    }
  }
}

// A terminal without cursor control under a shell with job control: Ctrl-Z
// mid-answer (the terminal drops the half-typed line) and fg ask the
// question again on a line of its own; in the key wait, bg and fg (which
// sends no signal to a running job) give the wait its one-key mode again,
// and in the background the run neither stops nor touches the modes.
TEST(ProgramRun, TerminalsWithoutCursorControlUnderJobControl) {
  for (const char* term : {"dumb", "vt52"}) {
    SCOPED_TRACE(term);
    {
      TempDir dir;
      dir.write("npcs.txt", "0\r\n");
      Dialogue d(dir,
                 {"/bin/bash", "-c",
                  "set -m; " + quoted(editorBinary()) +
                      "; echo \"stop $?\"; read -r go; fg >/dev/null; echo \"status $?\""},
                 {std::string("TERM=") + term});
      PtySession& s = d.session();
      d.newCharacter("n");
      ASSERT_TRUE(d.reach("Name? "));
      s.send("Bo");
      ASSERT_TRUE(s.waitForText("Name? Bo"));
      s.send("\x1a");
      ASSERT_TRUE(s.waitForText("stop 148"));
      s.send("\r");
      ASSERT_TRUE(d.reach("Name? "));
      EXPECT_EQ(s.screen().row(s.screen().cursorRow()), "Name?");
      EXPECT_EQ(s.screen().cursorColumn(), 7);
      s.send(exampleAnswers[0] + "\r");
      for (std::size_t i = 1; i < exampleAnswers.size(); ++i) d.answer(characterPrompts[i], exampleAnswers[i]);
      EXPECT_TRUE(s.waitForText("status 0"));
      EXPECT_EQ(dir.read("npc1.txt"), exampleFile);
    }
    {
      TempDir dir;
      dir.write("npcs.txt", "0\r\n");
      Dialogue d(dir,
                 {"/bin/bash", "-c",
                  "set -m; " + quoted(editorBinary()) +
                      "; echo \"stop $?\"; read -r go; bg >/dev/null; echo \"in bg\"; read -r go; fg >/dev/null; "
                      "echo \"status $?\""},
                 {std::string("TERM=") + term});
      PtySession& s = d.session();
      d.editCharacter("5");
      ASSERT_TRUE(d.reach("Hit any key to return to system", false));
      auto oneKey = [&] { return (s.settings().c_lflag & ICANON) == 0; };
      ASSERT_TRUE(d.until(oneKey));
      const pid_t job = s.foregroundGroup();
      ASSERT_GT(job, 0);
      ::kill(-job, SIGTSTP);
      ASSERT_TRUE(s.waitForText("stop 148"));
      s.send("\r");
      // The shell's whole line, whose line end may come in a read of its own.
      ASSERT_TRUE(d.until([&] { return s.output().ends_with("in bg\r\n"); }));
      const std::size_t shown = s.output().size();
      const termios shells = s.settings();
      s.pump(500ms);
      EXPECT_EQ(processState(job), 'S');
      EXPECT_EQ(s.output().substr(shown), "");
      EXPECT_TRUE(sameSettings(shells, s.settings()));
      s.send("\r");
      ASSERT_TRUE(d.until(oneKey));
      s.pump(100ms);
      s.send("x");
      EXPECT_TRUE(s.waitForText("status 1"));
      EXPECT_TRUE(sameSettings(s.settingsAtStart(), s.settings()));
    }
  }
}

// Standard input redirected, standard output the terminal: each answer read
// is shown after its prompt, line by line where the terminal has no cursor
// control, on the screen where it has.
TEST(ProgramRun, RedirectedAnswersShownOnTheTerminal) {
  std::string input = "y\n1\n";
  for (const std::string& answer : exampleAnswers) input += answer + "\n";
  for (const std::string term : {"dumb", "xterm-256color"}) {
    SCOPED_TRACE(term);
    TempDir dir;
    dir.write("answers.txt", input);
    PtyOptions redirected;
    redirected.workDir = dir.path();
    redirected.stdinFile = "answers.txt";
    redirected.environment = {"TERM=" + term};
    PtySession s({editorBinary()}, redirected);
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
    const std::string shown = s.screen().text();
    EXPECT_THAT(shown, ::testing::HasSubstr("What do you wish to do? 1\nName? Ann\nHello? Hi\nSpeech 1? a\n"));
    EXPECT_THAT(shown,
                ::testing::HasSubstr("Chaos (More = The NPC likes dealing more damage to things Max 1000 Min 0)? 5\n"));
    EXPECT_EQ(dir.read("npc1.txt"), exampleFile);
    if (term == "dumb") {
      EXPECT_EQ(s.output().find('\x1b'), std::string::npos);
    }
    EXPECT_TRUE(sameSettings(s.settingsAtStart(), s.settings()));
  }
}

// Whatever TERM says, an unknown or missing entry included, the dialogue and
// its keys work (the xterm sequences stand in where the entry has none).
TEST(ProgramRun, EditsUnderEveryKindOfTerminal) {
  for (const std::string term : {"", "nosuchterm", "linux", "screen", "tmux-256color", "xterm"}) {
    TempDir dir;
    storeExample(dir);
    Dialogue d(dir, {editorBinary()}, {"TERM=" + term});
    d.editCharacter("1");
    d.answer("Which do you want to edit? ", "1");
    d.answer("New Name? ", std::string("Bx") + leftKey + "ob");
    d.answer("Edit More y/n? ", "n");
    EXPECT_EQ(d.finish(), 0) << term;
    EXPECT_EQ(dir.read("npc1.txt"), exampleFile + "\"Bob\"\r\n") << term;
  }
}

// Entries that lack one of the capabilities the screen prefers, compiled
// with tic into a private terminfo folder: a whole small-window run (it
// scrolls, erases a wrapped answer, goes on at other sizes and ends; every
// prompt fits in a row) shows at each step what it shows with the full
// entry, the last row left alone too, uses none of the missing sequences,
// and leaves the whole screen scrolling again.
TEST(ProgramRun, EntriesLackingACapability) {
  struct Case {
    const char* name;
    const char* cancelled;
    const char* never;   // a sequence the full entry sends for it
    const char* before;  // printed before the run: the last row marked, where the start is known
  };
  const char* const marked = "\033[8;1HMARK\033[7;1H";
  const Case cases[] = {
      {"npc-nocsr", "csr@", "\x1b[1;7r", marked},
      {"npc-noel", "el@", "\x1b[K", marked},
      {"npc-noscrc", "sc@, rc@",
       "\x1b"
       "7",
       marked},
      {"npc-nou7", "u7@", "\x1b[6n", "\033[8;1H"},
      {"npc-nocuf", "cuf@, cub@, cub1@", "\x1b[1C", marked},
  };
  TempDir terminfo;
  std::string source;
  for (const Case& c : cases)
    source += std::string(c.name) + "|xterm-256color without " + c.cancelled + ",\n\t" + c.cancelled +
              ", use=xterm-256color,\n";
  terminfo.write("entries.src", source);
  ASSERT_EQ(std::system(
                ("tic -o " + quoted(terminfo.path()) + " " + quoted(terminfo.path() + "/entries.src") + " 2>/dev/null")
                    .c_str()),
            0);

  struct Seen {
    std::vector<std::string> shots;  // the screen before each resize
    std::string text;
    int row = 0, column = 0;
    std::string scrolled;  // the text after a line feed on the last row
    std::string output;
  };
  auto run = [&](const std::string& term, const char* before) {
    Seen seen;
    TempDir dir;
    dir.write("npcs.txt", "0\r\n");
    Dialogue d(dir, Dialogue::after(before), {"TERM=" + term, "TERMINFO=" + terminfo.path()}, 8, 120);
    d.newCharacter("y");
    EXPECT_TRUE(d.reach("Name? "));
    d.session().send(std::string(130, 'x'));
    EXPECT_TRUE(d.until([&] { return d.screen().contains("Name? xxxxx"); }));
    d.session().send("\x1b");
    EXPECT_TRUE(d.until([&] { return !d.screen().contains("xxxxx"); }));
    d.settle();
    for (const int rows : {5, 2}) {  // on two rows each line blanks the only one
      seen.shots.push_back(d.screen().text());
      d.session().resize(rows, 120);
      d.settle();
    }
    d.session().send("Ann\r");
    for (std::size_t i = 1; i < exampleAnswers.size(); ++i) {
      if (i == 10) {
        d.settle();
        seen.shots.push_back(d.screen().text());
        d.session().resize(6, 120);
        d.settle();
      }
      d.answer(characterPrompts[i], exampleAnswers[i]);
    }
    EXPECT_EQ(d.finish(), 0);
    EXPECT_EQ(dir.read("npc1.txt"), exampleFile);
    EXPECT_TRUE(sameSettings(d.session().settingsAtStart(), d.session().settings()));
    seen.text = d.screen().text();
    seen.row = d.screen().cursorRow();
    seen.column = d.screen().cursorColumn();
    d.screen().feed("\x1b[6;1H\n");
    seen.scrolled = d.screen().text();
    seen.output = d.session().output();
    return seen;
  };
  std::map<std::string, Seen> fullRuns;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!fullRuns.contains(c.before)) fullRuns[c.before] = run("xterm-256color", c.before);
    const Seen& full = fullRuns[c.before];
    ASSERT_NE(full.output.find(c.never), std::string::npos) << "the full entry sends it";
    const Seen seen = run(c.name, c.before);
    EXPECT_EQ(seen.shots, full.shots);
    EXPECT_EQ(seen.text, full.text);
    EXPECT_EQ(seen.row, full.row);
    EXPECT_EQ(seen.column, full.column);
    EXPECT_EQ(seen.scrolled, full.scrolled);
    EXPECT_EQ(seen.output.find(c.never), std::string::npos);
  }
}

}  // namespace
}  // namespace npc::testing
