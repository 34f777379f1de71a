// Output that goes away, and standard descriptors closed at start: the exit
// status always agrees with the files, and no record file takes the place
// of a standard stream.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/binary_run.hpp"
#include "support/example_character.hpp"
#include "support/report.hpp"

namespace npc::testing {
namespace {

struct Start {
  const char* counter;  // nullptr: no counter file
  const char* character;
};

void lay(const TempDir& dir, const Start& start) {
  if (start.counter) dir.write("npcs.txt", start.counter);
  if (start.character) dir.write("npc1.txt", start.character);
}

// The files that must be as they were: the counter and character 1, and
// no other file.
void expectUnchanged(const TempDir& dir, const Start& start) {
  std::set<std::string> expected;
  if (start.counter) {
    expected.insert("npcs.txt");
    EXPECT_EQ(dir.read("npcs.txt"), start.counter);
  }
  if (start.character) {
    expected.insert("npc1.txt");
    EXPECT_EQ(dir.read("npc1.txt"), start.character);
  }
  const auto names = dir.names();
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
}

int waitStatus(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The editor started in dir, its standard input and output pipes of ours
// (in[1] to write, out[0] to read), the descriptors closed then closed in
// the child before it starts. The child's pid, -1 where it could not fork.
pid_t startPiped(const TempDir& dir, int (&in)[2], int (&out)[2], const std::vector<int>& closed = {}) {
  if (::pipe(in) != 0 || ::pipe(out) != 0) return -1;
  const std::string binary = editorBinary();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    for (int fd : closed) ::close(fd);
    ::setsid();
    ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  return child;
}

// A driver reads the first question, closes its end of the output, and
// only then sends every answer: the run reads them all at once, and its
// output is gone before its first record write. It ends with 129 (output
// gone is a hangup) and writes nothing.
TEST(OutputGone, NoRecordWriteStartsAfterTheOutputIsGone) {
  struct Case {
    const char* what;
    Start start;
    std::string input;
  };
  const Case cases[] = {
      {"first time", {nullptr, nullptr}, "y\n1\n" + characterAnswers()},
      {"new character", {"1\r\n", exampleFile.c_str()}, "n\n1\n" + characterAnswers("Eve")},
      {"edit", {"1\r\n", exampleFile.c_str()}, editInput("1", "1", "Bob")},
  };
  ::signal(SIGPIPE, SIG_IGN);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    lay(dir, c.start);
    int in[2], out[2];
    const pid_t child = startPiped(dir, in, out);
    ASSERT_GE(child, 0);
    std::string shown;
    char buffer[256];
    for (ssize_t n; shown.find("? ") == std::string::npos && (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
      shown.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    EXPECT_EQ(::write(in[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    ::close(in[1]);
    EXPECT_EQ(waitStatus(child), 129);
    expectUnchanged(dir, c.start);
  }
}

// Standard descriptors closed when the run starts: a closed output is
// output gone, a closed input has ended, a closed error output changes
// nothing; and while the run waits, none of 0 to 2 is a file or folder of
// the run's.
TEST(OutputGone, ClosedStandardDescriptors) {
  struct Case {
    std::vector<int> closed;
    int status;
    const char* report;  // nullptr: none; the files are then the run's
  };
  const Case cases[] = {
      {{1}, 129, nullptr},
      {{1, 2}, 129, nullptr},
      {{0}, 1, "Input past end of file"},
      {{0, 2}, 1, "Input past end of file"},
      {{2}, 0, nullptr},
  };
  const Start start{"1\r\n", exampleFile.c_str()};
  const std::string input = "n\n1\n" + characterAnswers("Eve");
  ::signal(SIGPIPE, SIG_IGN);
  auto has = [](const std::vector<int>& fds, int fd) { return std::find(fds.begin(), fds.end(), fd) != fds.end(); };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.closed));
    TempDir dir;
    lay(dir, start);
    // Both streams are pipes where open: the run then waits at its first
    // question, and its descriptors are read there.
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    const pid_t child = startPiped(dir, in, out, c.closed);
    ASSERT_GE(child, 0);
    auto answer = [&] {
      if (in[1] < 0) return;
      if (!has(c.closed, 0)) {
        EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
      }
      ::close(in[1]);
      in[1] = -1;
    };
    if (has(c.closed, 1)) answer();
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
      const bool first = shown.empty();
      shown.append(buffer, static_cast<std::size_t>(n));
      if (!first) continue;
      for (int fd = 0; fd <= 2; ++fd) {
        std::error_code error;
        const auto target =
            std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/fd/" + std::to_string(fd), error);
        if (!error) {
          EXPECT_EQ(target.string().find(dir.path()), std::string::npos) << fd << " is " << target;
        }
      }
      answer();
    }
    answer();
    ::close(out[0]);
    EXPECT_EQ(waitStatus(child), c.status) << shown;
    if (c.status == 0) {
      EXPECT_EQ(dir.read("npcs.txt"), "2\r\n");
      EXPECT_EQ(dir.read("npc2.txt"), characterFile("Eve"));
    } else {
      if (c.report) {
        EXPECT_TRUE(endsWithReport(shown, c.report)) << shown;
      }
      expectUnchanged(dir, start);
    }
  }
}

}  // namespace
}  // namespace npc::testing
