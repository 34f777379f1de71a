// Record writes on the built editor, against real causes: a file size
// limit, a file replaced or a folder removed while a question waits, access
// lists, leftovers of dead runs, a kernel that refuses unnamed temporary
// files, signals while another run holds the folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix_file_system.hpp"
#include "support/binary_run.hpp"
#include "support/child.hpp"
#include "support/example_character.hpp"
#include "support/report.hpp"
#include "support/seccomp_filter.hpp"

// Present in a coverage build only: every counted object refers to it.
extern "C" void __gcov_merge_add(long long*, unsigned) __attribute__((weak));

namespace npc::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string newCharacter = "n\n1\n" + characterAnswers();

std::function<bool()> fileSizeLimit(rlim_t bytes) {
  return [bytes] {
    rlimit limit{bytes, bytes};
    ::signal(SIGXFSZ, SIG_IGN);  // as prlimit --fsize leaves it: the write fails with EFBIG
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  };
}

void makeLink(const TempDir& dir, const std::string& from, const std::string& to, bool symbolic) {
  if (symbolic)
    fs::create_symlink(to, fs::path(dir.path()) / from);
  else
    fs::create_hard_link(fs::path(dir.path()) / to, fs::path(dir.path()) / from);
}

// A limit that lets only part of the new bytes in: the counter written in
// place (through a second name or a link) and an appended edit (onto a
// plain end and onto a 1Ah) are as they were, byte for byte, and the next
// run without the limit writes whole lines after them.
TEST(RecordWrites, AFileSizeLimitLeavesEveryFileAsItWas) {
  struct Case {
    const char* what;
    bool edit;
    const char* link;  // counter: how its second name is made
    std::string old;
  };
  const std::string character = characterFile();
  const Case cases[] = {
      {"counter with a second name", false, "hard", "99\r\n"},
      {"counter through a link", false, "symbolic", "99\r\n"},
      {"edit", true, nullptr, character},
      {"edit onto an end mark", true, nullptr, character + "\x1Axy"},
  };
  for (const Case& c : cases) {
    const std::string line = "\"HELLOWORLD\"\r\n";
    const std::size_t from = c.edit ? c.old.find('\x1A') == std::string::npos ? c.old.size() : c.old.find('\x1A') : 1;
    const std::size_t to = c.edit ? from + line.size() : 5;
    for (std::size_t limit = from; limit < to; ++limit) {
      SCOPED_TRACE(std::string(c.what) + ", limit " + std::to_string(limit));
      TempDir dir;
      if (c.edit) {
        dir.write("npcs.txt", "1\r\n");
        dir.write("npc1.txt", c.old);
      } else {
        dir.write("real.txt", c.old);
        makeLink(dir, "npcs.txt", "real.txt", std::string(c.link) == "symbolic");
      }
      const std::string input = c.edit ? editInput("1", "2", "HELLOWORLD") : newCharacter;
      RunResult r = runPiped(dir, input, fileSizeLimit(limit));
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(endsWithReport(r.out, "Disk full")) << r.out;
      EXPECT_EQ(dir.read(c.edit ? "npc1.txt" : "real.txt"), c.old);
      EXPECT_TRUE(noTemporaryLeft(dir));
      if (limit + 1 < to) continue;
      RunResult again = runPiped(dir, input);
      EXPECT_EQ(again.status, 0) << again.out;
      if (c.edit) {
        const std::string after = c.old.substr(std::min(c.old.size(), from + line.size()));
        EXPECT_EQ(dir.read("npc1.txt"), c.old.substr(0, from) + line + after);
      } else {
        EXPECT_EQ(dir.read("real.txt"), "100\r\n");
      }
    }
  }
}

// A new character through a link inside the folder to a file that does not
// exist yet, under a limit that lets the counter in but not the character:
// the file made through the link goes back to not existing.
TEST(RecordWrites, AFileMadeThroughALinkGoesBackToNotExisting) {
  TempDir dir;
  dir.write("npcs.txt", "0\r\n");
  fs::create_symlink("missing.txt", fs::path(dir.path()) / "npc1.txt");
  RunResult r = runPiped(dir, newCharacter, fileSizeLimit(10));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(endsWithReport(r.out, "Disk full")) << r.out;
  EXPECT_EQ(dir.read("npcs.txt"), "1\r\n");
  EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "missing.txt"));
  EXPECT_TRUE(fs::is_symlink(fs::path(dir.path()) / "npc1.txt"));
}

