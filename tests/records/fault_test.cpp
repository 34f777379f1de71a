#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "records_fixture.hpp"
#include "records/slot_table.hpp"
#include "support/case_in_child.hpp"
#include "support/child.hpp"

namespace npc::testing {
namespace {

const std::vector<Field> longLine{std::string(600, 'x')};  // fills the buffer once
const std::string oldContent = "old\r\n";
constexpr std::size_t slotBuffer = 512;  // the bytes a slot holds before they go out

class Faults : public RecordsTest {};

struct OpenFault {
  FileMode mode;
  bool exists;
  FileCall call;
  int error;
  int number;
};

TEST_F(Faults, OpeningFailuresByMode) {
  using enum FileMode;
  const OpenFault cases[] = {
      {Input, true, FileCall::open, EACCES, 75},
      {Input, true, FileCall::open, EBUSY, 70},
      {Input, true, FileCall::open, EROFS, 70},
      {Input, true, FileCall::open, EIO, 57},
      {Input, true, FileCall::open, EMFILE, 53},
      {Input, true, FileCall::open, ENFILE, 53},
      {Input, false, FileCall::list, EACCES, 75},  // listed only for another spelling
      {Output, true, FileCall::open, EACCES, 75},
      {Output, true, FileCall::open, EISDIR, 75},
      {Output, true, FileCall::open, EROFS, 70},
      {Output, true, FileCall::open, EMFILE, 67},
      {Output, true, FileCall::createTemporary, ENOSPC, 67},
      {Output, false, FileCall::createTemporary, EDQUOT, 67},
      {Output, false, FileCall::createTemporary, EACCES, 75},
      {Output, false, FileCall::createTemporary, EMFILE, 67},
      {Append, true, FileCall::open, EACCES, 75},
      {Append, false, FileCall::open, ENOSPC, 67},
      {Append, false, FileCall::open, EMFILE, 75},
      {Append, false, FileCall::open, ETXTBSY, 70},
      {Append, false, FileCall::open, ELOOP, 75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.mode) << " " << static_cast<int>(c.call) << " " << c.error);
    std::filesystem::remove(fs::path(dir.path()) / "f.txt");
    if (c.exists) dir.write("f.txt", oldContent);
    files.failNext(c.call, c.error);
    EXPECT_EQ(errorOf([&] { openSlot(slots, 1, "f.txt", c.mode); }), c.number);
    files.clearFaults();
    EXPECT_EQ(errorOf([&] { writeRecordLine(slots, 1, std::vector<Field>{1.0f}); }), 52);  // left closed
    if (c.exists) {
      EXPECT_EQ(dir.read("f.txt"), oldContent);
    }
    EXPECT_TRUE(noTemporaryLeft(dir));
  }
}

TEST_F(Faults, AShortWriteIsDiskFullAndClosesTheSlot) {
  dir.write("a.txt", "");
  openSlot(slots, 1, "a.txt", FileMode::Append);
  files.shortenNextWrite(100);
  EXPECT_EQ(errorOf([&] { writeRecordLine(slots, 1, longLine); }), 61);
  EXPECT_EQ(dir.read("a.txt"), "");  // the bytes that fitted are taken back
  EXPECT_TRUE(folderIsFree(dir));
  EXPECT_EQ(errorOf([&] { writeRecordLine(slots, 1, longLine); }), 52);
  EXPECT_EQ(errorOf([&] { closeSlot(slots, 1); }), 0);
  openSlot(slots, 1, "a.txt", FileMode::Append);  // free again
  closeSlot(slots, 1);
}

// A write that falls short at any byte, of an append over two buffers onto
// a file that ends in a 1Ah and more, or of a rewrite in place (a file with
// a second name): the file is exactly as it was.
TEST_F(Faults, AShortWriteAtAnyByteLeavesTheFileAsItWas) {
  const std::string old = "3\r\n\x1Axyz";
  const std::vector<Field> line{std::string(700, 'y')};  // 704 bytes: two buffers
  dir.write("a.txt", old);
  fs::create_hard_link(fs::path(dir.path()) / "a.txt", fs::path(dir.path()) / "second");
  for (FileMode mode : {FileMode::Append, FileMode::Output}) {
    for (std::size_t fits = 0; fits < 704; ++fits) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(mode) << " " << fits);
      // In place the content goes out in one write at closing.
      const bool inBuffers = mode == FileMode::Append;
      files.inject({FileCall::write, ENOSPC, inBuffers ? static_cast<int>(fits / slotBuffer) : 0, false,
                    inBuffers ? fits % slotBuffer : fits});
      EXPECT_EQ(errorOf([&] {
                  openSlot(slots, 1, "a.txt", mode);
                  writeRecordLine(slots, 1, line);
                  closeSlot(slots, 1);
                }),
                61);
      files.clearFaults();
      closeAllSlots(slots);
      ASSERT_EQ(dir.read("a.txt"), old);
    }
  }
  EXPECT_EQ(fs::hard_link_count(fs::path(dir.path()) / "a.txt"), 2u);
  EXPECT_TRUE(noTemporaryLeft(dir));
}

