// Record files in the world around the program, on the built editor: odd
// files, links, other runs on the same folder, killed runs, other owners.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/binary_run.hpp"
#include "support/child.hpp"
#include "support/example_character.hpp"
#include "support/seccomp_filter.hpp"
#include "reliability/run_fixture.hpp"

namespace npc::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string newCharacter = "n\n1\n" + characterAnswers();

// The editor in dir, with prepare() run in its process first; status 125
// when prepare could not be done there.
RunResult runPrepared(const TempDir& dir, const std::string& input, const std::function<bool()>& prepare) {
  TempDir streams;
  streams.write("in", input);
  const std::string binary = editorBinary(), in = streams.path() + "/in", out = streams.path() + "/out";
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    const int i = ::open(in.c_str(), O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (i < 0 || o < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::setsid();
    if (!prepare()) ::_exit(125);
    ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  RunResult r;
  r.out = streams.read("out");
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// openat2 answered with ENOSYS, as on an older kernel or under an older
// seccomp filter.
const std::function<bool()> withoutOpenat2 = refusing({{SYS_openat2, ENOSYS}});

// Every openat2 call answered EAGAIN at its first try, as when a rename in
// the folder races the lookup, and let through when made again.
const std::function<bool()> withRacedLookups = refusing({{SYS_openat2, EAGAIN, -1, 0, true}});

// No /proc: an unnamed temporary file could not be named.
bool withoutProc() {
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}

// Things that are no record file, made under a name in dir.
enum class Odd { fifo, socket, zero, full, null, directory };

void makeOdd(const TempDir& dir, const std::string& name, Odd odd) {
  const std::string path = dir.path() + "/" + name;
  switch (odd) {
    case Odd::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
    case Odd::socket: {
      const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      ASSERT_LT(path.size(), sizeof a.sun_path);
      std::strcpy(a.sun_path, path.c_str());
      ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      ::close(s);  // the socket file stays
      break;
    }
    case Odd::zero: fs::create_symlink("/dev/zero", path); break;
    case Odd::full: fs::create_symlink("/dev/full", path); break;
    case Odd::null: fs::create_symlink("/dev/null", path); break;
    case Odd::directory: fs::create_directory(path); break;
  }
}

// Each odd kind in each mode: Input (the counter read at the menu), Append
// (the first-time set-up) and Output (a new character's file): the opening
// gives 75 at once, never a hang or a busy loop.
TEST(RecordFiles, OddFilesAreRefusedInEveryMode) {
  struct Mode {
    const char* what;
    const char* name;
    const char* counter;  // nullptr: none
    std::string input;
  };
  const Mode modes[] = {
      {"Input", "npcs.txt", nullptr, "n\n1\n"},
      {"Append", "npcs.txt", nullptr, "y\n1\n"},
      {"Output", "npc1.txt", "0\r\n", newCharacter},
  };
  for (Odd odd : {Odd::fifo, Odd::socket, Odd::zero, Odd::full, Odd::null, Odd::directory}) {
    for (const Mode& m : modes) {
      SCOPED_TRACE(std::string(m.what) + ", kind " + std::to_string(static_cast<int>(odd)));
      TempDir dir;
      if (m.counter) dir.write("npcs.txt", m.counter);
      makeOdd(dir, m.name, odd);
      RunResult r = runEditor(dir, m.input);
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(endsWithReport(r.out, "Path/File access error")) << r.out;
      EXPECT_EQ(r.out.find("Name? "), std::string::npos) << "asked before the refusal";
      if (m.counter) {
        EXPECT_EQ(dir.read("npcs.txt"), "1\r\n");
      }
    }
  }
}

// Links that stay inside the folder work; a path that leaves it is refused
// whatever the link says, and the file outside is never touched.
TEST(RecordFiles, LinksInsideWorkAndLinksOutsideAreRefused) {
  TempDir outside;
  outside.write("victim", "precious\r\n");
  outside.write("secret", "\"Secret\",\"x\",\"a\",\"b\",\"c\",\"d\",\"e\",1,2,3\r\n");
  TempDir dir;
  const std::string victim = outside.path() + "/victim", secret = outside.path() + "/secret";
  {  // a new character through a link to a file outside
    dir.write("npcs.txt", "3\r\n");
    fs::create_symlink(victim, dir.path() + "/npc4.txt");
    RunResult r = runEditor(dir, newCharacter);
    EXPECT_TRUE(endsWithReport(r.out, "Path/File access error")) << r.out;
    EXPECT_EQ(r.out.find("Name? "), std::string::npos);
    EXPECT_EQ(outside.read("victim"), "precious\r\n");
    EXPECT_EQ(dir.read("npcs.txt"), "4\r\n");
  }
  {  // an edit through a link to a file outside: not listed, not appended to
    fs::create_symlink(fs::relative(secret, dir.path()), dir.path() + "/npc5.txt");
    RunResult r = runEditor(dir, "n\n2\n5\n1\nBob\nn\n");
    EXPECT_TRUE(endsWithReport(r.out, "Path/File access error")) << r.out;
    EXPECT_EQ(r.out.find("Secret"), std::string::npos);
    EXPECT_EQ(outside.read("secret"), "\"Secret\",\"x\",\"a\",\"b\",\"c\",\"d\",\"e\",1,2,3\r\n");
  }
  {  // a dangling link outside, and "y": nothing is created there
    TempDir fresh;
    fs::create_symlink(outside.path() + "/created", fresh.path() + "/npcs.txt");
    RunResult r = runEditor(fresh, "y\n");
    EXPECT_TRUE(endsWithReport(r.out, "Path/File access error")) << r.out;
    EXPECT_FALSE(fs::exists(outside.path() + "/created"));
  }
  {  // inside: an edit through a link, and a new character through a dangling link
    TempDir in;
    in.write("npcs.txt", "0\r\n");
    in.write("real.txt", exampleFile);
    fs::create_symlink("real.txt", in.path() + "/npc7.txt");
    RunResult edit = runEditor(in, "n\n2\n7\n1\nBob\nn\n");
    EXPECT_EQ(edit.status, 0) << edit.out;
    EXPECT_EQ(in.read("real.txt"), exampleFile + "\"Bob\"\r\n");
    EXPECT_TRUE(fs::is_symlink(in.path() + "/npc7.txt"));

    fs::create_symlink("missing.txt", in.path() + "/npc1.txt");
    RunResult made = runEditor(in, newCharacter);
    EXPECT_EQ(made.status, 0) << made.out;
    EXPECT_EQ(in.read("missing.txt"), exampleFile);
    EXPECT_TRUE(fs::is_symlink(in.path() + "/npc1.txt"));
    EXPECT_EQ(in.read("npcs.txt"), "1\r\n");
  }
}

// Where openat2 is missing, every symbolic link is refused: the kernel can
// no longer be asked to keep a path inside the folder.
TEST(RecordFiles, WithoutOpenat2EveryLinkIsRefused) {
  TempDir dir;
  dir.write("npcs.txt", "0\r\n");
  dir.write("real.txt", exampleFile);
  fs::create_symlink("real.txt", dir.path() + "/npc7.txt");
  RunResult made = runPrepared(dir, newCharacter, withoutOpenat2);
  if (made.status == 125) GTEST_SKIP() << "no seccomp filter here";
  EXPECT_EQ(made.status, 0) << made.out;
  EXPECT_EQ(dir.read("npc1.txt"), exampleFile);
  RunResult edit = runPrepared(dir, "n\n2\n7\n1\nBob\nn\n", withoutOpenat2);
  EXPECT_TRUE(endsWithReport(edit.out, "Path/File access error")) << edit.out;
  EXPECT_EQ(dir.read("real.txt"), exampleFile);
}

// A sticky folder (fs.protected_regular) refuses an opening that asks to
// create a file that exists and is another user's. With every such
// opening refused, an edit and the first-time set-up of files that exist
// go on: neither asks to create them.
TEST(RecordFiles, AnExistingFileIsOpenedWithoutAskingToCreateIt) {
  TempDir dir;
  dir.write("npcs.txt", "1\r\n");
  dir.write("npc1.txt", exampleFile);
  const auto noCreation = refusing({{SYS_openat2, ENOSYS}, {SYS_openat, EACCES, 2, O_CREAT}});
  RunResult edit = runPrepared(dir, editInput("1", "1", "Bob"), noCreation);
  if (edit.status == 125) GTEST_SKIP() << "no seccomp filter here";
  EXPECT_EQ(edit.status, 0) << edit.out;
  RunResult first = runPrepared(dir, "y\n2\n1\n8\n", noCreation);
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(dir.read("npc1.txt"), exampleFile + "\"Bob\"\r\n");
  EXPECT_EQ(dir.read("npcs.txt"), "1\r\n0\r\n");
}

// A lookup that a rename raced is made again: a new character and an edit
// go as they do without the race.
TEST(RecordFiles, ALookupRacedByARenameIsMadeAgain) {
  TempDir dir;
  dir.write("npcs.txt", "0\r\n");
  RunResult made = runPrepared(dir, newCharacter, withRacedLookups);
  if (made.status == 125) GTEST_SKIP() << "no seccomp supervisor here";
  EXPECT_EQ(made.status, 0) << made.out;
  EXPECT_EQ(dir.read("npcs.txt"), "1\r\n");
  EXPECT_EQ(dir.read("npc1.txt"), exampleFile);
  EXPECT_TRUE(noTemporaryLeft(dir));
  RunResult edit = runPrepared(dir, editInput("1", "1", "Bob"), withRacedLookups);
  EXPECT_EQ(edit.status, 0) << edit.out;
  EXPECT_EQ(dir.read("npc1.txt"), exampleFile + "\"Bob\"\r\n");
}

// The counter that a run opened before its menu is replaced meanwhile by a
// file of another file system with the same inode number (the first file
// of two fresh tmpfs mounts, the new one mounted over the old one's name):
// the new character takes its count from the new file.
TEST(RecordFiles, ACounterReplacedByAFileOfAnotherDeviceIsReadAgain) {
  TempDir dir, other, streams;
  const std::string in = streams.path() + "/in", out = streams.path() + "/out";
  ChildEnd end = inChild([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", dir.path().c_str(), "tmpfs", 0, nullptr) != 0 ||
        ::mount("none", other.path().c_str(), "tmpfs", 0, nullptr) != 0)
      return 125;
    dir.write("npcs.txt", "0\r\n");
    other.write("npcs.txt", "5\r\n");
    struct stat old {
    }, replacement{};
    if (::stat(dir.file("npcs.txt").c_str(), &old) != 0 || ::stat(other.file("npcs.txt").c_str(), &replacement) != 0)
      return 2;
    if (old.st_ino != replacement.st_ino || old.st_dev == replacement.st_dev) return 125;
    streams.write("out", "");
    if (::mkfifo(in.c_str(), 0600) != 0) return 3;
    const pid_t run = ::fork();
    if (run == 0) {
      const int i = ::open(in.c_str(), O_RDONLY);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (i < 0 || o < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(126);
      ::dup2(i, 0);
      ::dup2(o, 1);
      ::execl(editorBinary().c_str(), "npcedit", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const int input = ::open(in.c_str(), O_WRONLY);
    const std::string first = "n\n";
    if (input < 0 || ::write(input, first.data(), first.size()) != static_cast<ssize_t>(first.size())) return 4;
    // The menu is shown once the counter is open.
    while (streams.read("out").find("What do you wish to do? ") == std::string::npos) {
      int status = 0;
      if (::waitpid(run, &status, WNOHANG) != 0) return 5;
      std::this_thread::sleep_for(10ms);
    }
    if (::mount(other.file("npcs.txt").c_str(), dir.file("npcs.txt").c_str(), nullptr, MS_BIND, nullptr) != 0) return 6;
    const std::string rest = newCharacter.substr(first.size());
    if (::write(input, rest.data(), rest.size()) != static_cast<ssize_t>(rest.size())) return 7;
    ::close(input);
    int status = 0;
    ::waitpid(run, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 8;
    if (other.read("npcs.txt") != "6\r\n") return 9;
    if (!dir.exists("npc6.txt") || dir.read("npc6.txt") != exampleFile || dir.exists("npc1.txt")) return 10;
    return 0;
  });
  if (end.status == 125) GTEST_SKIP() << "no mount namespace or no inode numbers of its own per tmpfs here";
  EXPECT_EQ(end.status, 0) << end.failure << (streams.exists("out") ? streams.read("out") : "");
}

// Without /proc the temporary files are named ones; none is left.
TEST(RecordFiles, WithoutProcTemporaryFilesAreNamed) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer itself needs /proc";
#endif
  TempDir dir;
  dir.write("npcs.txt", "0\r\n");
  RunResult r = runPrepared(dir, newCharacter, withoutProc);
  if (r.status == 125) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.read("npcs.txt"), "1\r\n");
  EXPECT_EQ(dir.read("npc1.txt"), exampleFile);
  EXPECT_TRUE(noTemporaryLeft(dir));
}

// A device node inside the folder (the links above lead out of it).
TEST(RecordFiles, ADeviceNodeIsNoRecordFile) {
  TempDir dir;
  if (::mknod((dir.path() + "/npcs.txt").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "no device nodes here";
  for (const char* input : {"n\n", "y\n"}) {
    RunResult r = runEditor(dir, input);
    EXPECT_TRUE(endsWithReport(r.out, "Path/File access error")) << r.out;
  }
}

// A counter with a second hard link is written in place: new bytes first,
// the cut after, so a refused write leaves the old count readable.
TEST(RecordFiles, InPlaceWritingNeverCutsBeforeItWrites) {
  TempDir dir;
  dir.write("npcs.txt", "4\r\n");
  ASSERT_EQ(::link((dir.path() + "/npcs.txt").c_str(), (dir.path() + "/copy").c_str()), 0);
  {
    // The editor alone under a file size limit of 0: every write to a file fails.
    TempDir streams;
    streams.write("in", newCharacter);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const std::string binary = editorBinary(), in = streams.path() + "/in";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int fd = ::open(in.c_str(), O_RDONLY);
      if (fd < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(126);
      ::dup2(fd, 0);
      ::dup2(out[1], 1);
      ::close(out[0]);
      rlimit none{0, 0};
      ::setrlimit(RLIMIT_FSIZE, &none);
      ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    RunResult r;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) r.out.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(endsWithReport(r.out, "Disk full")) << r.out;
  }
  EXPECT_EQ(dir.read("npcs.txt"), "4\r\n");
  EXPECT_EQ(dir.read("copy"), "4\r\n");

  RunResult r = runEditor(dir, newCharacter);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.read("copy"), "5\r\n");  // still one file with two names
  EXPECT_EQ(dir.read("npc5.txt"), exampleFile);
}

// Runs at once on one folder: each takes a count of its own, every count
// whose name the rule allows gets its character, the others are refused.
TEST(RecordFiles, ConcurrentNewCharactersEachTakeACount) {
  constexpr int runs = 50;
  TempDir dir;
  dir.write("npcs.txt", "0\r\n");
  std::vector<RunResult> results(runs);
  std::vector<std::thread> threads;
  for (int i = 0; i < runs; ++i) threads.emplace_back([&, i] { results[i] = runEditor(dir, newCharacter); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(dir.read("npcs.txt"), std::to_string(runs) + "\r\n");

  int succeeded = 0;
  for (const RunResult& r : results) {
    if (r.status == 0) {
      ++succeeded;
    } else if (r.status != 1 || !endsWithReport(r.out, "Bad file name")) {
      ADD_FAILURE() << r.status << " " << r.out;
    }
  }
  // Counts 10-15, 35, 43-45 give no name. 49 and 50 spell the names of 17
  // and 18 in another case: the later of a pair is refused where the other's
  // file was there when it looked before its questions; where the two asked
  // at the same time, both files stay.
  auto upper = [](std::string name) {
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return name;
  };
  std::set<std::string> allowed, upperExpected;
  for (int c = 1; c <= runs; ++c) {
    if ((c >= 10 && c <= 15) || c == 35 || (c >= 43 && c <= 45)) continue;
    const std::string name = std::string("npc") + static_cast<char>(c + 48) + ".txt";
    allowed.insert(name);
    upperExpected.insert(upper(name));
  }
  std::set<std::string> present, upperPresent;
  for (const std::string& name : dir.names()) {
    if (name == "npcs.txt") continue;
    EXPECT_EQ(dir.read(name), exampleFile) << name;
    present.insert(name);
    upperPresent.insert(upper(name));
  }
  EXPECT_TRUE(std::includes(allowed.begin(), allowed.end(), present.begin(), present.end()));
  EXPECT_EQ(upperPresent, upperExpected);
  EXPECT_EQ(succeeded, static_cast<int>(present.size()));  // one file each
  EXPECT_TRUE(noTemporaryLeft(dir));
}

TEST(RecordFiles, ConcurrentEditsEachLandWhole) {
  constexpr int runs = 20;
  TempDir dir;
  dir.write("npcs.txt", "1\r\n");
  dir.write("npc1.txt", exampleFile);
  std::vector<RunResult> results(runs);
  std::vector<std::thread> threads;
  for (int i = 0; i < runs; ++i) {
    // Lines of different lengths, so that a torn one shows.
    const std::string text = std::string(static_cast<std::size_t>(1 + i * 7), static_cast<char>('a' + i));
    threads.emplace_back([&, i, text] { results[i] = runEditor(dir, "n\n2\n1\n1\n" + text + "\nn\n"); });
  }
  for (auto& t : threads) t.join();
  for (const RunResult& r : results) EXPECT_EQ(r.status, 0) << r.out;
  const std::string all = dir.read("npc1.txt");
  ASSERT_EQ(all.rfind(exampleFile, 0), 0u);
  std::multiset<std::string> lines;
  std::string rest = all.substr(exampleFile.size());
  for (std::size_t at; (at = rest.find("\r\n")) != std::string::npos; rest.erase(0, at + 2))
    lines.insert(rest.substr(0, at));
  EXPECT_EQ(rest, "");
  std::multiset<std::string> expected;
  for (int i = 0; i < runs; ++i)
    expected.insert("\"" + std::string(static_cast<std::size_t>(1 + i * 7), static_cast<char>('a' + i)) + "\"");
  EXPECT_EQ(lines, expected);
}

// Runs killed at random moments: the counter always reads, no stray file is
// left once another run has listed the folder, and every character file is
// whole or absent. Without /proc the temporary files have names, which a
// dead run leaves behind.
void killRunsAtRandom(bool noProc, int runs) {
  TempDir dir;
  dir.write("npcs.txt", "0\r\n");
  const std::string binary = editorBinary();
  const std::string inputPath = dir.path() + "/../" + fs::path(dir.path()).filename().string() + ".in";
  {
    int fd = ::open(inputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, newCharacter.data(), newCharacter.size()), static_cast<ssize_t>(newCharacter.size()));
    ::close(fd);
  }
  std::mt19937 pick(12345);
  std::uniform_int_distribution<int> delayUs(0, 6000);
  int killed = 0;
  for (int i = 0; i < runs; ++i) {
    if (i % 60 == 0) {  // room for more characters
      for (const auto& name : dir.names())
        if (name != "npcs.txt") fs::remove(dir.path() + "/" + name);
      dir.write("npcs.txt", "0\r\n");
    }
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int in = ::open(inputPath.c_str(), O_RDONLY);
      const int out = ::open("/dev/null", O_WRONLY);
      if (in < 0 || out < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::setsid();
      if (noProc && !withoutProc()) ::_exit(125);
      ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(pick)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 125) GTEST_SKIP() << "no mount namespace here";
    if (WIFSIGNALED(status)) ++killed;
    const std::string counter = dir.read("npcs.txt");
    EXPECT_TRUE(std::regex_match(counter, std::regex("[0-9]+\r\n"))) << "counter " << counter;
    for (const std::string& name : dir.names()) {
      if (name != "npcs.txt" && !name.starts_with(".npcedit")) {
        EXPECT_EQ(dir.read(name), exampleFile) << name;
      }
    }
  }
  fs::remove(inputPath);
  EXPECT_GT(killed, runs / 10);                   // most runs were killed before their end
  RunResult after = runEditor(dir, "n\n2\n0\n");  // lists the folder; the answer does not matter
  EXPECT_TRUE(noTemporaryLeft(dir)) << ::testing::PrintToString(dir.names());
}

TEST(RecordFiles, KilledRunsLeaveNoDebris) { killRunsAtRandom(false, 200); }

TEST(RecordFiles, KilledRunsWithoutProcLeaveNoDebris) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer itself needs /proc";
#endif
  killRunsAtRandom(true, 100);
}

// As root, the rewrite of a file of another user keeps its owner, group
// and mode, and is still a replacement: a reader of the old file meanwhile
// keeps reading it whole. A folder that takes no new entries (root's, for
// another user) makes the rewrite go in place.
TEST(RecordFiles, OwnersAndForeignFolders) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
  constexpr uid_t nobody = 65534;
  TempDir dir;
  dir.write("npcs.txt", "4\r\n");
  const std::string counter = dir.path() + "/npcs.txt";
  ASSERT_EQ(::chown(counter.c_str(), nobody, nobody), 0);
  ASSERT_EQ(::chmod(counter.c_str(), 0640), 0);
  const int reader = ::open(counter.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  RunResult r = runEditor(dir, newCharacter);
  EXPECT_EQ(r.status, 0) << r.out;
  char old[8] = {};
  EXPECT_EQ(::pread(reader, old, sizeof old, 0), 3);
  EXPECT_EQ(std::string(old), "4\r\n") << "the old file was written over";
  ::close(reader);
  struct stat st {};
  ASSERT_EQ(::stat(counter.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody);
  EXPECT_EQ(st.st_gid, nobody);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.read("npcs.txt"), "5\r\n");

  // The folder is root's (0755); the counter and a character are nobody's.
  ASSERT_EQ(::chmod(counter.c_str(), 0644), 0);
  const std::string character = dir.path() + "/npc5.txt";
  ASSERT_EQ(::chown(character.c_str(), nobody, nobody), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string binary = editorBinary();
  const ChildEnd end = inChild([&] {
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) return 120;
    // A checkout or a temporary directory that only root may enter or
    // write: the runs' streams are kept in the temporary directory.
    if (::access(binary.c_str(), X_OK) != 0 || ::access(dir.path().c_str(), X_OK) != 0 ||
        ::access(tempBase().c_str(), W_OK | X_OK) != 0)
      return 125;
    RunResult edit = runEditor(dir, "n\n2\n5\n1\nBob\nn\n");
    if (edit.status != 0) return 121;
    // The counter in place; no new file can be made, which is told before
    // the first question.
    RunResult made = runEditor(dir, newCharacter);
    return made.status == 1 && endsWithReport(made.out, "Path/File access error") &&
                   made.out.find("Name?") == std::string::npos
               ? 0
               : 122;
  });
  ASSERT_EQ(end.failure, "");
  if (end.status == 125)
    GTEST_SKIP() << "the editor, the folder or the temporary directory is out of reach of another user here";
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(dir.read("npcs.txt"), "6\r\n");
  EXPECT_EQ(dir.read("npc5.txt"), exampleFile + "\"Bob\"\r\n");
  EXPECT_FALSE(dir.exists("npc6.txt"));
}

}  // namespace
}  // namespace npc::testing