// The same removal, on the file system itself: where the folder is the
// root of the file system (a container's working directory), the file's
// name is found below "/" too; a file that another process moved out of
// the folder meanwhile keeps its new name.
TEST(RecordWrites, AFileMadeIsRemovedOnlyFromTheFolder) {
  struct Case {
    const char* what;
    bool rootOfTheFileSystem;
    bool movedOut;
    int error;
  };
  const Case cases[] = {{"the folder is the root of the file system", true, false, 0},
                        {"the file moved out of the folder", false, true, ENOENT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string folder = dir.path() + "/folder";
    fs::create_directories(folder + "/proc");
    ChildEnd end = inChild([&] {
      std::string root = folder;
      if (c.rootOfTheFileSystem) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("/proc", (folder + "/proc").c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
            ::chroot(folder.c_str()) != 0 || ::chdir("/") != 0)
          return 125;
        root = "/";
      }
      PosixFileSystem files(root);
      auto made = files.open("npc1.txt", OpenMode::createReadWrite);
      if (!made.ok()) return 200;
      if (c.movedOut && ::rename((folder + "/npc1.txt").c_str(), (dir.path() + "/x").c_str()) != 0) return 201;
      const int error = files.removeMade(made.value);
      files.close(made.value);
      return error;
    });
    if (end.status == 125) GTEST_SKIP() << "no chroot in a mount namespace here";
    EXPECT_EQ(end.status, c.error) << end.failure;
    EXPECT_FALSE(fs::exists(folder + "/npc1.txt"));
    EXPECT_EQ(dir.exists("x"), c.movedOut);
  }
}