// Where the folder cannot be locked, a short append is taken back only while
// the file still ends where its bytes end: a line that another writer put
// after them meanwhile is left with them.
TEST_F(Faults, WithoutTheLockAShortAppendIsTakenBackOnlyAtTheEnd) {
  const std::vector<Field> line{std::string("Bob")};
  for (bool otherWriter : {false, true}) {
    SCOPED_TRACE(otherWriter);
    dir.write("a.txt", oldContent);
    files.failNext(FileCall::lock, ENOLCK);
    files.shortenNextWrite(3, ENOSPC);
    if (otherWriter) {
      // Right after the short write, where the file's end is looked at; the
      // name's looks (at the opening and under the hold) and the search for
      // the end come first.
      files.beforeNext(
          FileCall::status, [&] { std::ofstream(dir.file("a.txt"), std::ios::app) << "other\r\n"; }, 3);
    }
    openSlot(slots, 1, "a.txt", FileMode::Append);
    writeRecordLine(slots, 1, line);
    EXPECT_EQ(errorOf([&] { closeSlot(slots, 1); }), 61);
    files.clearFaults();
    EXPECT_EQ(dir.read("a.txt"), otherWriter ? oldContent + "\"Bo" + "other\r\n" : oldContent);
  }
}

// Another writer's line that lands between the search for the end and the
// write (a run beside this one where the folder cannot be locked, or any
// other program) is never written over: the kernel puts the new line after
// it, lock or none.
TEST_F(Faults, ALineAppendedMeanwhileIsNeverWrittenOver) {
  for (bool locks : {true, false}) {
    SCOPED_TRACE(locks);
    Slots own{files, texts, folderWaitMs};
    dir.write("a.txt", oldContent);
    if (!locks) files.inject({FileCall::lock, ENOLCK, 0, true, std::nullopt});
    files.beforeNext(FileCall::write, [&] { std::ofstream(dir.file("a.txt"), std::ios::app) << "\"other\"\r\n"; });
    openSlot(own, 1, "a.txt", FileMode::Append);
    writeRecordLine(own, 1, std::vector<Field>{std::string("Bob")});
    closeSlot(own, 1);
    files.clearFaults();
    EXPECT_EQ(dir.read("a.txt"), oldContent + "\"other\"\r\n\"Bob\"\r\n");
  }
}

TEST_F(Faults, ADiskFullOutputLeavesTheOldFile) {
  for (int fits : {0, 300}) {
    dir.write("a.txt", oldContent);
    openSlot(slots, 1, "a.txt", FileMode::Output);
    files.shortenNextWrite(static_cast<std::size_t>(fits), ENOSPC);
    EXPECT_EQ(errorOf([&] { writeRecordLine(slots, 1, longLine); }), 61);
    EXPECT_EQ(errorOf([&] { closeSlot(slots, 1); }), 0);
    EXPECT_EQ(dir.read("a.txt"), oldContent);
    EXPECT_TRUE(noTemporaryLeft(dir));
  }
}

struct WriteFault {
  int error;
  int number;
};

const WriteFault refusedWrites[] = {
    {EACCES, 75}, {EBADF, 75}, {EBUSY, 70}, {EAGAIN, 70}, {EROFS, 70}, {EIO, 57}, {EFBIG, 61},
};

TEST_F(Faults, ARefusedAppendWriteDropsItsBytesAndKeepsTheSlot) {
  for (const auto& c : refusedWrites) {
    if (c.number == 61) continue;
    SCOPED_TRACE(c.error);
    std::filesystem::remove(fs::path(dir.path()) / "a.txt");
    openSlot(slots, 1, "a.txt", FileMode::Append);
    files.failNext(FileCall::write, c.error);
    EXPECT_EQ(errorOf([&] { writeRecordLine(slots, 1, longLine); }), c.number);
    writeRecordLine(slots, 1, std::vector<Field>{1.0f});
    closeSlot(slots, 1);
    EXPECT_EQ(dir.read("a.txt"), "1\r\n");  // the rest of the failed line is not written either
  }
}

