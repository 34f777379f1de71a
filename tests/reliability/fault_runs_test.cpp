// Whole runs on a file system that fails at chosen moments: the report and
// the exit status are right, and nothing that was safely stored is lost.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/signals.hpp"
#include "reliability/run_fixture.hpp"
#include "support/case_in_child.hpp"
#include "support/memory_host.hpp"
#include "run/program.hpp"
#include "base/errors.hpp"

namespace npc::testing {
namespace {

const std::string oldCounter = "4\r\n";
const std::string oldCharacter = "\"Old\",\"x\",\"a\",\"b\",\"c\",\"d\",\"e\",1,2,3\r\n4,5,6,7,8,9,10,11\r\n";

// One fault of a file rewrite. The rewrite of the counter comes first and
// the one of the character file second; each writes once, flushes once,
// closes its temporary file and renames it.
struct RewriteFault {
  const char* what;
  FileCall call;
  int error;
  std::optional<std::size_t> fits;  // write: the bytes that still fit
  int number;
};

const RewriteFault rewriteFaults[] = {
    {"disk full on write", FileCall::write, ENOSPC, std::nullopt, 61},
    {"short write without reason", FileCall::write, 0, 1, 61},
    {"short write, disk full", FileCall::write, ENOSPC, 2, 61},
    {"quota on write", FileCall::write, EDQUOT, std::nullopt, 61},
    {"disk full on flush", FileCall::flush, ENOSPC, std::nullopt, 61},
    {"device error on flush", FileCall::flush, EIO, std::nullopt, 57},
    {"disk full on rename", FileCall::publish, ENOSPC, std::nullopt, 61},
    {"device error on rename", FileCall::publish, EIO, std::nullopt, 57},
    {"refused write", FileCall::write, EACCES, std::nullopt, 75},
    {"write of a busy file", FileCall::write, EBUSY, std::nullopt, 70},
};

class FaultRuns : public RunFixture, public ::testing::Test {
 protected:
  // Strikes the call of the rewrite number `rewrite` (0 the counter, 1 the
  // character file). Closes are many: the one that strikes is found by a
  // first run that fails at the rename right after it.
  void strikeRewrite(const RewriteFault& f, int rewrite, const std::string& input, const std::function<void()>& setUp) {
    int skip = rewrite;
    if (f.call == FileCall::close) {
      setUp();
      files.resetCounts();
      files.failNext(FileCall::publish, EIO, rewrite);
      run(input);
      skip = files.calls(FileCall::close) - 1;
      files.clearFaults();
      files.resetCounts();
    }
    setUp();
    files.inject({f.call, f.error, skip, false, f.fits});
  }

