/*
 * Pins down when openSlot accepts a slot, a name and a mode, and which error number comes out
 * otherwise. Each test works in the fixture's folder and looks at the files afterwards, because a
 * refused opening must neither create nor empty a file. The slot matters as well: one that was
 * open stays usable, and one that was closed stays closed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records_fixture.hpp"

namespace npc::testing {
namespace {

constexpr FileMode allModes[] = {FileMode::Input, FileMode::Output, FileMode::Append};

TEST_F(RecordsTest, AnOpenSlotIsNeverReopened) {
  dir.write("other.txt", "keep");
  for (FileMode mode : allModes) {
    SCOPED_TRACE(static_cast<int>(mode));
    openSlot(slots, 1, "a.txt", FileMode::Append);
    writeRecordLine(slots, 1, std::vector<Field>{1.0f});
    // The slot is busy, so 55 comes up whether the named file exists or not, and in every mode.
    EXPECT_EQ(errorOf([&] { openSlot(slots, 1, "new.txt", mode); }), 55);
    EXPECT_EQ(errorOf([&] { openSlot(slots, 1, "other.txt", mode); }), 55);
    EXPECT_FALSE(dir.exists("new.txt"));
    EXPECT_EQ(dir.read("other.txt"), "keep");
    writeRecordLine(slots, 1, std::vector<Field>{2.0f});  // still open, as it was
    closeSlot(slots, 1);
  }
  // Three rounds each append 1 and 2. A line lost or written twice around the refused openings
  // would show here.
  EXPECT_EQ(dir.read("a.txt"), "1\r\n2\r\n1\r\n2\r\n1\r\n2\r\n");
}

// Another letter case or a drive prefix still names the same file, so a second slot cannot get
// round the rule by spelling. A reader keeps writers out, and a writer keeps out another writer.
TEST_F(RecordsTest, OneFileIsWrittenOnOneSlotOnly) {
  dir.write("x.txt", "1\r\n");
  openSlot(slots, 1, "x.txt", FileMode::Input);
  EXPECT_EQ(errorOf([&] { openSlot(slots, 2, "X.TXT", FileMode::Output); }), 55);
  EXPECT_EQ(errorOf([&] { openSlot(slots, 2, "c:\\x.txt", FileMode::Append); }), 55);
  openSlot(slots, 2, "X.txt", FileMode::Input);  // reading on two slots is fine
  closeSlot(slots, 1);
  closeSlot(slots, 2);
  openSlot(slots, 3, "x.txt", FileMode::Append);
  EXPECT_EQ(errorOf([&] { openSlot(slots, 4, "x.txt", FileMode::Output); }), 55);
  closeSlot(slots, 3);
  EXPECT_EQ(dir.read("x.txt"), "1\r\n");
}

TEST_F(RecordsTest, SlotNumbersAreCheckedAfterTheName) {
  // These lie just outside the valid range 1 to 255. With a bad name as well, the name's error (64
  // or 68) wins over 52, while closing such a slot does nothing.
  for (int slot : {0, 256, -1}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(errorOf([&] { openSlot(slots, slot, "x.txt", FileMode::Output); }), 52);
    EXPECT_EQ(errorOf([&] { openSlot(slots, slot, "x?.txt", FileMode::Output); }), 64);
    EXPECT_EQ(errorOf([&] { openSlot(slots, slot, "a:x.txt", FileMode::Output); }), 68);
    EXPECT_EQ(errorOf([&] { writeRecordLine(slots, slot, std::vector<Field>{1.0f}); }), 52);
    EXPECT_EQ(errorOf([&] { beginRead(slots, slot); }), 52);
    EXPECT_EQ(errorOf([&] { closeSlot(slots, slot); }), 0);
  }
  EXPECT_TRUE(dir.names().empty());
  openSlot(slots, 255, "x.txt", FileMode::Output);
  closeSlot(slots, 255);
  EXPECT_TRUE(dir.exists("x.txt"));
}

TEST_F(RecordsTest, OpeningFailures) {
  std::filesystem::create_directory(fs::path(dir.path()) / "Folder");
  EXPECT_EQ(errorOf([&] { openSlot(slots, 1, "missing.txt", FileMode::Input); }), 53);
  EXPECT_EQ(errorOf([&] { openSlot(slots, 1, "", FileMode::Input); }), 52);
  for (FileMode mode : allModes) {
    SCOPED_TRACE(static_cast<int>(mode));
    // The folder is found despite its different case and refused as a directory with 75. A missing
    // parent folder gives 76, unlike the 53 of a missing file.
    EXPECT_EQ(errorOf([&] { openSlot(slots, 1, "folder", mode); }), 75);
    EXPECT_EQ(errorOf([&] { openSlot(slots, 1, "c:\\", mode); }), 75);
    EXPECT_EQ(errorOf([&] { openSlot(slots, 1, "nowhere\\x.txt", mode); }), 76);
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"Folder"});
  // Every failed opening left slot 1 closed.
  EXPECT_EQ(errorOf([&] { writeRecordLine(slots, 1, std::vector<Field>{1.0f}); }), 52);
}

TEST_F(RecordsTest, SlotStatesAndModes) {
  EXPECT_EQ(errorOf([&] { closeSlot(slots, 1); }), 0);
  EXPECT_EQ(errorOf([&] { writeRecordLine(slots, 1, std::vector<Field>{1.0f}); }), 52);
  EXPECT_EQ(errorOf([&] { beginRead(slots, 1); }), 52);

  dir.write("x.txt", "1\r\n");
  openSlot(slots, 1, "x.txt", FileMode::Input);
  EXPECT_EQ(errorOf([&] { writeRecordLine(slots, 1, std::vector<Field>{1.0f}); }), 54);
  closeSlot(slots, 1);
  for (FileMode mode : {FileMode::Output, FileMode::Append}) {
    openSlot(slots, 1, "y.txt", mode);
    // Reading from a slot opened for writing raises 62, the number also used at the end of a file,
    // not the 54 of the opposite mistake.
    EXPECT_EQ(errorOf([&] { beginRead(slots, 1); }), 62);
    closeSlot(slots, 1);
  }
  EXPECT_EQ(dir.read("x.txt"), "1\r\n");
}

TEST_F(RecordsTest, ErrorsAreLocatedAtTheCaller) {
  auto placeOf = [](auto&& body) {
    try {
      body();
    } catch (const RunTimeError& e) {
      return e.place().offset;
    }
    return std::uint16_t{0};
  };
  // Taken once and passed to all three calls, so the error must carry this place and not that of
  // the call or of code further down.
  CallSite here = CallSite::current();
  std::uint16_t expected = CodeLocation::of(here).offset;
  EXPECT_EQ(placeOf([&] { openSlot(slots, 1, "missing.txt", FileMode::Input, here); }), expected);
  EXPECT_EQ(placeOf([&] { openSlot(slots, 1, "bad?", FileMode::Input, here); }), expected);
  EXPECT_EQ(placeOf([&] { beginRead(slots, 1, here); }), expected);
}

}  // namespace
}  // namespace npc::testing