TEST_F(Faults, ARefusedOutputWriteLeavesTheOldFile) {
  for (const auto& c : refusedWrites) {
    SCOPED_TRACE(c.error);
    dir.write("a.txt", oldContent);
    openSlot(slots, 1, "a.txt", FileMode::Output);
    files.failNext(FileCall::write, c.error);
    EXPECT_EQ(errorOf([&] { writeRecordLine(slots, 1, longLine); }), c.number);
    EXPECT_EQ(errorOf([&] { closeSlot(slots, 1); }), 0);
    EXPECT_EQ(dir.read("a.txt"), oldContent);
    EXPECT_TRUE(noTemporaryLeft(dir));
  }
}

struct CloseFault {
  FileMode mode;
  FileCall call;
  int error;
  int number;
  bool secondName = false;  // the file has another name: written in place
};

TEST_F(Faults, FailuresWhileClosingCloseTheSlot) {
  using enum FileMode;
  const CloseFault cases[] = {
      {Output, FileCall::write, EACCES, 75},
      {Output, FileCall::write, EBUSY, 70},
      {Output, FileCall::flush, ENOSPC, 61},
      {Output, FileCall::flush, EIO, 57},
      {Output, FileCall::close, EIO, 57},
      {Output, FileCall::close, EDQUOT, 61},
      {Output, FileCall::publish, ENOSPC, 61},
      {Output, FileCall::publish, EIO, 57},
      {Append, FileCall::write, EACCES, 75},
      {Append, FileCall::write, EROFS, 70},
      // The end is looked for right before the first write.
      {Append, FileCall::read, EIO, 57},
      {Append, FileCall::seek, EINVAL, 75},
      // Opened again then by name; only a missing file is made again.
      {Append, FileCall::open, EIO, 57},
      {Append, FileCall::close, ENOSPC, 61},
      {Append, FileCall::close, EBADF, 75},
      {Input, FileCall::close, EIO, 57},
      // In place the old length is looked up before anything is written.
      {Output, FileCall::status, EIO, 57, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.mode) << " " << static_cast<int>(c.call) << " " << c.error
                                      << (c.secondName ? " in place" : ""));
    dir.write("a.txt", oldContent);
    if (c.secondName) fs::create_hard_link(fs::path(dir.path()) / "a.txt", fs::path(dir.path()) / "second");
    openSlot(slots, 1, "a.txt", c.mode);
    if (c.mode != Input) writeRecordLine(slots, 1, std::vector<Field>{1.0f});
    files.failNext(c.call, c.error);
    EXPECT_EQ(errorOf([&] { closeSlot(slots, 1); }), c.number);
    files.clearFaults();
    EXPECT_EQ(errorOf([&] { closeSlot(slots, 1); }), 0);
    if (c.mode == Output && c.call == FileCall::close) {
      // The replacement had its name before its descriptor was closed.
      EXPECT_EQ(dir.read("a.txt"), "1\r\n");
    } else if (c.mode != Append || c.call != FileCall::close) {
      EXPECT_EQ(dir.read("a.txt"), oldContent);
    }
    EXPECT_TRUE(noTemporaryLeft(dir));
    openSlot(slots, 1, "a.txt", c.mode);  // the slot is free
    closeSlot(slots, 1);
    if (c.secondName) fs::remove(fs::path(dir.path()) / "second");
  }
}

// Descriptor 0 is a handle as any other (here standard input is closed
// once the file system holds its folder): the file on it is closed, and its
// closing's failure is reported.
TEST_F(Faults, AFileOnDescriptorZeroIsClosedAsAnyOther) {
  caseInChild([&] {
    ::close(STDIN_FILENO);
    using enum FileMode;
    for (FileMode mode : {Input, Output, Append}) {
      SCOPED_TRACE(static_cast<int>(mode));
      std::filesystem::remove(fs::path(dir.path()) / "a.txt");
      if (mode == Input) dir.write("a.txt", oldContent);
      openSlot(slots, 1, "a.txt", mode);
      if (mode != Input) writeRecordLine(slots, 1, std::vector<Field>{1.0f});
      files.failNext(FileCall::close, EIO);
      EXPECT_EQ(errorOf([&] { closeSlot(slots, 1); }), 57);
      files.clearFaults();
      EXPECT_EQ(::fcntl(STDIN_FILENO, F_GETFD), -1) << "descriptor 0 is still open";
    }
  });
}

