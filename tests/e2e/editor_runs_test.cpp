// Whole runs of the built editor with redirected streams: the exact bytes
// written to standard output and left in the files. Fixed dialogues are
// transcripts in transcripts/ instead; these are the runs built from tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <string>

#include "support/binary_run.hpp"
#include "support/example_character.hpp"
#include "support/report.hpp"

namespace npc::testing {
namespace {

using ::testing::ElementsAre;

const std::string firstPrompt = "Is this your first time using this editor y/n? ";
const std::string menu = "1)New Character\r\n2)Edit Character\r\nWhat do you wish to do? ";

// Typed lines end in LF alone; the CR LF after an answer in the expected output comes from the
// editor's echo, not from the input.
std::string answersInput(const std::vector<std::string>& answers) {
  std::string in;
  for (const std::string& a : answers) in += a + "\n";
  return in;
}

// Takes a closing error report off the output, together with the CR LF that leads it, so that the
// rest can be compared exactly whatever address the report names. The text before it keeps its own
// line end, and output without a report at its end comes back unchanged.
std::string reportLess(const std::string& out) {
  return std::regex_replace(out, std::regex("\r\n[^\r\n]* in module TOVRA    at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$"),
                            "");
}

// "y" appends a line 0 to an existing counter: after a line end the count
// read is unchanged; without one the 0 joins the last line.
TEST(FirstRun, YesOnAnExistingCounterAppendsAZero) {
  struct Case {
    std::string counter, newCounter, file;
  };
  // Counter 3 with a line end becomes two lines, 3 and 0, of which the first is read: count 4.
  // Without one the appended 0 makes 30, so the count is 31, and the file name gets the character
  // with code 48 + 31 = 79, the letter O.
  for (const Case& c : {Case{"3\r\n", "4\r\n", "npc4.txt"}, Case{"3", "31\r\n", "npcO.txt"}}) {
    TempDir dir;
    dir.write("npcs.txt", c.counter);
    RunResult r = runEditor(dir, "y\n1\n" + answersInput(exampleAnswers));
    EXPECT_EQ(r.status, 0) << c.counter;
    EXPECT_EQ(dir.read("npcs.txt"), c.newCounter) << c.counter;
    EXPECT_EQ(dir.read(c.file), exampleFile) << c.counter;
  }
}

TEST(FirstRun, OnlyExactlyYCreatesTheCounter) {
  struct Case {
    std::string answer;
    bool creates;
  };
  for (const Case& c :
       {Case{"  y  ", true}, Case{"\"y\"", true}, Case{"Y", false}, Case{"yes", false}, Case{"", false}}) {
    TempDir dir;
    RunResult r = runEditor(dir, c.answer + "\n1\n" + answersInput(exampleAnswers));
    EXPECT_EQ(dir.exists("npcs.txt"), c.creates) << c.answer;
  }
}

TEST(MainMenu, ChoiceValuesPickTheFlow) {
  struct Case {
    std::string choice;
    bool edits;
  };
  // A value equal to 2 leads to editing, the other values tried, an empty line included, to a new
  // character. The choice is not rounded first: with halves going to even, 2.5 would become 2, and
  // so would 1.9999.
  for (const Case& c : {Case{"2", true}, Case{"2.0", true}, Case{"1", false}, Case{"3", false}, Case{"0", false},
                        Case{"-1", false}, Case{"2.5", false}, Case{"1.9999", false}, Case{"", false}}) {
    TempDir dir;
    dir.write("npcs.txt", "0\r\n");
    RunResult r = runEditor(dir, "n\n" + c.choice + "\n");
    // Either way the input ends at the flow's first question.
    const std::string next = c.edits ? "NPC's Number? " : "Name? ";
    EXPECT_EQ(reportLess(r.out), firstPrompt + "n\r\n" + menu + c.choice + "\r\n" + next) << c.choice;
    EXPECT_TRUE(endsWithReport(r.out, "Input past end of file")) << r.out << c.choice;
  }
}

TEST(NewCharacter, CounterContents) {
  struct Case {
    std::string counter;
    std::string newCounter;  // empty: the run fails with 62 and leaves the counter
    std::string file;
  };
  for (const Case& c :
       {Case{"", "", ""}, Case{"   ", "", ""},
        Case{"\x1A"
             "5\r\n",
             "", ""},
        Case{"\r\n", "1\r\n", "npc1.txt"}, Case{"abc", "1\r\n", "npc1.txt"}, Case{" 7 \r\n", "8\r\n", "npc8.txt"},
        Case{"\"5\"\r\n", "1\r\n", "npc1.txt"}, Case{"3\r\n0\r\n", "4\r\n", "npc4.txt"}}) {
    TempDir dir;
    dir.write("npcs.txt", c.counter);
    RunResult r = runEditor(dir, "n\n1\n" + answersInput(exampleAnswers));
    if (c.newCounter.empty()) {
      EXPECT_TRUE(endsWithReport(r.out, "Input past end of file")) << r.out << c.counter;
      EXPECT_EQ(dir.read("npcs.txt"), c.counter);
      EXPECT_EQ(dir.names().size(), 1u);
    } else {
      EXPECT_EQ(r.status, 0) << c.counter;
      EXPECT_EQ(dir.read("npcs.txt"), c.newCounter) << c.counter;
      EXPECT_EQ(dir.read(c.file), exampleFile) << c.counter;
    }
  }
}

TEST(NewCharacter, FileNamesByCount) {
  struct Case {
    std::string counter;
    std::string file;  // empty: refused before the questions
    std::string error;
  };
  for (const Case& c :
       {Case{"8", "npc9.txt", ""}, Case{"9", "", "Bad file name"}, Case{"15", "npc@.txt", ""},
        Case{"42", "", "Bad file name"}, Case{"75", "", "Bad file name"}, Case{"206", "npc\xFF.txt", ""},
        Case{"207", "", "Illegal function call"}, Case{"40000", "", "Overflow"}}) {
    TempDir dir;
    dir.write("npcs.txt", c.counter + "\r\n");
    RunResult r = runEditor(dir, "n\n1\n" + answersInput(exampleAnswers));
    if (c.file.empty()) {
      // Refused right after the counter was advanced, before the first question.
      EXPECT_EQ(reportLess(r.out), firstPrompt + "n\r\n" + menu + "1\r\n") << c.counter;
      EXPECT_TRUE(endsWithReport(r.out, c.error)) << r.out << c.counter;
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(dir.names().size(), 1u) << c.counter;
    } else {
      EXPECT_EQ(r.status, 0) << c.counter;
      EXPECT_EQ(dir.read(c.file), exampleFile) << c.counter;
    }
    EXPECT_EQ(dir.read("npcs.txt"), std::to_string(std::stoi(c.counter) + 1) + "\r\n") << c.counter;
  }
}

// An older character is never replaced by a new one: not through the case
// of a letter (a counter of 48 gives count 49 and npca.txt, which finds
// npcA.txt, the file of count 17), not after the counter was set back. The
// count is used up all the same.
TEST(NewCharacter, AnExistingCharacterIsNeverReplaced) {
  struct Case {
    const char* counter;
    const char* existing;
    const char* advanced;
  };
  for (const Case& c : {Case{"48", "npcA.txt", "49"}, Case{"4", "npc5.txt", "5"}, Case{"4", "NPC5.TXT", "5"}}) {
    TempDir dir;
    dir.write("npcs.txt", std::string(c.counter) + "\r\n");
    dir.write(c.existing, "\"old\"\r\n");
    RunResult r = runEditor(dir, "n\n1\n" + answersInput(exampleAnswers));
    EXPECT_EQ(r.status, 1) << c.existing;
    EXPECT_TRUE(endsWithReport(r.out, "Bad file name")) << r.out;
    EXPECT_EQ(r.out.find("Name? "), std::string::npos) << "asked before the refusal";
    EXPECT_THAT(dir.names(), ElementsAre(c.existing, "npcs.txt"));
    EXPECT_EQ(dir.read(c.existing), "\"old\"\r\n");
    EXPECT_EQ(dir.read("npcs.txt"), std::string(c.advanced) + "\r\n");
  }
}

// A double quote or a Ctrl-Z inside a stored text would shift every later
// field when the file is read back: such answers are refused.
TEST(NewCharacter, TextsThatWouldNotReadBackAreRefused) {
  for (const std::string bad : {"say \"hi\"",
                                "a\x1A"
                                "b",
                                "\"a\x1A\""}) {
    TempDir dir;
    dir.write("npcs.txt", "0\r\n");
    RunResult r = runEditor(dir, "n\n1\n" + bad + "\n" + answersInput(exampleAnswers));
    EXPECT_EQ(r.status, 0) << bad;
    EXPECT_NE(r.out.find("Name? " + bad + "\r\n\r\nRedo from start\r\nName? Ann\r\n"), std::string::npos) << bad;
    EXPECT_EQ(dir.read("npc1.txt"), exampleFile) << bad;
  }
}

TEST(Editing, UnlistedChoiceAsksNothing) {
  TempDir dir;
  dir.write("npcs.txt", "1\r\n");
  dir.write("npc1.txt", exampleFile);
  for (const std::string choice : {"9", "0", "1.5"}) {
    RunResult r = runEditor(dir, "n\n2\n1\n" + choice + "\nn\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.ends_with("Which do you want to edit? " + choice + "\r\nEdit More y/n? n\r\n")) << choice;
    EXPECT_EQ(dir.read("npc1.txt"), exampleFile);
  }
}

TEST(Editing, TypedNumbersRoundToTheFile) {
  struct Case {
    std::string number;
    std::string file;
  };
  for (const Case& c :
       {Case{"1.4", "npc1.txt"}, Case{"0.5", "npc0.txt"}, Case{"1.5", "npc2.txt"}, Case{"2.5", "npc2.txt"}}) {
    TempDir dir;
    dir.write("npcs.txt", "2\r\n");
    dir.write(c.file, exampleFile);
    RunResult r = runEditor(dir, "n\n2\n" + c.number + "\n1\nBob\nn\n");
    EXPECT_EQ(r.status, 0) << c.number;
    EXPECT_EQ(dir.read(c.file), exampleFile + "\"Bob\"\r\n") << c.number;
  }
}

TEST(Editing, MissingOrShortFilesEndTheRun) {
  struct Case {
    std::string content;  // empty: no file
    std::string error;
  };
  // The short file has four fields for a list of seven texts. Neither case shows a part of the
  // list, so the fields are read before the first item is written.
  for (const Case& c : {Case{"", "File not found"}, Case{"\"a\",\"b\"\r\n1,2\r\n", "Input past end of file"}}) {
    TempDir dir;
    dir.write("npcs.txt", "1\r\n");
    if (!c.content.empty()) dir.write("npc1.txt", c.content);
    RunResult r = runEditor(dir, "n\n2\n1\n1\nBob\nn\n");
    EXPECT_TRUE(endsWithReport(r.out, c.error)) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(reportLess(r.out), firstPrompt + "n\r\n" + menu + "2\r\nNPC's Number? 1\r\n");
  }
}

TEST(Editing, FiftyRoundsInARow) {
  TempDir dir;
  dir.write("npcs.txt", "1\r\n");
  dir.write("npc1.txt", exampleFile);
  std::string in = "n\n2\n";
  std::string expectedFile = exampleFile;
  for (int i = 0; i < 50; ++i) {
    in += "1\n3\nline" + std::to_string(i) + "\n" + (i < 49 ? "y\n" : "n\n");
    expectedFile += "\"line" + std::to_string(i) + "\"\r\n";
  }
  RunResult r = runEditor(dir, in);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("npc1.txt"), expectedFile);
}

TEST(Ending, BreakByteEndsWithBreakAndStatus130) {
  TempDir dir;
  dir.write("npcs.txt", "0\r\n");
  RunResult r = runEditor(dir, "n\n1\nAn\x03n\n");
  // Nothing follows the break's mark, not even a line end.
  EXPECT_TRUE(r.out.starts_with(firstPrompt + "n\r\n" + menu + "1\r\nName? ")) << r.out;
  EXPECT_TRUE(r.out.ends_with("*Break*")) << r.out;
  // 130 is 128 + 2, the status a shell reports for a process ended by SIGINT. The counter stays at
  // 1 because it was advanced before the name was asked.
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(dir.read("npcs.txt"), "1\r\n");
}

TEST(Ending, No87ValueIsWrittenFirst) {
  struct Case {
    std::string entry;
    std::string first;
  };
  // Leading blanks of the value are dropped, and a value with nothing left writes no line at all.
  // NO88 shows that a variable of a similar name is ignored.
  for (const Case& c : {Case{"NO87=  x", "x\r\n"}, Case{"NO87=   ", ""}, Case{"NO87=", ""}, Case{"NO88=y", ""}}) {
    TempDir dir;
    RunResult r = runEditor(dir, "n\n", {c.entry});
    EXPECT_EQ(reportLess(r.out), c.first + firstPrompt + "n\r\n") << c.entry;
  }
}

// Standard output a full pipe that does not block, read a little at a
// time: most writes go only partly through, and the rest of each must follow.
// The run writes what it writes to an ordinary pipe, byte for byte.
TEST(Ending, OutputToAPipeThatTakesPartOfEachWrite) {
  // Two hundred rounds make more than 16384 bytes of output, over four times the 4096 asked for as
  // the size of the pipe below, so the output cannot fit in it at once. The check on
  // expected.out.size() keeps the test from passing without that pressure.
  std::string in = "n\n2\n";
  for (int i = 0; i < 200; ++i) in += "1\n3\nline" + std::to_string(i) + "\n" + (i < 199 ? "y\n" : "n\n");
  auto stored = [](const TempDir& dir) {
    dir.write("npcs.txt", "1\r\n");
    dir.write("npc1.txt", exampleFile);
  };
  TempDir plain;
  stored(plain);
  const RunResult expected = runEditor(plain, in);
  ASSERT_EQ(expected.status, 0);
  ASSERT_GT(expected.out.size(), 16384u);

  TempDir dir;
  stored(dir);
  dir.write("answers", in);
  // O_NONBLOCK belongs to the open pipe end and not to the descriptor number, so the child's
  // standard output has it too after fork and dup2.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  const std::string binary = editorBinary();
  const std::string answers = dir.path() + "/answers";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child leaves through _exit if a step fails, so that the test program's exit handlers and
  // buffered output do not run a second time; 127 then fails the status check.
  if (pid == 0) {
    const int input = ::open(answers.c_str(), O_RDONLY);
    if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(fds[1], 1) < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(127);
    ::close(fds[0]);
    ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[700];
  // A read gives 0 only once every write end is closed, which is why the parent has closed its own
  // before this loop. Taking at most 700 bytes at a time frees the pipe bit by bit.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0);
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  // Waiting comes after the output is drained: earlier, the child could still be held up by a full
  // pipe and never end.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(out.size(), expected.out.size());
  EXPECT_TRUE(out == expected.out);
  EXPECT_EQ(dir.read("npc1.txt"), plain.read("npc1.txt"));
}

}  // namespace
}  // namespace npc::testing
