/*
 * Feeds file names to checkName and compares the outcome with a DOS-style rule set. A name that
 * passes yields an upper-case path on drive C and, separately, its components as they were typed;
 * a refused name raises an error whose number errorOf hands back.
 */
#include <gtest/gtest.h>

#include <string>

#include "records/name_check.hpp"
#include "records_fixture.hpp"

namespace npc::testing {
namespace {

struct NameCase {
  std::string name;
  std::string canonical;  // empty when refused
  int error = 0;
};

TEST(NameCheck, CanonicalNamesAndRefusals) {
  // The base holds eight characters and the extension three. In "abcdefghijkl.txt" the letters
  // past the eighth run on into the extension, so IJK fills it and "txt" is lost. A ".." may
  // cancel a folder but not climb above the root.
  const NameCase cases[] = {
      {"npcs.txt", "C:\\NPCS.TXT"},
      {"C:npcs.txt", "C:\\NPCS.TXT"},
      {"c:\\npcs.txt", "C:\\NPCS.TXT"},
      {"/npcs.txt", "C:\\NPCS.TXT"},
      {".\\npcs.txt", "C:\\NPCS.TXT"},
      {"sub/../npcs.txt", "C:\\NPCS.TXT"},
      {"sub\\npc1.txt", "C:\\SUB\\NPC1.TXT"},
      {"npc\xE9.txt", "C:\\NPC\xE9.TXT"},
      {"abcdefghij", "C:\\ABCDEFGH.IJ"},
      {"abc.defgh", "C:\\ABC.DEF"},
      {"abcdefghijkl.txt", "C:\\ABCDEFGH.IJK"},
      {"", "", 52},
      {"A:npcs.txt", "", 68},
      {"d:\\x", "", 68},
      {"..", "", 64},
      {"..\\npcs.txt", "", 64},
      {"sub\\..\\..\\x", "", 64},
      {".hidden", "", 64},
      {"a.b.c", "", 64},
      {"npc*.txt", "", 64},
      {"npc?.txt", "", 64},
      {"c:x:y", "", 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error != 0) {
      EXPECT_EQ(errorOf([&] { checkName(c.name); }), c.error);
    } else {
      EXPECT_EQ(checkName(c.name).canonical, c.canonical);
    }
  }
}

TEST(NameCheck, KeepsTheSpellingOfEachComponent) {
  EXPECT_EQ(checkName("npcA.txt").spelled, (std::vector<std::string>{"npcA.txt"}));
  EXPECT_EQ(checkName("Sub/x/../LongName123.text").spelled, (std::vector<std::string>{"Sub", "LongName.123"}));
}

// "npc" + one character + ".txt": 48 codes are refused, 208 pass.
TEST(NameCheck, CharacterFileNames) {
  // 32 control codes, six from 34 to 47, six from 58 to 63 and four from 91 on make the 48.
  auto refused = [](int c) {
    return c < 32 || c == 34 || c == 42 || c == 43 || c == 44 || c == 46 || c == 47 || (c >= 58 && c <= 63) ||
           c == 91 || c == 92 || c == 93 || c == 124;
  };
  int refusedCount = 0;
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    std::string name = std::string("npc") + static_cast<char>(c) + ".txt";
    if (refused(c)) {
      ++refusedCount;
      EXPECT_EQ(errorOf([&] { checkName(name); }), 64);
    } else {
      // Only a to z are raised; codes from 128 up must come back unchanged.
      char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : static_cast<char>(c);
      EXPECT_EQ(checkName(name).canonical, std::string("C:\\NPC") + upper + ".TXT");
    }
  }
  EXPECT_EQ(refusedCount, 48);
}

TEST(NameCheck, CanonicalNameOfAtMost129Characters) {
  std::string deep;
  for (int i = 0; i < 13; ++i) deep += "ABCDEFGH\\";
  // "C:\" + 13 * 9 = 120 characters before the last component.
  EXPECT_EQ(checkName(deep + "ABCDE.TXT").canonical.size(), 129u);
  // One letter more makes 130. ABCDEF.TXT would pass by itself, so the refusal comes from the
  // total length.
  EXPECT_EQ(errorOf([&] { checkName(deep + "ABCDEF.TXT"); }), 64);
}

}  // namespace
}  // namespace npc::testing