  void expectFatal(const InProcessRun& r, int number) {
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(endsWithReport(r.out, errorText(ErrorNumber(number)))) << r.out;
    EXPECT_TRUE(noTemporaryLeft(dir));
  }
};

const std::string newCharacterInput = "n\n1\n" + characterAnswers();

TEST_F(FaultRuns, CounterRewriteFailsAndKeepsTheOldCount) {
  for (const RewriteFault& f : rewriteFaults) {
    SCOPED_TRACE(f.what);
    strikeRewrite(f, 0, newCharacterInput, [&] {
      for (const auto& name : dir.names()) std::remove((dir.path() + "/" + name).c_str());
      dir.write("npcs.txt", oldCounter);
    });
    InProcessRun r = run(newCharacterInput);
    expectFatal(r, f.number);
    EXPECT_EQ(dir.read("npcs.txt"), oldCounter);
    EXPECT_FALSE(dir.exists("npc5.txt"));
    EXPECT_EQ(r.out.find("Name? "), std::string::npos) << "questions asked after a failed rewrite";
    files.clearFaults();
  }
}

TEST_F(FaultRuns, CharacterWriteFailsAndLeavesNoCharacter) {
  for (const RewriteFault& f : rewriteFaults) {
    SCOPED_TRACE(f.what);
    strikeRewrite(f, 1, newCharacterInput, [&] {
      for (const auto& name : dir.names()) std::remove((dir.path() + "/" + name).c_str());
      dir.write("npcs.txt", oldCounter);
    });
    InProcessRun r = run(newCharacterInput);
    expectFatal(r, f.number);
    EXPECT_EQ(dir.read("npcs.txt"), "5\r\n");
    EXPECT_FALSE(dir.exists("npc5.txt"));
    files.clearFaults();
  }
}

// Appending writes in place: what fitted before the failure stays.
struct AppendFault {
  const char* what;
  std::string text;
  Fault fault;  // skip < 0: the last close of the run
  int number;
  std::size_t kept;  // bytes of the new line left in the file
};

// An appended line that does not fit is taken back: the next edit's line
// never joins a torn one.
TEST_F(FaultRuns, AppendedEditLandsWholeOrNotAtAll) {
  const std::string longText(600, 'x');
  const AppendFault cases[] = {
      {"disk full at closing", "Bob", {FileCall::write, ENOSPC, 0, false, 3}, 61, 0},
      {"nothing fits", "Bob", {FileCall::write, ENOSPC, 0, false, 0}, 61, 0},
      {"refused write", "Bob", {FileCall::write, EACCES, 0, false, std::nullopt}, 75, 0},
      {"write of a busy file", "Bob", {FileCall::write, EBUSY, 0, false, std::nullopt}, 70, 0},
      {"disk full on close", "Bob", {FileCall::close, ENOSPC, -1, false, std::nullopt}, 61, 7},
      {"sync refused", "Bob", {FileCall::flush, EIO, 0, false, std::nullopt}, 57, 7},
      {"full buffer, disk full", longText, {FileCall::write, ENOSPC, 0, false, 100}, 61, 0},
  };
  const std::string old = characterFile("Ann");
  for (const AppendFault& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = editInput("1", "1", c.text);
    Fault fault = c.fault;
    if (fault.skip < 0) {
      dir.write("npc1.txt", old);
      dir.write("npcs.txt", "1\r\n");
      files.resetCounts();
      run(input);
      fault.skip = files.calls(FileCall::close) - 1;
    }
    dir.write("npc1.txt", old);
    dir.write("npcs.txt", "1\r\n");
    files.resetCounts();
    files.inject(fault);
    InProcessRun r = run(input);
    expectFatal(r, c.number);
    const std::string line = "\"" + c.text + "\"\r\n";
    EXPECT_EQ(dir.read("npc1.txt"), old + line.substr(0, c.kept));
    EXPECT_EQ(r.out.find("Edit More"), std::string::npos);
    files.clearFaults();
  }
}

struct ReadFault {
  const char* what;
  int error;
  int skip;  // reads that pass first
  int number;
};

TEST_F(FaultRuns, ReadFailureWhileListingLeavesTheFile) {
  // A name longer than the read buffer: the fault can strike mid-field.
  const std::string character = characterFile(std::string(1500, 'N'));
  const ReadFault cases[] = {
      {"device error on the first read", EIO, 0, 57}, {"device error in the middle", EIO, 1, 57},
      {"device error near the end", EIO, 2, 57},      {"busy file in the middle", EBUSY, 1, 70},
      {"refused in the middle", EACCES, 1, 75},
  };
  for (const ReadFault& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("npcs.txt", "1\r\n");
    dir.write("npc1.txt", character);
    files.failNext(FileCall::read, c.error, c.skip);
    InProcessRun r = run(editInput("1", "1", "Bob"));
    expectFatal(r, c.number);
    EXPECT_EQ(r.out.find("1)Name: "), std::string::npos);
    EXPECT_EQ(dir.read("npc1.txt"), character);
    files.clearFaults();
  }
}

TEST_F(FaultRuns, ReadFailureOfTheCounterLeavesIt) {
  dir.write("npcs.txt", oldCounter);
  files.failNext(FileCall::read, EIO);
  InProcessRun r = run(newCharacterInput);
  expectFatal(r, 57);
  EXPECT_EQ(dir.read("npcs.txt"), oldCounter);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"npcs.txt"});
}