// A disk that is really full: a 64 KiB tmpfs of a mount namespace of its
// own, filled up. An edit of a file whose last page is nearly full, and a
// new character: "Disk full", and every file as it was.
TEST(RecordWrites, AFullDiskLeavesEveryFileAsItWas) {
  struct Case {
    const char* what;
    std::string input;
  };
  std::string big = characterFile("Big");
  big += std::string(4090 - big.size() - 2, 'x') + "\r\n";  // 4,090 bytes: its page nearly full
  const Case cases[] = {{"edit", editInput("1", "2", "HELLOWORLD")}, {"new character", newCharacter}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const ChildEnd end = inChild([&] {
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("none", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0)
        throw std::runtime_error(std::string("no tmpfs in a mount namespace here: ") + std::strerror(errno));
      dir.write("npcs.txt", "1\r\n");
      dir.write("npc1.txt", big);
      {
        const int filler = ::open((dir.path() + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        const std::string page(4096, 'f');
        for (std::size_t size = page.size(); size > 0;)
          if (::write(filler, page.data(), size) < 0) size /= 2;
        ::close(filler);
      }
      RunResult r = runPiped(dir, c.input);
      auto fail = [](const std::string& what) { throw std::logic_error(what); };
      if (r.status != 1 || !endsWithReport(r.out, "Disk full")) fail("not Disk full: " + r.out);
      if (dir.read("npcs.txt") != "1\r\n") fail("the counter changed");
      if (dir.read("npc1.txt") != big) fail("the character changed");
      if (dir.exists("npc2.txt")) fail("a new character is there");
      if (!noTemporaryLeft(dir)) fail("a temporary file is left");
      return 0;
    });
    if (end.failure.rfind("no tmpfs", 0) == 0) GTEST_SKIP() << end.failure;
    EXPECT_EQ(end.status, 0) << end.failure;
  }
}

// The file of an edit replaced (a new file moved over its name), removed or
// renamed to another spelling while the new text is asked for: the line
// goes to the file that the name stands for, in any case, when it is
// written; a file is made only where no spelling is left; and the run says
// so only when it is there.
TEST(RecordWrites, AFileReplacedRemovedOrRenamedDuringTheQuestionGetsTheLine) {
  const std::string other = characterFile("Other");
  struct Case {
    const char* what;
    const char* before;  // the file's name at the question
    const char* after;   // and when the line is written: the only file then
    std::string content;
  };
  const Case cases[] = {
      {"replaced", "npc1.txt", "npc1.txt", other},
      {"removed", "npc1.txt", "npc1.txt", ""},
      {"renamed to upper case", "npc1.txt", "NPC1.TXT", exampleFile},
      {"renamed to the program's spelling", "NPC1.TXT", "npc1.txt", exampleFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("npcs.txt", "1\r\n");
    dir.write(c.before, exampleFile);
    const fs::path before = fs::path(dir.path()) / c.before, after = fs::path(dir.path()) / c.after;
    Meanwhile change{"New Hello Speech",
                     [&](pid_t) {
                       fs::remove(before);
                       if (!c.content.empty()) {
                         dir.write("new", c.content);
                         fs::rename(fs::path(dir.path()) / "new", after);
                       }
                     },
                     "Bob\nn\n"};
    RunResult r = runPiped(dir, "n\n2\n1\n2\n", {}, change);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{c.after, "npcs.txt"}));
    EXPECT_EQ(dir.read(c.after), c.content + "\"Bob\"\r\n");
  }
}

// The name rule as a model: among the spellings present, the file that a
// name stands for is its exact spelling, else the first in byte order;
// none where no spelling is present.
std::optional<std::string> standsFor(const std::set<std::string>& present, const std::string& spelled) {
  if (present.contains(spelled)) return spelled;
  if (present.empty()) return std::nullopt;
  return *present.begin();  // all are spellings of one name, in byte order
}

// Random spellings of a character's file before its run and while a
// question waits (kept, removed, made), for an edit and for a new
// character, against the model: the listing shows the file the name stood
// for then, the line goes to the one it stands for at the writing, a file is
// made only where none is, and a new character never stands beside another
// spelling. A failure names the seed and the case. NPC_MODEL_SEED and
// NPC_MODEL_ROUNDS run it longer, or again.
TEST(RecordWrites, TheNameRuleAgainstAModel) {
  auto setting = [](const char* name, unsigned long otherwise) {
    const char* value = std::getenv(name);
    return value ? std::stoul(value) : otherwise;
  };
  const auto seed = static_cast<std::uint32_t>(setting("NPC_MODEL_SEED", 2027));
  const auto rounds = static_cast<int>(setting("NPC_MODEL_ROUNDS", 40));
  std::mt19937 random(seed);
  auto subset = [&](const std::vector<std::string>& pool) {
    std::set<std::string> some;
    for (const auto& name : pool)
      if (random() % 2 == 0) some.insert(name);
    return some;
  };
  auto describe = [](const std::set<std::string>& names) {
    std::string all;
    for (const auto& name : names) all += name + " ";
    return "{ " + all + "}";
  };
  for (int round = 0; round < rounds; ++round) {
    const bool edit = round % 4 != 3;
    const std::string spelled = edit ? "npc1.txt" : "npc5.txt";
    const std::vector<std::string> pool = edit
                                              ? std::vector<std::string>{"npc1.txt", "NPC1.TXT", "Npc1.txt", "nPc1.TxT"}
                                              : std::vector<std::string>{"npc5.txt", "NPC5.TXT", "Npc5.txt"};
    std::set<std::string> before = edit ? subset(pool) : std::set<std::string>{};
    if (edit && before.empty()) before.insert(pool[random() % pool.size()]);
    const std::set<std::string> after = subset(pool);
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", round " << round << ": " << spelled << " "
                                      << describe(before) << " then " << describe(after));
    TempDir dir;
    dir.write("npcs.txt", edit ? "1\r\n" : "4\r\n");
    // Each file holds a character named by its spelling and by when it was made.
    auto tag = [&](const std::string& name, const char* when) {
      return std::string(when) + std::to_string(std::find(pool.begin(), pool.end(), name) - pool.begin());
    };
    auto content = [&](const std::string& name, const char* when) { return characterFile(tag(name, when)); };
    for (const auto& name : before) dir.write(name, content(name, "Old"));
    Meanwhile change{edit ? "New Hello Speech" : "Name? ",
                     [&](pid_t) {
                       for (const auto& name : before)
                         if (!after.contains(name)) fs::remove(fs::path(dir.path()) / name);
                       for (const auto& name : after)
                         if (!before.contains(name)) dir.write(name, content(name, "Made"));
                     },
                     edit ? "Bob\nn\n" : characterAnswers()};
    RunResult r = runPiped(dir, edit ? "n\n2\n1\n2\n" : "n\n1\n", {}, change);

    std::set<std::string> names(after.begin(), after.end());
    names.insert("npcs.txt");
    const auto target = standsFor(after, spelled);
    if (edit) {
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_NE(r.out.find("1)Name: " + tag(*standsFor(before, spelled), "Old") + "\r\n"), std::string::npos) << r.out;
      if (!target) names.insert(spelled);
    } else if (target) {
      EXPECT_TRUE(endsWithReport(r.out, "Bad file name")) << r.out;
    } else {
      EXPECT_EQ(r.status, 0) << r.out;
      names.insert(spelled);
    }
    const auto present = dir.names();
    EXPECT_EQ(std::set<std::string>(present.begin(), present.end()), names);
    for (const auto& name : after) {
      std::string expected = content(name, before.contains(name) ? "Old" : "Made");
      if (edit && name == target) expected += "\"Bob\"\r\n";
      EXPECT_EQ(dir.read(name), expected) << name;
    }
    if (!target) {
      EXPECT_EQ(dir.read(spelled), edit ? "\"Bob\"\r\n" : characterFile());
    }
  }
}

