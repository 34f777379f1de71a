#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records_fixture.hpp"
#include "support/forwarding_file_system.hpp"

namespace npc::testing {
namespace {

// One record and the complete file it must produce, line end included.
struct LineCase {
  const char* what;
  std::vector<Field> fields;
  std::string bytes;
};

TEST_F(RecordsTest, RecordLineBytes) {
  std::vector<Field> tenLong(10, Field{std::string(100, 'x')});
  std::string tenLongLine;
  for (int i = 0; i < 10; ++i) tenLongLine += (i ? ",\"" : "\"") + std::string(100, 'x') + "\"";
  const LineCase cases[] = {
      {"texts and numbers",
       {std::string("Ann"), std::string("Hi"), 500.0f, -100.0f, 0.5f},
       "\"Ann\",\"Hi\",500,-100,.5\r\n"},
      {"raw quotes", {std::string("He said \"hi\"")}, "\"He said \"hi\"\"\r\n"},
      {"comma and empty text", {std::string("a,b"), std::string()}, "\"a,b\",\"\"\r\n"},
      {"one number", {0.0f}, "0\r\n"},
      {"bytes passed unchanged", {std::string("\x1A\r\n\0\xFF", 5)}, std::string("\"\x1A\r\n\0\xFF\"\r\n", 9)},
      {"a long line never broken", tenLong, tenLongLine + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("line.txt", FileMode::Output, c.fields);
    EXPECT_EQ(dir.read("line.txt"), c.bytes);
  }
}

TEST_F(RecordsTest, OutputReplacesTheFile) {
  dir.write("npcs.txt", "old content\r\n");
  openSlot(slots, 1, "npcs.txt", FileMode::Output);
  EXPECT_EQ(dir.read("npcs.txt"), "old content\r\n");  // nothing cut before the closing
  closeSlot(slots, 1);
  // Closing alone empties the file, though no record was written.
  EXPECT_EQ(dir.read("npcs.txt"), "");

  writeFile("npcs.txt", FileMode::Output, {5.0f});
  EXPECT_EQ(dir.read("npcs.txt"), "5\r\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"npcs.txt"});  // no temporary file left
}

TEST_F(RecordsTest, NamesMatchWhateverTheCase) {
  dir.write("npcA.txt", "old\r\n");
  // The spelling already on the disk is kept: the new content goes into npcA.txt and no npca.txt
  // appears beside it.
  writeFile("npca.txt", FileMode::Output, {std::string("new")});
  EXPECT_EQ(dir.names(), std::vector<std::string>{"npcA.txt"});
  EXPECT_EQ(dir.read("npcA.txt"), "\"new\"\r\n");

  writeFile("NPCB.TXT", FileMode::Append, {1.0f});
  writeFile("npcb.txt", FileMode::Append, {2.0f});
  writeFile("npcC.txt", FileMode::Output, {3.0f});
  // Byte order puts capitals before small letters, so NPCB.TXT comes first. It keeps the spelling
  // of the append that made it.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"NPCB.TXT", "npcA.txt", "npcC.txt"}));
  EXPECT_EQ(dir.read("NPCB.TXT"), "1\r\n2\r\n");
}

TEST_F(RecordsTest, TheExactSpellingWinsElseTheFirstInByteOrder) {
  dir.write("npcs.txt", "1");
  dir.write("NPCS.TXT", "2");
  dir.write("Npcs.txt", "3");
  auto readFrom = [&](const char* name) {
    openSlot(slots, 1, name, FileMode::Input);
    beginRead(slots, 1);
    std::string text;
    readText(slots, text);
    endRead(slots);
    closeSlot(slots, 1);
    return text;
  };
  EXPECT_EQ(readFrom("npcs.txt"), "1");
  EXPECT_EQ(readFrom("Npcs.txt"), "3");
  // No exact match here, so byte order decides: NPCS.TXT comes before Npcs.txt because P sorts
  // before p.
  EXPECT_EQ(readFrom("nPCS.txt"), "2");
}

// The folder's version changes with its entries (a file made, renamed,
// removed), and not with a file's bytes, which an edit writes.
TEST_F(RecordsTest, AFolderVersionFollowsItsEntries) {
  auto now = [&] {
    auto v = disk.version("");
    EXPECT_TRUE(v.ok());
    return v.value;
  };
  struct Change {
    const char* what;
    std::function<void()> act;
    bool entries;
  };
  const Change changes[] = {
      {"a file made", [&] { dir.write("a.txt", "1\r\n"); }, true},
      {"its bytes written", [&] { std::ofstream(dir.file("a.txt"), std::ios::app) << "2\r\n"; }, false},
      {"renamed", [&] { fs::rename(dir.file("a.txt"), dir.file("A.TXT")); }, true},
      {"removed", [&] { fs::remove(dir.file("A.TXT")); }, true},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    const FolderVersion before = now();
    c.act();
    const FolderVersion after = now();
    if (c.entries) {
      EXPECT_FALSE(before.unchangedAt(after));
    } else if (before.settled) {
      EXPECT_TRUE(before.unchangedAt(after));
    }
  }
}

// Where stamps come from the coarse clock, a version is settled once a whole
// step of the stamps has passed, the step told by their nanoseconds.
TEST(FolderStamps, ASettledStampIsAWholeStepOld) {
  constexpr std::int64_t second = 1'000'000'000;
  struct Case {
    std::int64_t changed;
    std::int64_t step;
  };
  const Case cases[] = {
      {5 * second, 2 * second},                // whole seconds: FAT's two
      {5 * second + 120'000'000, 10'000'000},  // 10 ms (exFAT)
      {5 * second + 100, 100},                 // 100 ns
      {5 * second + 123'456'789, 1},           // nanoseconds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.changed);
    EXPECT_FALSE(coarseStampSettled(c.changed, c.changed));
    EXPECT_FALSE(coarseStampSettled(c.changed, c.changed + c.step - 1));
    EXPECT_TRUE(coarseStampSettled(c.changed, c.changed + c.step));
  }
}

// A folder whose version is given by the test: changed or not, settled or
// not, or not to be had.
class StampedFolder final : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  Result<FolderVersion> version(const std::string&) override { return {{1, 1, stamp, settled}, 0}; }
  std::int64_t stamp = 1;
  bool settled = true;
};

// A new character's name, missing in every case before the questions, is
// looked up again at its opening and at its naming; the folder is listed
// again only where its version may have changed since the last listing.
TEST_F(RecordsTest, ANameIsListedForAgainOnlyWhereTheFolderMayHaveChanged) {
  struct Case {
    const char* what;
    bool settled;
    bool changedAfterTheCheck;
    bool noVersion;
    int listings;
  };
  const Case cases[] = {
      {"unchanged", true, false, false, 1},
      {"changed once", true, true, false, 2},
      {"not settled", false, false, false, 3},
      {"no version", true, false, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StampedFolder stamped{disk};
    stamped.settled = c.settled;
    FaultyFileSystem counted{stamped};
    if (c.noVersion) counted.inject({FileCall::version, EIO, 0, true, std::nullopt});
    Slots own{counted, texts, folderWaitMs};
    refuseExistingFile(own, "npc5.txt");
    if (c.changedAfterTheCheck) ++stamped.stamp;
    openSlot(own, 1, "npc5.txt", FileMode::Output, Existing::refuse);
    writeRecordLine(own, 1, std::vector<Field>{1.0f});
    closeSlot(own, 1);
    EXPECT_EQ(counted.calls(FileCall::list), c.listings);
    EXPECT_EQ(dir.read("npc5.txt"), "1\r\n");
    fs::remove(dir.file("npc5.txt"));
  }
  // A name found in another case is found there again without a listing:
  // an edit's reading, its opening and its line.
  StampedFolder stamped{disk};
  FaultyFileSystem counted{stamped};
  Slots own{counted, texts, folderWaitMs};
  dir.write("NPC1.TXT", "1\r\n");
  openSlot(own, 1, "npc1.txt", FileMode::Input);
  closeSlot(own, 1);
  openSlot(own, 1, "npc1.txt", FileMode::Append);
  writeRecordLine(own, 1, std::vector<Field>{2.0f});
  closeSlot(own, 1);
  EXPECT_EQ(counted.calls(FileCall::list), 1);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"NPC1.TXT"});
  EXPECT_EQ(dir.read("NPC1.TXT"), "1\r\n2\r\n");
}

// A file renamed to another case between the look at its name and its
// opening, at the Append opening or under the hold before the line, is
// looked for again and gets the line: no file is made beside it.
TEST_F(RecordsTest, AFileRenamedBetweenItsLookAndItsOpeningIsFoundAgain) {
  for (bool atTheLine : {false, true}) {
    SCOPED_TRACE(atTheLine);
    for (const auto& name : dir.names()) fs::remove(dir.file(name));
    dir.write("npc1.txt", "1\r\n");
    auto rename = [&] { fs::rename(dir.file("npc1.txt"), dir.file("NPC1.TXT")); };
    if (!atTheLine) files.beforeNext(FileCall::open, rename);
    openSlot(slots, 1, "npc1.txt", FileMode::Append);
    if (atTheLine) files.beforeNext(FileCall::open, rename);
    writeRecordLine(slots, 1, std::vector<Field>{2.0f});
    closeSlot(slots, 1);
    files.clearFaults();
    EXPECT_EQ(dir.names(), std::vector<std::string>{"NPC1.TXT"});
    EXPECT_EQ(dir.read("NPC1.TXT"), "1\r\n2\r\n");
  }
}

TEST_F(RecordsTest, SubdirectoriesMatchWhateverTheCase) {
  dir.write("Sub/Deep/npc1.txt", "1\r\n");
  writeFile("SUB\\deep\\NPC1.TXT", FileMode::Append, {2.0f});
  EXPECT_EQ(dir.read("Sub/Deep/npc1.txt"), "1\r\n2\r\n");
  // A missing directory is an error even for Output; it is not created. The last of the three
  // names uses a file as a directory and gets the same number.
  EXPECT_EQ(errorOf([&] { openSlot(slots, 1, "nosub\\npc1.txt", FileMode::Output); }), 76);
  EXPECT_EQ(errorOf([&] { openSlot(slots, 1, "sub\\nodeep\\npc1.txt", FileMode::Input); }), 76);
  EXPECT_EQ(errorOf([&] { openSlot(slots, 1, "sub\\deep\\npc1.txt\\x", FileMode::Append); }), 76);
}

TEST_F(RecordsTest, ReplacementKeepsPermissionsAndNewFilesFollowTheUmask) {
  dir.write("kept.txt", "old");
  fs::permissions(fs::path(dir.path()) / "kept.txt", fs::perms(0640), fs::perm_options::replace);
  writeFile("kept.txt", FileMode::Output, {1.0f});
  EXPECT_EQ(static_cast<unsigned>(fs::status(fs::path(dir.path()) / "kept.txt").permissions()), 0640u);

  // The mask can only be read by setting it, so it is put back at once. With a mask of 022, for
  // example, the new files must have 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  writeFile("new.txt", FileMode::Output, {1.0f});
  writeFile("newer.txt", FileMode::Append, {1.0f});
  EXPECT_EQ(static_cast<unsigned>(fs::status(fs::path(dir.path()) / "new.txt").permissions()), 0666u & ~mask);
  EXPECT_EQ(static_cast<unsigned>(fs::status(fs::path(dir.path()) / "newer.txt").permissions()), 0666u & ~mask);
}

TEST_F(RecordsTest, LinksAreWrittenInPlace) {
  dir.write("real.txt", "old old old");
  fs::create_symlink("real.txt", fs::path(dir.path()) / "LINK.TXT");
  fs::create_hard_link(fs::path(dir.path()) / "real.txt", fs::path(dir.path()) / "HARD.TXT");

  writeFile("link.txt", FileMode::Output, {1.0f});
  EXPECT_TRUE(fs::is_symlink(fs::path(dir.path()) / "LINK.TXT"));
  EXPECT_EQ(dir.read("real.txt"), "1\r\n");

  writeFile("hard.txt", FileMode::Output, {2.0f});
  EXPECT_EQ(dir.read("real.txt"), "2\r\n");
  EXPECT_EQ(fs::hard_link_count(fs::path(dir.path()) / "real.txt"), 2u);

  // In place the cut waits for the first write too.
  openSlot(slots, 1, "hard.txt", FileMode::Output);
  EXPECT_EQ(dir.read("real.txt"), "2\r\n");
  closeSlot(slots, 1);
  EXPECT_EQ(dir.read("real.txt"), "");

  // A link that names nothing yet: an append makes the file it names.
  fs::create_symlink("made.txt", fs::path(dir.path()) / "DANGLING.TXT");
  writeFile("dangling.txt", FileMode::Append, {3.0f});
  EXPECT_TRUE(fs::is_symlink(fs::path(dir.path()) / "DANGLING.TXT"));
  EXPECT_EQ(dir.read("made.txt"), "3\r\n");
}

// An empty optional in before means that no file exists, which differs from an empty file.
struct AppendCase {
  const char* what;
  std::optional<std::string> before;
  std::string after;
};

TEST_F(RecordsTest, AppendStartsAtTheEndOrAtAnEndOfFileByte) {
  // 201 bytes with 1Ah at offset 0. The last 128 bytes start at offset 73, so it is not found and
  // the line goes to the very end.
  std::string far = "\x1A" + std::string(200, 'a');
  // 200 bytes with 1Ah at offset 72, exactly where the last 128 begin. The three new bytes replace
  // it and two of the b's, which leaves 125.
  std::string edge = std::string(72, 'a') + "\x1A" + std::string(127, 'b');
  const AppendCase cases[] = {
      {"missing file", std::nullopt, "0\r\n"},
      {"empty file", "", "0\r\n"},
      {"no line end before", "3", "30\r\n"},
      {"1Ah overwritten, the rest stays", std::string("3\r\n\x1Axyz"), "3\r\n0\r\nz"},
      {"1Ah as the last byte", std::string("3\r\n\x1A"), "3\r\n0\r\n"},
      {"1Ah before the last 128 bytes", far, far + "0\r\n"},
      {"1Ah as the first of the last 128 bytes", edge, std::string(72, 'a') + "0\r\n" + std::string(125, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(fs::path(dir.path()) / "npc1.txt");
    if (c.before) dir.write("npc1.txt", *c.before);
    writeFile("npc1.txt", FileMode::Append, {0.0f});
    EXPECT_EQ(dir.read("npc1.txt"), c.after);
  }
}

// The folder's lock is held for what it guards only, never while a file or
// the folder is synced: another run may take it at every sync.
TEST_F(RecordsTest, TheFolderIsFreeWhileAFileIsSynced) {
  struct Case {
    const char* what;
    FileMode mode;
    bool exists;
    FileCall sync;
    bool held = false;  // written under a hold of the caller's, as the counter is
  };
  const Case cases[] = {
      {"an appended line", FileMode::Append, true, FileCall::flush},
      {"the folder of a file that an append made", FileMode::Append, false, FileCall::syncDirectory},
      {"a replacement", FileMode::Output, true, FileCall::flush},
      {"the folder of a replacement", FileMode::Output, true, FileCall::syncDirectory},
      {"the folder of a replacement under a hold", FileMode::Output, true, FileCall::syncDirectory, true},
      {"the folder of a new file under a hold", FileMode::Output, false, FileCall::syncDirectory, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(fs::path(dir.path()) / "a.txt");
    if (c.exists) dir.write("a.txt", "0\r\n");
    std::optional<bool> free;
    files.beforeNext(c.sync, [&] { free = folderIsFree(dir); });
    if (c.held) holdFolder(slots);
    writeFile("a.txt", c.mode, {1.0f});
    if (c.held) releaseFolder(slots);
    files.clearFaults();
    EXPECT_EQ(free, true) << "the folder was locked, or never synced";
    EXPECT_EQ(dir.read("a.txt"), c.mode == FileMode::Append && c.exists ? "0\r\n1\r\n" : "1\r\n");
  }
}

// A folder's sync that waited for the hold's end reports its failure there;
// the next hold has nothing left to sync.
TEST_F(RecordsTest, AFolderSyncAfterTheHoldReportsItsFailure) {
  dir.write("a.txt", "0\r\n");
  holdFolder(slots);
  writeFile("a.txt", FileMode::Output, {1.0f});
  files.failNext(FileCall::syncDirectory, EIO);
  EXPECT_EQ(errorOf([&] { releaseFolder(slots); }), 57);
  EXPECT_TRUE(folderIsFree(dir));
  files.resetCounts();
  holdFolder(slots);
  releaseFolder(slots);
  EXPECT_EQ(files.calls(FileCall::syncDirectory), 0);
}

// A file made through a link into a subfolder has its entry there: that
// folder is the one synced.
TEST_F(RecordsTest, TheFolderThatHoldsAMadeEntryIsSynced) {
  fs::create_directory(fs::path(dir.path()) / "sub");
  fs::create_symlink("sub/eve.txt", fs::path(dir.path()) / "a.txt");
  files.resetCounts();
  writeFile("a.txt", FileMode::Output, {1.0f});
  EXPECT_EQ(dir.read("sub/eve.txt"), "1\r\n");
  EXPECT_EQ(files.syncedDirectories(), std::vector<std::string>{"sub"});
}

// Holds nest: the last one gives the lock back, and a release with no hold
// left changes nothing.
TEST_F(RecordsTest, FolderHoldsNest) {
  holdFolder(slots);
  holdFolder(slots);
  releaseFolder(slots);
  EXPECT_FALSE(folderIsFree(dir));
  releaseFolder(slots);
  EXPECT_TRUE(folderIsFree(dir));
  releaseFolder(slots);
  holdFolder(slots);
  holdFolder(slots);
  releaseFolder(slots);
  EXPECT_FALSE(folderIsFree(dir));
  releaseFolder(slots);
  EXPECT_TRUE(folderIsFree(dir));
  // Closing every slot, as the end of a run does, gives back a hold that a
  // failed operation left.
  holdFolder(slots);
  holdFolder(slots);
  closeAllSlots(slots);
  EXPECT_TRUE(folderIsFree(dir));
  // A replacement's own hold inside the caller's ends once, and leaves the
  // caller's (the counter's read, increase and rewrite).
  holdFolder(slots);
  writeFile("a.txt", FileMode::Output, {1.0f});
  EXPECT_FALSE(folderIsFree(dir));
  releaseFolder(slots);
  EXPECT_TRUE(folderIsFree(dir));
}

TEST_F(RecordsTest, TheFileSystemSeesWholeBuffers) {
  std::vector<Field> fields(3, Field{std::string(498, 'x')});  // one line of 1,504 bytes
  for (FileMode mode : {FileMode::Output, FileMode::Append}) {
    files.resetCounts();
    openSlot(slots, 1, "big.txt", mode);
    writeRecordLine(slots, 1, fields);
    // Of the 1,504 bytes two full buffers have gone out; the remaining 480 wait and leave together
    // with the next line's 3.
    EXPECT_EQ(files.writeSizes(), (std::vector<std::size_t>{512, 512}));
    writeRecordLine(slots, 1, std::vector<Field>{1.0f});
    closeSlot(slots, 1);
    EXPECT_EQ(files.writeSizes(), (std::vector<std::size_t>{512, 512, 480 + 3}));
  }
  // The append pass adds to the file that the Output pass left, hence twice the size.
  EXPECT_EQ(dir.read("big.txt").size(), 2 * (1504u + 3u));
}

TEST_F(RecordsTest, ABufferFilledExactlyWaitsForTheNextByte) {
  openSlot(slots, 1, "x.txt", FileMode::Output);
  // 508 letters, two quotes and the line end.
  writeRecordLine(slots, 1, std::vector<Field>{std::string(508, 'x')});  // 512 bytes
  EXPECT_TRUE(files.writeSizes().empty());
  closeSlot(slots, 1);
  EXPECT_EQ(files.writeSizes(), std::vector<std::size_t>{512});
}

TEST_F(RecordsTest, CloseAllSlotsWritesWhatIsBuffered) {
  writeFile("a.txt", FileMode::Output, {1.0f});
  openSlot(slots, 1, "a.txt", FileMode::Append);
  openSlot(slots, 7, "b.txt", FileMode::Output);
  // The same file is open in slot 1 for appending, and both slots must close.
  openSlot(slots, 255, "a.txt", FileMode::Input);
  writeRecordLine(slots, 1, std::vector<Field>{2.0f});
  writeRecordLine(slots, 7, std::vector<Field>{3.0f});
  closeAllSlots(slots);
  EXPECT_EQ(dir.read("a.txt"), "1\r\n2\r\n");
  EXPECT_EQ(dir.read("b.txt"), "3\r\n");
  EXPECT_EQ(errorOf([&] { writeRecordLine(slots, 7, std::vector<Field>{3.0f}); }), 52);
  // The last number is freed as well: it can be opened again.
  EXPECT_EQ(errorOf([&] { openSlot(slots, 255, "b.txt", FileMode::Input); }), 0);
  closeAllSlots(slots);
  closeAllSlots(slots);  // nothing left to close
}

}  // namespace
}  // namespace npc::testing