// What another program does to the files between two runs.
TEST_F(FaultRuns, CharacterFileChangedBetweenRuns) {
  ASSERT_EQ(run("y\n1\n" + characterAnswers("Ann")).status, 0);
  ASSERT_EQ(dir.read("npc1.txt"), characterFile("Ann"));

  dir.write("npc1.txt", characterFile("Zed"));
  InProcessRun replaced = run(editInput("1", "1", "Bob"));
  EXPECT_EQ(replaced.status, 0);
  EXPECT_NE(replaced.out.find("1)Name: Zed\r\n"), std::string::npos) << replaced.out;
  EXPECT_EQ(dir.read("npc1.txt"), characterFile("Zed") + "\"Bob\"\r\n");

  // Another spelling of the same name is the same file.
  std::remove((dir.path() + "/npc1.txt").c_str());
  dir.write("NPC1.TXT", characterFile("Upper"));
  InProcessRun respelled = run(editInput("1", "2", "Yo"));
  EXPECT_EQ(respelled.status, 0);
  EXPECT_NE(respelled.out.find("1)Name: Upper\r\n"), std::string::npos) << respelled.out;
  EXPECT_EQ(dir.read("NPC1.TXT"), characterFile("Upper") + "\"Yo\"\r\n");

  std::remove((dir.path() + "/NPC1.TXT").c_str());
  InProcessRun removed = run(editInput("1", "1", "Bob"));
  EXPECT_EQ(removed.status, 1);
  EXPECT_TRUE(endsWithReport(removed.out, "File not found")) << removed.out;
  EXPECT_EQ(dir.names(), std::vector<std::string>{"npcs.txt"});
}

// When no temporary file can be made or named, or the owner cannot be
// kept, an existing counter is written in place: the run goes on.
TEST_F(FaultRuns, RefusedReplacementWritesInPlace) {
  struct Case {
    const char* what;
    FileCall call;
    int error;
  };
  const Case cases[] = {
      {"folder takes no new entry", FileCall::createTemporary, EACCES},
      {"immutable folder", FileCall::createTemporary, EPERM},
      {"file mounted on its own", FileCall::publish, EBUSY},
      {"naming refused", FileCall::publish, EPERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& name : dir.names()) std::remove((dir.path() + "/" + name).c_str());
    dir.write("npcs.txt", oldCounter);
    files.failNext(c.call, c.error);
    InProcessRun r = run(newCharacterInput);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.read("npcs.txt"), "5\r\n");
    EXPECT_EQ(dir.read("npc5.txt"), characterFile());
    EXPECT_TRUE(noTemporaryLeft(dir));
    files.clearFaults();
  }
}

// Where the host has no locks on a folder, the run goes on without.
TEST_F(FaultRuns, NoLocksHereGoesOnWithout) {
  dir.write("npcs.txt", oldCounter);
  files.inject({FileCall::lock, ENOLCK, 0, true, std::nullopt});
  InProcessRun r = run(newCharacterInput);
  files.clearFaults();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.read("npcs.txt"), "5\r\n");
  EXPECT_EQ(dir.read("npc5.txt"), characterFile());
  EXPECT_EQ(files.calls(FileCall::lock), 1) << "the choice of no lock is made once, for the whole run";
}

// Another run makes the character's file while the questions are answered,
// in the program's spelling or in another case: it is refused at the
// writing too, and the other file stays alone.
TEST_F(FaultRuns, ACharacterMadeMeanwhileIsNotReplaced) {
  for (const char* spelled : {"npc5.txt", "NPC5.TXT", "Npc5.txt"}) {
    SCOPED_TRACE(spelled);
    for (const auto& name : dir.names()) std::remove((dir.path() + "/" + name).c_str());
    dir.write("npcs.txt", oldCounter);
    // The counter's temporary file comes first, then the character's.
    files.beforeNext(
        FileCall::createTemporary, [&] { dir.write(spelled, oldCharacter); }, 1);
    InProcessRun r = run(newCharacterInput);
    files.clearFaults();
    EXPECT_NE(r.out.find("Chaos"), std::string::npos) << "refused before the questions";
    EXPECT_EQ(dir.read(spelled), oldCharacter);
    expectFatal(r, 64);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{spelled, "npcs.txt"}));
  }
}