TEST_F(Faults, CloseAllSlotsGivesUpTheFailingFileThenGoesOn) {
  openSlot(slots, 1, "a.txt", FileMode::Append);
  openSlot(slots, 2, "b.txt", FileMode::Output);
  writeRecordLine(slots, 1, std::vector<Field>{1.0f});
  writeRecordLine(slots, 2, std::vector<Field>{2.0f});
  files.shortenNextWrite(0, ENOSPC);
  EXPECT_EQ(errorOf([&] { closeAllSlots(slots); }), 61);
  EXPECT_FALSE(dir.exists("b.txt"));  // its replacement is unseen until it is closed
  closeAllSlots(slots);
  EXPECT_FALSE(dir.exists("a.txt"));  // made by the append, and never filled
  EXPECT_EQ(dir.read("b.txt"), "2\r\n");
}

TEST_F(Faults, ReadFailures) {
  const WriteFault cases[] = {{EIO, 57}, {EACCES, 75}, {EISDIR, 75}, {EAGAIN, 70}, {EBUSY, 70}};
  dir.write("r.txt", std::string(600, 'x'));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    openSlot(slots, 1, "r.txt", FileMode::Input);
    beginRead(slots, 1);
    files.failNext(FileCall::read, c.error, 1);
    std::string text;
    EXPECT_EQ(errorOf([&] { readText(slots, text); }), c.number);
    endRead(slots);
    closeSlot(slots, 1);
  }
}

// A cut in place that fails after it took effect, or part of it (btrfs on a
// full disk): at the new length the write is whole; at any other the old
// bytes are all put back, through both names.
TEST_F(Faults, AFailedCutIsReadBack) {
  struct Case {
    const char* what;
    std::optional<std::uint64_t> cutsTo;
    int number;
  };
  const std::string old = "1\r\n" + std::string(4093, ' ');
  const Case cases[] = {{"cut to the new length", 3, 0},
                        {"not cut", std::nullopt, 61},
                        {"cut part of the way", 100, 61},
                        {"cut below the new length", 1, 61}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("a.txt", old);
    fs::remove(fs::path(dir.path()) / "second");
    fs::create_hard_link(fs::path(dir.path()) / "a.txt", fs::path(dir.path()) / "second");
    Fault cut{FileCall::truncate, ENOSPC, 0, false, std::nullopt};
    cut.cutsTo = c.cutsTo;
    files.inject(cut);
    EXPECT_EQ(errorOf([&] { writeFile("a.txt", FileMode::Output, {2.0f}); }), c.number);
    files.clearFaults();
    closeAllSlots(slots);
    EXPECT_EQ(dir.read("second"), c.number == 0 ? "2\r\n" : old);
    EXPECT_EQ(fs::hard_link_count(fs::path(dir.path()) / "a.txt"), 2u);
  }
}

// A shrink in place keeps the old bytes past the new content in memory: up
// to keptBytesBound of them; above, it is refused before anything changes.
TEST_F(Faults, AShrinkInPlaceKeepsItsOldBytesUpToABound) {
  for (std::uint64_t past : {keptBytesBound, keptBytesBound + 1}) {
    SCOPED_TRACE(past);
    const std::string old = "1\r\n" + std::string(static_cast<std::size_t>(past), 'x');
    dir.write("a.txt", old);
    fs::remove(fs::path(dir.path()) / "second");
    fs::create_hard_link(fs::path(dir.path()) / "a.txt", fs::path(dir.path()) / "second");
    files.resetCounts();
    const bool refused = past > keptBytesBound;
    EXPECT_EQ(errorOf([&] { writeFile("a.txt", FileMode::Output, {2.0f}); }), refused ? 7 : 0);
    closeAllSlots(slots);
    if (refused) {
      EXPECT_EQ(files.calls(FileCall::write), 0);
      EXPECT_EQ(files.calls(FileCall::truncate), 0);
    }
    EXPECT_EQ(dir.read("a.txt"), refused ? old : "2\r\n");
  }
}