// The folder's lock is given back as soon as what it guards is done: while
// a question waits, after the counter's rewrite and after an edit's line,
// another run can take it at once.
TEST(RecordWrites, TheFolderIsFreeWhileAQuestionWaits) {
  struct Case {
    const char* what;
    std::string input;
    const char* shown;
    std::string rest;
  };
  const std::string answers = characterAnswers();
  const Case cases[] = {
      {"after the counter's rewrite", "n\n1\n", "Name? ", answers},
      {"after a line appended", "n\n2\n1\n2\nBob\n", "Edit More y/n? ", "n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("npcs.txt", "1\r\n");
    dir.write("npc1.txt", exampleFile);
    std::optional<bool> free;
    Meanwhile probe{c.shown, [&](pid_t) { free = folderIsFree(dir); }, c.rest};
    RunResult r = runPiped(dir, c.input, {}, probe);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(free, true) << "the folder was still locked, or the question never came";
  }
}

// The folder removed while the questions wait: "Path not found", for a
// new character's files and for an edit's file (looked up in the folder's
// listing, which a removed folder refuses).
TEST(RecordWrites, AFolderRemovedDuringTheQuestionsIsPathNotFound) {
  struct Case {
    const char* what;
    std::string before, shown, after;
  };
  const std::string answers = characterAnswers();
  const std::size_t firstAnswer = answers.find('\n') + 1;
  const Case cases[] = {
      {"a new character", "n\n1\n" + answers.substr(0, firstAnswer), "Name? ", answers.substr(firstAnswer)},
      {"an edit", "n\n2\n", "NPC's Number? ", "1\n1\nBob\nn\n"},
  };
  auto removed = [](const Case& c) {
    TempDir dir;
    dir.write("npcs.txt", "1\r\n");
    dir.write("npc1.txt", exampleFile);
    Meanwhile removal{c.shown, [&](pid_t) { fs::remove_all(dir.path()); }, c.after};
    RunResult r = runPiped(dir, c.before, {}, removal);
    return r.status == 1 && endsWithReport(r.out, "Path not found") ? std::string() : r.out;
  };
  // On tmpfs (as on xfs and btrfs) an unnamed file is still made in a
  // removed folder; only its link fails.
  for (bool tmpfs : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (tmpfs ? " on tmpfs" : ""));
      if (!tmpfs) {
        EXPECT_EQ(removed(c), "");
        continue;
      }
      TempDir mount;
      const ChildEnd end = inChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", mount.path().c_str(), "tmpfs", 0, nullptr) != 0 ||
            ::setenv("TMPDIR", mount.path().c_str(), 1) != 0)
          return 125;
        const std::string out = removed(c);
        if (!out.empty()) throw std::runtime_error(out);
        return 0;
      });
      if (end.status == 125) GTEST_SKIP() << "no tmpfs in a mount namespace here";
      EXPECT_EQ(end.status, 0) << end.failure;
    }
  }
}

// An access list as the kernel stores it: the owner, named users, the
// owning group, the mask, the others.
std::string accessList(unsigned owner, std::vector<std::pair<unsigned, unsigned>> users, unsigned group,
                       unsigned others) {
  auto entry = [](std::uint16_t tag, std::uint16_t rights, std::uint32_t id) {
    std::string e(8, '\0');
    std::memcpy(e.data(), &tag, 2);
    std::memcpy(e.data() + 2, &rights, 2);
    std::memcpy(e.data() + 4, &id, 4);
    return e;
  };
  constexpr std::uint32_t none = 0xFFFFFFFF;
  const std::uint32_t version = 2;
  std::string list(reinterpret_cast<const char*>(&version), 4);
  list += entry(0x01, static_cast<std::uint16_t>(owner), none);
  unsigned mask = group;
  for (auto [id, rights] : users) {
    list += entry(0x02, static_cast<std::uint16_t>(rights), id);
    mask |= rights;
  }
  list += entry(0x04, static_cast<std::uint16_t>(group), none);
  if (!users.empty()) list += entry(0x10, static_cast<std::uint16_t>(mask), none);
  list += entry(0x20, static_cast<std::uint16_t>(others), none);
  return list;
}

// The attribute's value; empty where the file has none.
std::string attribute(const std::string& path, const char* name) {
  char value[512];
  const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string() : std::string(value, static_cast<std::size_t>(n));
}