// Where the folder's file system stamps a change finely once its last stamp
// was looked at (Linux 6.13 on ext4, xfs, btrfs and tmpfs), a new character
// lists its folder once, before its questions: the second look at the name,
// at the writing, is spared by the folder's unchanged version. An edit of a
// file in the program's spelling lists it never.
TEST_F(FaultRuns, ANewCharacterListsItsFolderOnce) {
  struct statfs fs {};
  utsname host{};
  int major = 0, minor = 0;
  ASSERT_EQ(::statfs(dir.path().c_str(), &fs), 0);
  ASSERT_EQ(::uname(&host), 0);
  const bool finer =
      std::sscanf(host.release, "%d.%d", &major, &minor) == 2 && (major > 6 || (major == 6 && minor >= 13));
  const auto type = static_cast<unsigned long>(fs.f_type);
  if (!finer || (type != 0xEF53 && type != 0x58465342 && type != 0x9123683E && type != 0x01021994))
    GTEST_SKIP() << "the folder's file system stamps changes coarsely here";
  dir.write("npcs.txt", oldCounter);
  dir.write("npc4.txt", oldCharacter);
  InProcessRun made = run(newCharacterInput);
  EXPECT_EQ(made.status, 0) << made.out;
  EXPECT_EQ(files.calls(FileCall::list), 1);
  files.resetCounts();
  InProcessRun edit = run(editInput("4", "1", "Bob"));
  EXPECT_EQ(edit.status, 0) << edit.out;
  EXPECT_EQ(files.calls(FileCall::list), 0);
}

// A folder that takes no new entry (no write access, or a read-only file
// system) refuses a new character before its first question; the count is
// used up, as for a refused name.
TEST_F(FaultRuns, AFolderThatTakesNoNewFileIsRefusedBeforeTheQuestions) {
  for (auto [error, number] : {std::pair{EACCES, 75}, std::pair{EROFS, 70}}) {
    SCOPED_TRACE(error);
    dir.write("npcs.txt", oldCounter);
    files.failNext(FileCall::mayCreateIn, error);
    InProcessRun r = run(newCharacterInput);
    files.clearFaults();
    expectFatal(r, number);
    EXPECT_EQ(r.out.find("Name?"), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("npcs.txt"), "5\r\n");
    EXPECT_FALSE(dir.exists("npc5.txt"));
  }
}

// As root, for a counter of another user: where its owner cannot be given
// to the replacement, it is written in place and keeps its owner.
TEST_F(FaultRuns, AnOwnerThatCannotBeKeptWritesInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  dir.write("npcs.txt", oldCounter);
  ASSERT_EQ(::chown((dir.path() + "/npcs.txt").c_str(), 65534, 65534), 0);
  files.failNext(FileCall::changeOwner, EPERM);
  InProcessRun r = run(newCharacterInput);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.read("npcs.txt"), "5\r\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() + "/npcs.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
}