// A sync that fails after an append or a write in place: a full disk or a
// quota takes the new bytes back ("Disk full"); after EIO the file is left
// as the cache has it ("Device I/O error"). An append's sync comes after the
// hold is given back: the line is taken back only while the file still ends
// where it ends.
TEST_F(Faults, AFailedSyncTakesTheNewBytesBackOnAFullDisk) {
  struct Case {
    const char* what;
    FileMode mode;
    int error;
    int number;
    bool kept;  // the new bytes stay
    bool otherWriter = false;
  };
  const std::string old = "3\r\n\x1Axyz";
  const Case cases[] = {
      {"append, disk full", FileMode::Append, ENOSPC, 61, false},
      {"append, quota", FileMode::Append, EDQUOT, 61, false},
      {"append, device error", FileMode::Append, EIO, 57, true},
      {"append, another line after it", FileMode::Append, ENOSPC, 61, true, true},
      {"in place, disk full", FileMode::Output, ENOSPC, 61, false},
      {"in place, quota", FileMode::Output, EDQUOT, 61, false},
      {"in place, device error", FileMode::Output, EIO, 57, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("a.txt", old);
    fs::remove(fs::path(dir.path()) / "second");
    fs::create_hard_link(fs::path(dir.path()) / "a.txt", fs::path(dir.path()) / "second");
    files.failNext(FileCall::flush, c.error);
    // The hold taken again for the rollback: another run was first.
    if (c.otherWriter)
      files.beforeNext(
          FileCall::lock, [&] { std::ofstream(dir.file("a.txt"), std::ios::app) << "other\r\n"; }, 1);
    EXPECT_EQ(errorOf([&] { writeFile("a.txt", c.mode, {std::string("Bob")}); }), c.number);
    files.clearFaults();
    closeAllSlots(slots);
    const std::string written = c.mode == FileMode::Append ? "3\r\n\"Bob\"\r\n" : "\"Bob\"\r\n";
    EXPECT_EQ(dir.read("a.txt"), c.kept ? written + (c.otherWriter ? "other\r\n" : "") : old);
    EXPECT_TRUE(folderIsFree(dir));
  }
}

// A file that the run made and could not fill goes again, by the name that
// still stands for it; one that another file replaced meanwhile stays.
TEST_F(Faults, AnEmptyFileThatTheRunMadeGoesAgain) {
  struct Case {
    const char* what;
    FileCall call;
    bool replacedMeanwhile;
    bool thereBefore = false;  // empty, and not the run's
  };
  const Case cases[] = {{"a full disk at the write", FileCall::write, false},
                        {"a full disk at the sync", FileCall::flush, false},
                        {"another file moved over its name", FileCall::write, true},
                        {"an empty file that was there before", FileCall::write, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(fs::path(dir.path()) / "a.txt");
    if (c.thereBefore) dir.write("a.txt", "");
    openSlot(slots, 1, "a.txt", FileMode::Append);
    writeRecordLine(slots, 1, std::vector<Field>{0.0f});
    if (c.replacedMeanwhile) {
      // Once the append has opened it again, right before its first write.
      files.beforeNext(FileCall::status, [&] {
        dir.write("other", "");
        fs::rename(fs::path(dir.path()) / "other", fs::path(dir.path()) / "a.txt");
      });
    }
    files.inject({c.call, ENOSPC, 0, false, c.call == FileCall::write ? std::optional<std::size_t>(0) : std::nullopt});
    EXPECT_EQ(errorOf([&] { closeSlot(slots, 1); }), 61);
    files.clearFaults();
    EXPECT_EQ(dir.exists("a.txt"), c.replacedMeanwhile);
    EXPECT_TRUE(folderIsFree(dir));
  }
  // A line longer than the slot's buffer meets the full disk before the
  // closing: the slot closes there, and the file goes with it.
  fs::remove(fs::path(dir.path()) / "a.txt");
  openSlot(slots, 1, "a.txt", FileMode::Append);
  files.inject({FileCall::write, ENOSPC, 0, false, std::optional<std::size_t>(0)});
  EXPECT_EQ(errorOf([&] { writeRecordLine(slots, 1, std::vector<Field>{std::string(600, 'x')}); }), 61);
  files.clearFaults();
  EXPECT_FALSE(dir.exists("a.txt"));
  EXPECT_TRUE(folderIsFree(dir));
}

// A real limit on the file size: writes fail with EFBIG once it is reached.
TEST_F(Faults, AFileSizeLimitIsDiskFull) {
  dir.write("npcs.txt", oldContent);
  const ChildEnd end = inChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return errorOf([&] {
      openSlot(slots, 1, "npcs.txt", FileMode::Output);
      for (int i = 0; i < 10; ++i) writeRecordLine(slots, 1, longLine);
      closeSlot(slots, 1);
    });
  });
  EXPECT_EQ(end.failure, "");
  EXPECT_EQ(end.status, 61);
  EXPECT_EQ(dir.read("npcs.txt"), oldContent);
  EXPECT_TRUE(noTemporaryLeft(dir));
}

// A device is no record file, whatever the mode.
TEST_F(Faults, ADeviceIsRefusedAtOpening) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::filesystem::create_symlink("/dev/full", fs::path(dir.path()) / "NPCS.TXT");
  for (FileMode mode : {FileMode::Input, FileMode::Output, FileMode::Append})
    EXPECT_EQ(errorOf([&] { openSlot(slots, 1, "npcs.txt", mode); }), 75);
  EXPECT_TRUE(std::filesystem::is_symlink(fs::path(dir.path()) / "NPCS.TXT"));
}

}  // namespace
}  // namespace npc::testing
