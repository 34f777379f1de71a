// New files get the modes that the user's umask allows; a replaced file
// keeps the mode it had.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "reliability/run_fixture.hpp"

namespace npc::testing {
namespace {

unsigned modeOf(const TempDir& dir, const std::string& name) {
  struct stat st {};
  if (stat((dir.path() + "/" + name).c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Sets the umask for one scope.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(umask(mask)) {}
  ~Umask() { umask(old_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t old_;
};

TEST(FileModes, NewFilesFollowTheUmask) {
  struct Case {
    mode_t mask;
    unsigned mode;
  };
  for (Case c : {Case{022, 0644}, Case{077, 0600}, Case{027, 0640}}) {
    SCOPED_TRACE(c.mask);
    Umask scope(c.mask);
    RunFixture f;
    ASSERT_EQ(f.run("y\n1\n" + characterAnswers()).status, 0);
    EXPECT_EQ(modeOf(f.dir, "npcs.txt"), c.mode);
    EXPECT_EQ(modeOf(f.dir, "npc1.txt"), c.mode);
  }
}

TEST(FileModes, ReplacedAndAppendedFilesKeepTheirMode) {
  Umask scope(077);
  RunFixture f;
  f.dir.write("npcs.txt", "0\r\n");
  ASSERT_EQ(chmod((f.dir.path() + "/npcs.txt").c_str(), 0664), 0);

  ASSERT_EQ(f.run("n\n1\n" + characterAnswers()).status, 0);
  EXPECT_EQ(f.dir.read("npc1.txt"), characterFile());
  EXPECT_EQ(modeOf(f.dir, "npcs.txt"), 0664u);
  EXPECT_EQ(modeOf(f.dir, "npc1.txt"), 0600u);
  ASSERT_EQ(chmod((f.dir.path() + "/npc1.txt").c_str(), 0604), 0);

  ASSERT_EQ(f.run(editInput("1", "1", "Bob")).status, 0);
  EXPECT_EQ(modeOf(f.dir, "npc1.txt"), 0604u);
}

// The same through the real program, whose umask is inherited.
TEST(FileModes, BinaryCreatesFilesUnderTheUmask) {
  Umask scope(077);
  TempDir dir;
  RunResult r = runEditor(dir, "y\n1\n" + characterAnswers());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(modeOf(dir, "npcs.txt"), 0600u);
  EXPECT_EQ(modeOf(dir, "npc1.txt"), 0600u);
}

}  // namespace
}  // namespace npc::testing