// In place, room is made and the old bytes kept before any changes: a
// failure of the room, the write, the cut or (for a full disk) the sync
// puts the old count back; after EIO at the sync the file is left.
TEST_F(FaultRuns, InPlaceFailuresKeepACount) {
  struct Case {
    const char* what;
    FileCall call;
    int error;
    const char* counter;  // afterwards
    int number;
    const char* old = "9\r\n";
  };
  const Case cases[] = {
      {"write refused", FileCall::write, EIO, "9\r\n", 57},
      {"disk full", FileCall::write, ENOSPC, "9\r\n", 61},
      {"no room", FileCall::reserve, ENOSPC, "9\r\n", 61},
      // Only a counter that shrinks is cut; one that grows is whole at its new length.
      {"cut refused", FileCall::truncate, EIO, "9\r\n\r\nxyz", 57, "9\r\n\r\nxyz"},
      {"sync refused", FileCall::flush, EIO, "10\r\n", 57},
      {"disk full at the sync", FileCall::flush, ENOSPC, "9\r\n", 61},
      {"quota at the sync", FileCall::flush, EDQUOT, "9\r\n\r\nxyz", 61, "9\r\n\r\nxyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& name : dir.names()) std::remove((dir.path() + "/" + name).c_str());
    dir.write("npcs.txt", c.old);
    ASSERT_EQ(::link((dir.path() + "/npcs.txt").c_str(), (dir.path() + "/copy").c_str()), 0);
    files.failNext(c.call, c.error);
    InProcessRun r = run(newCharacterInput);
    expectFatal(r, c.number);
    EXPECT_EQ(dir.read("npcs.txt"), c.counter);
    files.clearFaults();
  }
}

// A cut that is made and still answers ENOSPC, as btrfs does on a full
// disk, while a counter shrinks in place: the file is whole at one of its
// two lengths, never padded back with zero bytes, and the status says which.
TEST_F(FaultRuns, ACutMadeThatStillAnswersDiskFull) {
  const std::string old = "1\r\n" + std::string(4093, ' ');
  dir.write("npcs.txt", old);
  ASSERT_EQ(::link((dir.path() + "/npcs.txt").c_str(), (dir.path() + "/copy").c_str()), 0);
  Fault cut{FileCall::truncate, ENOSPC, 0, false, std::nullopt};
  cut.cutsTo = 3;  // the new counter's length
  files.inject(cut);
  InProcessRun r = run(newCharacterInput);
  const std::string now = dir.read("npcs.txt");
  EXPECT_TRUE(now == old || now == "2\r\n") << ::testing::PrintToString(now);
  EXPECT_EQ(r.status == 0, now == "2\r\n") << r.out;
  EXPECT_EQ(dir.read("copy"), now);
}

// A new file and a replaced one are there for good only once their
// folder's entry is: the folder is synced after each.
TEST_F(FaultRuns, TheFolderIsSyncedAfterEveryNewName) {
  files.resetCounts();
  ASSERT_EQ(run("y\n1\n" + characterAnswers()).status, 0);
  // The counter made by "y", the counter replaced, the character made.
  EXPECT_EQ(files.calls(FileCall::syncDirectory), 3);
  files.resetCounts();
  ASSERT_EQ(run(editInput("1", "1", "Bob")).status, 0);
  EXPECT_EQ(files.calls(FileCall::syncDirectory), 0);  // an append makes no name

  files.failNext(FileCall::syncDirectory, EIO);
  InProcessRun r = run(newCharacterInput.substr(0, 4) + characterAnswers());
  expectFatal(r, 57);
}

// Another holder of the folder's lock for longer than the wait: "Permission
// denied", and nothing is written.
TEST_F(FaultRuns, ALockHeldTooLongIsPermissionDenied) {
  dir.write("npcs.txt", oldCounter);
  dir.write("npc4.txt", oldCharacter);
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(::flock(folder, LOCK_EX), 0);
  folderWaitMs = 50;
  for (const std::string& input : {newCharacterInput, editInput("4", "1", "Bob")}) {
    InProcessRun r = run(input);
    expectFatal(r, 70);
    EXPECT_EQ(dir.read("npcs.txt"), oldCounter);
    EXPECT_EQ(dir.read("npc4.txt"), oldCharacter);
  }
  ::close(folder);
}

// A second run appends to the same file between this run's search for the
// end and its write. It waits for the folder, as the first run holds it
// from the search to the last byte; with a wait shorter than that hold it
// gives up, and the first run's line is whole.
TEST_F(FaultRuns, AnAppendBetweenTheSearchAndTheWriteWaits) {
  dir.write("npcs.txt", oldCounter);
  dir.write("npc4.txt", oldCharacter);
  PosixFileSystem other(dir.path());
  InProcessRun second;
  files.beforeNext(FileCall::write, [&] {
    MemoryHost host(other, editInput("4", "1", "a much longer line than the first"));
    host.setFolderWait(50);
    second.status = runProgram(host);
    second.out = host.output();
  });
  InProcessRun first = run(editInput("4", "1", "Bob"));
  EXPECT_EQ(first.status, 0) << first.out;
  expectFatal(second, 70);
  EXPECT_EQ(dir.read("npc4.txt"), oldCharacter + "\"Bob\"\r\n");
}

// Every write the run reports as done is on the disk: an appended edit, the
// first-time counter and a new character each sync their file, and a new
// file its folder; a refused sync is reported.
TEST_F(FaultRuns, EveryWriteIsSyncedBeforeTheRunSaysDone) {
  struct Case {
    const char* what;
    const char* counter;  // nullptr: none
    std::string input;
    int flushes;
    int folderSyncs;
  };
  const Case cases[] = {
      {"appended edit", "4\r\n", editInput("4", "1", "Bob"), 1, 0},
      {"first-time counter, then a new character", nullptr, "y\n1\n" + characterAnswers(), 3, 3},
      {"new character", "4\r\n", newCharacterInput, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& name : dir.names()) std::remove((dir.path() + "/" + name).c_str());
    if (c.counter) dir.write("npcs.txt", c.counter);
    dir.write("npc4.txt", oldCharacter);
    files.resetCounts();
    ASSERT_EQ(run(c.input).status, 0);
    EXPECT_EQ(files.calls(FileCall::flush), c.flushes);
    EXPECT_EQ(files.calls(FileCall::syncDirectory), c.folderSyncs);
    for (int n = 0; n < c.flushes; ++n) {
      for (const auto& name : dir.names()) std::remove((dir.path() + "/" + name).c_str());
      if (c.counter) dir.write("npcs.txt", c.counter);
      dir.write("npc4.txt", oldCharacter);
      files.failNext(FileCall::flush, EIO, n);
      expectFatal(run(c.input), 57);
      files.clearFaults();
    }
  }
}

// Where the old file's access list or attributes cannot be given to its
// replacement, the file is written in place rather than lose them.
TEST_F(FaultRuns, AttributesThatCannotTravelKeepTheFileInPlace) {
  dir.write("npcs.txt", oldCounter);
  const std::string counter = dir.path() + "/npcs.txt";
  struct stat before {};
  ASSERT_EQ(::stat(counter.c_str(), &before), 0);
  files.failNext(FileCall::copyAttributes, EPERM);
  InProcessRun r = run(newCharacterInput);
  EXPECT_EQ(r.status, 0) << r.out;
  struct stat after {};
  ASSERT_EQ(::stat(counter.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // the same file, rewritten
  EXPECT_EQ(dir.read("npcs.txt"), "5\r\n");
  EXPECT_TRUE(noTemporaryLeft(dir));
}

// A call that hangs (a slow disk, a stuck server) in each phase of the file
// work: an ending signal ends the run with its status, the old files stay
// as they were, and no temporary file is left.
TEST_F(FaultRuns, EndingSignalDuringAHangingCall) {
  installSignalHandlers();
  struct Phase {
    const char* what;
    FileCall call;
    int skip;
    bool editing;
    bool counted = false;  // the new count is in before the call
  };
  const Phase phases[] = {
      {"opening the counter", FileCall::open, 0, false},
      // A name that is missing in the exact spelling is looked for in
      // other cases: the new character's, after the count is taken.
      {"listing the folder", FileCall::list, 0, false, true},
      {"reading the counter", FileCall::read, 0, false},
      {"making the temporary file", FileCall::createTemporary, 0, false},
      {"writing the counter", FileCall::write, 0, false},
      {"syncing the counter", FileCall::flush, 0, false},
      {"renaming the counter", FileCall::publish, 0, false},
      {"locking the folder", FileCall::lock, 0, false},
      {"reading the character", FileCall::read, 0, true},
      {"appending the edit", FileCall::write, 0, true},
  };
  for (const Phase& phase : phases) {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(std::string(phase.what) + ", signal " + std::to_string(sig));
      for (const auto& name : dir.names()) std::remove((dir.path() + "/" + name).c_str());
      dir.write("npcs.txt", oldCounter);
      dir.write("npc4.txt", oldCharacter);
      // The ending signal stays with the child that took it.
      caseInChild([&] {
        files.stallNext(phase.call, phase.skip);
        std::thread sender([sig] {
          sigset_t all;
          sigfillset(&all);
          pthread_sigmask(SIG_BLOCK, &all, nullptr);
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          ::kill(::getpid(), sig);
        });
        InProcessRun r = run(phase.editing ? editInput("4", "1", "Bob") : newCharacterInput);
        sender.join();
        EXPECT_EQ(r.status, 128 + sig);
        EXPECT_EQ(r.out.find("TOVRA"), std::string::npos) << r.out;
        EXPECT_EQ(dir.read("npcs.txt"), phase.counted ? "5\r\n" : oldCounter);
        EXPECT_EQ(dir.read("npc4.txt"), oldCharacter);
        EXPECT_TRUE(noTemporaryLeft(dir));
      });
    }
  }
}

// An ending signal that comes during the run's last file call, the new
// character's folder sync, which still goes well: no later call meets the
// signal, and yet the run ends with its status, the character stored.
TEST_F(FaultRuns, EndingSignalDuringTheLastFileCall) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    for (const auto& name : dir.names()) std::remove((dir.path() + "/" + name).c_str());
    dir.write("npcs.txt", oldCounter);
    caseInChild([&] {
      installSignalHandlers();
      // The counter's folder is synced first.
      files.beforeNext(
          FileCall::syncDirectory, [sig] { ::kill(::getpid(), sig); }, 1);
      InProcessRun r = run(newCharacterInput);
      EXPECT_EQ(r.status, 128 + sig);
      EXPECT_EQ(dir.read("npcs.txt"), "5\r\n");
      EXPECT_EQ(dir.read("npc5.txt"), characterFile());
    });
  }
}

}  // namespace
}  // namespace npc::testing