// A replaced counter (a new file, not the old one rewritten) ends with
// exactly the old file's access list and user attributes, and gains none
// from the folder's default list.
TEST(RecordWrites, AReplacementKeepsTheAccessListAndAttributes) {
  constexpr unsigned nobody = 65534;
  struct Case {
    const char* what;
    std::string access;         // on the counter; empty: none
    std::string folderDefault;  // on the folder; empty: none
    const char* user;           // a user attribute on the counter, or nullptr
  };
  const Case cases[] = {
      {"none at all", "", "", nullptr},
      {"a named user may read and write", accessList(6, {{nobody, 6}}, 0, 0), "", nullptr},
      {"no list, under a folder default", "", accessList(7, {{nobody, 7}}, 5, 5), nullptr},
      {"both, and a user attribute", accessList(6, {{nobody, 4}}, 4, 0), accessList(7, {{nobody, 7}}, 5, 0),
       "user.note"},
      {"a user attribute alone", "", "", "user.note"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("npcs.txt", "4\r\n");
    const std::string counter = dir.path() + "/npcs.txt";
    ASSERT_EQ(::chmod(counter.c_str(), 0600), 0);
    auto set = [&](const std::string& path, const char* name, const std::string& value) {
      if (::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0) return true;
      if (errno == EOPNOTSUPP) return false;
      ADD_FAILURE() << name << ": " << std::strerror(errno);
      return false;
    };
    if (!c.access.empty() && !set(counter, "system.posix_acl_access", c.access))
      GTEST_SKIP() << "no access lists on this file system";
    if (!c.folderDefault.empty() && !set(dir.path(), "system.posix_acl_default", c.folderDefault))
      GTEST_SKIP() << "no access lists on this file system";
    if (c.user && !set(counter, c.user, "kept")) GTEST_SKIP() << "no user attributes on this file system";
    struct stat before {};
    ASSERT_EQ(::stat(counter.c_str(), &before), 0);
    RunResult r = runEditor(dir, newCharacter);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.read("npcs.txt"), "5\r\n");
    struct stat after {};
    ASSERT_EQ(::stat(counter.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(attribute(counter, "system.posix_acl_access"), c.access);
    if (c.user) {
      EXPECT_EQ(attribute(counter, c.user), "kept");
    }
    EXPECT_TRUE(noTemporaryLeft(dir));
  }
}

// Temporary files left by dead runs, named at their making or only for
// their link, are removed by the next run that lists the folder (every new
// character does); one that a live run holds stays.
TEST(RecordWrites, LeftoverTemporaryFilesAreSweptButNotALiveOne) {
  struct Case {
    const char* name;
    bool live;
  };
  const Case cases[] = {{".npcedit-new-x", false}, {".npcedit-Ab3dE6gH", false}, {".npcedit-new-live", true}};
  TempDir dir;
  dir.write("npcs.txt", "0\r\n");
  std::vector<int> held;
  for (const Case& c : cases) {
    dir.write(c.name, "half a record");
    if (c.live) {
      const int fd = ::open((dir.path() + "/" + c.name).c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(::flock(fd, LOCK_EX), 0);
      held.push_back(fd);
    }
  }
  RunResult r = runEditor(dir, newCharacter);
  EXPECT_EQ(r.status, 0) << r.out;
  for (const Case& c : cases) EXPECT_EQ(dir.exists(c.name), c.live) << c.name;
  for (int fd : held) ::close(fd);
}

// Unnamed temporary files refused by the kernel (openat2 answered ENOSYS so
// that the open flags can be seen, O_TMPFILE refused): named ones are used.
const std::vector<Refusal> noUnnamedTemporaries = {
    {SYS_openat2, ENOSYS},
    {SYS_openat, EOPNOTSUPP, 2, O_TMPFILE & ~O_DIRECTORY},
};

const std::function<bool()> withoutUnnamedTemporaries = refusing(noUnnamedTemporaries);

TEST(RecordWrites, WithoutUnnamedTemporaryFilesNamedOnesAreUsed) {
  TempDir dir;
  dir.write("npcs.txt", "0\r\n");
  RunResult made = runPiped(dir, newCharacter, withoutUnnamedTemporaries);
  if (made.status == 125) GTEST_SKIP() << "no seccomp filter here";
  EXPECT_EQ(made.status, 0) << made.out;
  EXPECT_EQ(dir.read("npcs.txt"), "1\r\n");
  EXPECT_EQ(dir.read("npc1.txt"), exampleFile);
  EXPECT_TRUE(noTemporaryLeft(dir));
  RunResult edit = runPiped(dir, editInput("1", "1", "Bob"), withoutUnnamedTemporaries);
  EXPECT_EQ(edit.status, 0) << edit.out;
  EXPECT_EQ(dir.read("npc1.txt"), exampleFile + "\"Bob\"\r\n");
}

// A replacement that the file system refuses part of: the run goes on, the
// counter replaced where its replacement can be made and named with the
// counter's attributes, else written in place, and a new character refused
// where it cannot be made or named; in every case no temporary file is left
// beside them. A CPU limit ends a run that would call again for ever.
TEST(RecordWrites, RefusedStepsOfAReplacement) {
  enum Counter { replaced, inPlace, unchanged };
  struct Case {
    const char* what;
    std::vector<Refusal> refused;
    bool userAttribute;  // on the counter, so that its attributes are read
    Counter counter;
    const char* report;  // the run's last report; nullptr: none, the character made
    // The sanitizers test memory by writing it into a pipe of their own,
    // and a coverage build writes its data at the exit: a filter of writes
    // by descriptor cannot tell either from a file.
    bool unsanitizedOnly = false;  // and not in a coverage build
  };
#ifdef __SANITIZE_ADDRESS__
  constexpr bool writesOfItsOwn = true;
#else
  const bool writesOfItsOwn = __gcov_merge_add != nullptr;
#endif
  auto named = [](std::vector<Refusal> more) {
    more.insert(more.begin(), noUnnamedTemporaries.begin(), noUnnamedTemporaries.end());
    return more;
  };
  const Refusal noKeepingRename{SYS_renameat2, EINVAL, 4, RENAME_NOREPLACE};
  const Case cases[] = {
      {"renames refused", {{SYS_renameat, EBUSY}, {SYS_renameat2, EBUSY}}, false, inPlace, nullptr},
      {"named temporary files refused", named({{SYS_openat, EACCES, 2, O_EXCL}}), false, inPlace,
       "Path/File access error"},
      {"no room for a named temporary file", named({{SYS_openat, ENOSPC, 2, O_EXCL}}), false, unchanged,
       "Too many files"},
      {"a named temporary file's name taken at its first try", named({{SYS_openat, EEXIST, 2, O_EXCL, true}}), false,
       replaced, nullptr},
      {"no rename that keeps a name", named({noKeepingRename}), false, replaced, nullptr},
      // FAT through FUSE: the folder's hold keeps the name free until the rename.
      {"no rename that keeps a name, nor links", named({noKeepingRename, {SYS_linkat, EPERM}}), false, replaced,
       nullptr},
      {"the attributes' names cannot be read", {{SYS_flistxattr, EIO, 2, ~0u}}, true, inPlace, nullptr},
      {"the attributes' names always grew meanwhile", {{SYS_flistxattr, ERANGE, 2, ~0u}}, true, inPlace, nullptr},
      {"an attribute's value always grew meanwhile", {{SYS_fgetxattr, ERANGE, 3, ~0u}}, true, inPlace, nullptr},
      {"the attributes' names grew once meanwhile", {{SYS_flistxattr, ERANGE, 2, ~0u, true}}, true, replaced, nullptr},
      {"an attribute's value grew once meanwhile", {{SYS_fgetxattr, ERANGE, 3, ~0u, true}}, true, replaced, nullptr},
      {"every lookup raced by a rename", {{SYS_openat2, EAGAIN}}, false, unchanged, "Permission denied"},
      {"no access list to take off the new file", {{SYS_fremovexattr, ENODATA}}, false, replaced, nullptr},
      {"no access lists here", {{SYS_fremovexattr, EOPNOTSUPP}}, false, replaced, nullptr},
      {"the inherited access list cannot be taken off", {{SYS_fremovexattr, EIO}}, false, inPlace, nullptr},
      // Writes from descriptor 4 up: the files', not the standard streams'.
      {"every step interrupted once by a signal",
       {{SYS_openat2, EINTR, -1, 0, true},
        {SYS_write, EINTR, 0, ~3u, true},
        {SYS_fsync, EINTR, -1, 0, true},
        {SYS_flock, EINTR, -1, 0, true},
        {SYS_flistxattr, EINTR, -1, 0, true},
        {SYS_fgetxattr, EINTR, -1, 0, true},
        {SYS_fsetxattr, EINTR, -1, 0, true},
        {SYS_fremovexattr, EINTR, -1, 0, true},
        {SYS_linkat, EINTR, -1, 0, true},
        {SYS_renameat, EINTR, -1, 0, true},
        {SYS_renameat2, EINTR, -1, 0, true}},
       true,
       replaced,
       nullptr},
      {"writes to files that take nothing", {{SYS_write, 0, 0, ~3u}}, false, unchanged, "Disk full", true},
  };
  for (const Case& c : cases) {
    if (writesOfItsOwn && c.unsanitizedOnly) continue;
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("npcs.txt", "0\r\n");
    const std::string counter = dir.path() + "/npcs.txt";
    if (c.userAttribute && ::setxattr(counter.c_str(), "user.note", "kept", 4, 0) != 0)
      GTEST_SKIP() << "no user attributes on this file system";
    struct stat before {};
    ASSERT_EQ(::stat(counter.c_str(), &before), 0);
    RunResult r = runPiped(dir, newCharacter, [refuse = refusing(c.refused)] {
      const rlimit cpu{10, 10};
      return ::setrlimit(RLIMIT_CPU, &cpu) == 0 && refuse();
    });
    if (r.status == 125) GTEST_SKIP() << "no seccomp filter here";
    struct stat after {};
    ASSERT_EQ(::stat(counter.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino != before.st_ino, c.counter == replaced);
    EXPECT_EQ(dir.read("npcs.txt"), c.counter == unchanged ? "0\r\n" : "1\r\n");
    if (c.report) {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(endsWithReport(r.out, c.report)) << r.out;
      EXPECT_FALSE(dir.exists("npc1.txt"));
    } else {
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(dir.exists("npc1.txt") ? dir.read("npc1.txt") : "", exampleFile);
    }
    if (c.userAttribute) {
      EXPECT_EQ(attribute(counter, "user.note"), "kept");
    }
    EXPECT_TRUE(noTemporaryLeft(dir));
  }
}

// A replacement's owner, mode and attributes are set only where they differ
// from the new file's: a file system that refuses to set one (FAT through
// FUSE has no chmod) still takes a replacement that needs none, and where
// one that differs cannot be set the file is written in place, keeping it.
TEST(RecordWrites, AReplacementSetsOnlyTheMetadataThatDiffers) {
  constexpr unsigned nobody = 65534;
  struct Case {
    const char* what;
    std::vector<Refusal> refused;
    unsigned mode;    // of the counter; the new file gets 0644
    bool otherOwner;  // the counter belongs to nobody
    bool userAttribute;
    bool inPlace;
  };
  const Refusal noRoom{SYS_fallocate, EOPNOTSUPP};
  const Case cases[] = {
      {"no chmod, the same mode", {{SYS_fchmod, ENOSYS}}, 0644, false, false, false},
      {"no chmod, another mode", {{SYS_fchmod, ENOSYS}}, 0600, false, false, true},
      {"chmod not supported, another mode", {{SYS_fchmod, EOPNOTSUPP}}, 0600, false, false, true},
      {"chmod not permitted, another mode", {{SYS_fchmod, EPERM}}, 0600, false, false, true},
      {"no chown, the same owner", {{SYS_fchown, EPERM}}, 0644, false, false, false},
      {"no chown, another owner", {{SYS_fchown, EPERM}}, 0644, true, false, true},
      {"no attributes, none to keep", {{SYS_fsetxattr, EOPNOTSUPP}}, 0644, false, false, false},
      {"no attributes, one to keep", {{SYS_fsetxattr, EOPNOTSUPP}}, 0644, false, true, true},
      {"no chmod nor fallocate, another mode", {{SYS_fchmod, ENOSYS}, noRoom}, 0600, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("npcs.txt", "99\r\n");  // the counter grows: room is made in place
    const std::string counter = dir.path() + "/npcs.txt";
    ASSERT_EQ(::chmod(counter.c_str(), c.mode), 0);
    if (c.otherOwner) {
      ASSERT_EQ(::chown(counter.c_str(), nobody, nobody), 0);
    }
    if (c.userAttribute && ::setxattr(counter.c_str(), "user.note", "kept", 4, 0) != 0)
      GTEST_SKIP() << "no user attributes on this file system";
    struct stat before {};
    ASSERT_EQ(::stat(counter.c_str(), &before), 0);
    RunResult r = runPiped(dir, newCharacter, [refuse = refusing(c.refused)] {
      ::umask(022);
      return refuse();
    });
    if (r.status == 125) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.read("npcs.txt"), "100\r\n");
    struct stat after {};
    ASSERT_EQ(::stat(counter.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    if (c.userAttribute) {
      EXPECT_EQ(attribute(counter, "user.note"), "kept");
    }
    EXPECT_TRUE(noTemporaryLeft(dir));
  }
}

// A first-time run whose counter cannot be filled takes the empty file it
// made away again: the next run finds no counter, rather than one that ends
// before its count.
TEST(RecordWrites, AFirstTimeRunOnAFullDiskLeavesNoCounter) {
  TempDir dir;
  RunResult r = runPiped(dir, "y\n1\n" + characterAnswers(), fileSizeLimit(0));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(endsWithReport(r.out, "Disk full")) << r.out;
  EXPECT_EQ(dir.names(), std::vector<std::string>{});
  RunResult next = runPiped(dir, newCharacter);
  EXPECT_TRUE(endsWithReport(next.out, "File not found")) << next.out;
}

// A folder that keeps every entry made in it (chattr +a): a replacement
// makes no name that it could not take back; the counter is written in
// place, a new character made by its own name, and an edit appended.
TEST(RecordWrites, AnAppendOnlyFolderKeepsNoTemporaryName) {
  TempDir dir;
  dir.write("npcs.txt", "0\r\n");
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  int flags = 0;
  if (::ioctl(folder, FS_IOC_GETFLAGS, &flags) != 0) {
    ::close(folder);
    GTEST_SKIP() << "no file attributes on this file system";
  }
  const int plain = flags;
  flags |= FS_APPEND_FL;
  if (::ioctl(folder, FS_IOC_SETFLAGS, &flags) != 0) {
    ::close(folder);
    GTEST_SKIP() << "no append-only folders here";
  }
  struct stat before {};
  ASSERT_EQ(::stat(dir.file("npcs.txt").c_str(), &before), 0);
  RunResult made = runPiped(dir, newCharacter);
  RunResult edit = runPiped(dir, editInput("1", "1", "Bob"));
  ::ioctl(folder, FS_IOC_SETFLAGS, &plain);
  ::close(folder);
  EXPECT_EQ(made.status, 0) << made.out;
  EXPECT_EQ(edit.status, 0) << edit.out;
  struct stat after {};
  ASSERT_EQ(::stat(dir.file("npcs.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(dir.read("npcs.txt"), "1\r\n");
  EXPECT_EQ(dir.read("npc1.txt"), exampleFile + "\"Bob\"\r\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"npc1.txt", "npcs.txt"}));
}

// The name that a replacement has for the instant before its rename is
// taken away at once when the rename is refused, not left to the next
// listing's sweep (a run's own listing comes after its counter's rewrite).
TEST(RecordWrites, ARefusedRenameLeavesNoNameBehind) {
  TempDir dir;
  dir.write("npcs.txt", "0\r\n");
  const auto refuse = refusing({{SYS_renameat, EBUSY}, {SYS_renameat2, EBUSY}});
  ChildEnd end = inChild([&] {
    if (!refuse()) return 125;
    PosixFileSystem files(dir.path());
    auto temporary = files.createTemporary("");
    if (!temporary.ok()) return 2;
    const int error = files.publish(temporary.value, "npcs.txt", true);
    files.close(temporary.value.handle);
    return error == EBUSY ? 0 : 3;
  });
  if (end.status == 125) GTEST_SKIP() << "no seccomp filter here";
  EXPECT_EQ(end.status, 0) << end.failure;
  EXPECT_EQ(dir.names(), std::vector<std::string>{"npcs.txt"});
  EXPECT_EQ(dir.read("npcs.txt"), "0\r\n");
}

// While another run holds the folder: an ending signal ends the wait at
// once with its status and nothing written; another signal (its handler
// making the wait's call give EINTR) does not end it, and the run goes on
// once the folder is free.
TEST(RecordWrites, SignalsDuringTheWaitForTheFolder) {
  struct Case {
    const char* what;
    int sig;
    int status;
  };
  const Case cases[] = {{"ending signal", SIGTERM, 128 + SIGTERM},
                        {"hang-up", SIGHUP, 128 + SIGHUP},
                        {"a signal that does not end the run", SIGWINCH, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("npcs.txt", "0\r\n");
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    const auto started = std::chrono::steady_clock::now();
    Meanwhile signal{"What do you wish to do? ",
                     [&](pid_t pid) {
                       for (int i = 0; i < 5; ++i) {
                         std::this_thread::sleep_for(20ms);
                         ::kill(pid, c.sig);
                       }
                       ::flock(folder, LOCK_UN);
                     },
                     "", "1\n" + characterAnswers()};
    RunResult r = runPiped(dir, "n\n", {}, signal);
    ::close(folder);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << "the wait ran to its end";
    EXPECT_EQ(dir.read("npcs.txt"), c.status == 0 ? "1\r\n" : "0\r\n");
    EXPECT_EQ(dir.exists("npc1.txt"), c.status == 0);
  }
}

// The wait for the folder sleeps between its tries also when the input
// has ended (an ended pipe wakes every poll that looks at it at once): a CPU
// limit far below the wait ends a run that spins through it.
TEST(RecordWrites, TheWaitForTheFolderSleepsWhenTheInputHasEnded) {
  TempDir dir;
  dir.write("npcs.txt", "0\r\n");
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(::flock(folder, LOCK_EX), 0);
  std::thread release([&] {
    std::this_thread::sleep_for(3s);
    ::flock(folder, LOCK_UN);
  });
  RunResult r = runPiped(dir, newCharacter, [] {
    const rlimit cpu{1, 1};
    return ::setrlimit(RLIMIT_CPU, &cpu) == 0;
  });
  release.join();
  ::close(folder);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.read("npcs.txt"), "1\r\n");
  EXPECT_EQ(dir.read("npc1.txt"), exampleFile);
}

}  // namespace
}  // namespace npc::testing
