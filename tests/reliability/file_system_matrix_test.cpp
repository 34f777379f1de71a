// The record-write cases on every file system this machine can mount, each
// in a private mount namespace of the test's own: loop images of ext4, xfs
// and btrfs, tmpfs, FAT through FUSE, an overlay; and the host's folder with
// calls refused. After every case each file is exactly as it was or exactly
// as the run makes it, no temporary file is left, and the exit status
// agrees with the files. A row that cannot be had here (no tool, no loop
// device, no namespace) is skipped with its reason.
//
// A row is one line of `rows` below; a case that a row cannot pass yet is
// named in its `pending` list with the reason, and is skipped with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/binary_run.hpp"
#include "support/example_character.hpp"
#include "support/report.hpp"
#include "support/seccomp_filter.hpp"

namespace npc::testing {
namespace {

namespace fs = std::filesystem;

// ---- commands and mounts ----

struct CommandEnd {
  int status = -1;
  std::string output;  // standard output and error together
};

CommandEnd command(const std::vector<std::string>& argv, bool wait = true, pid_t* started = nullptr) {
  TempDir streams;
  const std::string outPath = streams.path() + "/out";
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return {-1, "fork failed"};
  if (pid == 0) {
    // A server left running writes nowhere: its folder goes when this returns.
    const int out = wait ? ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600) : ::open("/dev/null", O_WRONLY);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0) ::_exit(126);
    ::dup2(in, 0), ::dup2(out, 1), ::dup2(out, 2);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  if (!wait) {
    *started = pid;
    return {0, ""};
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  CommandEnd end;
  end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  end.output = streams.read("out");
  return end;
}

void put(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot make " + path + ": " + std::strerror(errno));
  const bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!whole) throw std::runtime_error("cannot write " + path);
}

bool installed(const std::string& tool) { return command({"sh", "-c", "command -v " + tool}).status == 0; }

// Where the record folder is: a folder `f` on the mounted file system (so
// that it can be removed), and what must be undone afterwards.
struct Place {
  TempDir scratch;  // on the host: images, the mount point
  std::string mountPoint = scratch.path() + "/m";
  std::string folder = mountPoint + "/f";
  std::vector<std::string> mounts;  // unmounted in reverse order
  pid_t daemon = -1;                // a FUSE server run in the foreground

  ~Place() {
    for (auto m = mounts.rbegin(); m != mounts.rend(); ++m)
      if (::umount2(m->c_str(), 0) != 0) ::umount2(m->c_str(), MNT_DETACH);
    if (daemon > 0) {
      int status = 0;
      if (::waitpid(daemon, &status, WNOHANG) == 0) ::kill(daemon, SIGTERM);
      ::waitpid(daemon, &status, 0);
    }
  }
};

// A mount namespace of the test process's own: whatever is mounted is seen
// by this test and its runs only, and goes with the process.
std::string privateNamespace() {
  static std::string reason = [] {
    if (::geteuid() != 0) return std::string("needs root to mount");
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("no private mount namespace here: ") + std::strerror(errno);
    return std::string();
  }();
  return reason;
}

// Mounts at p.mountPoint: "" or why it cannot be had. The record files of
// the case's start come along, for a file system that keeps them apart.
using Content = std::optional<std::string>;
using Files = std::map<std::string, Content>;  // by lower-case name
using Mounter = std::function<std::string(Place&, const Files&)>;

Mounter tmpfs(const char* options) {
  return [options](Place& p, const Files&) -> std::string {
    fs::create_directories(p.mountPoint);
    if (::mount("npcedit", p.mountPoint.c_str(), "tmpfs", 0, options) != 0)
      return std::string("tmpfs cannot be mounted: ") + std::strerror(errno);
    p.mounts.push_back(p.mountPoint);
    return "";
  };
}

// An image file made by mkfs and mounted through a loop device.
Mounter image(const char* tool, const char* package, const char* size, std::vector<std::string> mkfs) {
  return [=](Place& p, const Files&) -> std::string {
    if (!installed(tool)) return std::string(tool) + " is not installed (" + package + ")";
    const std::string file = p.scratch.path() + "/image";
    fs::create_directories(p.mountPoint);
    if (CommandEnd made = command({"truncate", "-s", size, file}); made.status != 0) return "no image: " + made.output;
    std::vector<std::string> argv = mkfs;
    argv.insert(argv.begin(), tool);
    argv.push_back(file);
    if (CommandEnd made = command(argv); made.status != 0) return std::string(tool) + " failed: " + made.output;
    if (CommandEnd m = command({"mount", "-o", "loop", file, p.mountPoint}); m.status != 0)
      return "no loop mount here: " + m.output;
    p.mounts.push_back(p.mountPoint);
    return "";
  };
}

std::string fatThroughFuse(Place& p, const Files&) {
  if (!installed("fusefat")) return "fusefat is not installed (fusefat)";
  if (!installed("mkfs.vfat")) return "mkfs.vfat is not installed (dosfstools)";
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse here";
  const std::string file = p.scratch.path() + "/image";
  fs::create_directories(p.mountPoint);
  if (CommandEnd made = command({"truncate", "-s", "8M", file}); made.status != 0) return "no image: " + made.output;
  if (CommandEnd made = command({"mkfs.vfat", file}); made.status != 0) return "mkfs.vfat failed: " + made.output;
  command({"fusefat", "-f", "-o", "rw+", file, p.mountPoint}, false, &p.daemon);
  // The server mounts in the background: wait for it, within a bound.
  constexpr long fuseMagic = 0x65735546;
  for (int i = 0; i < 500; ++i) {
    struct statfs st;
    if (::statfs(p.mountPoint.c_str(), &st) == 0 && st.f_type == fuseMagic) {
      p.mounts.push_back(p.mountPoint);
      return "";
    }
    int status = 0;
    if (::waitpid(p.daemon, &status, WNOHANG) == p.daemon) {
      p.daemon = -1;
      return "fusefat could not mount";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "fusefat did not mount in 5 s";
}

// An overlay over a small tmpfs: the record files start in the lower
// layer, so that every write copies a file up first.
std::string overlay(Place& p, const Files& start) {
  const std::string base = p.scratch.path() + "/layers";
  fs::create_directories(base);
  if (::mount("npcedit", base.c_str(), "tmpfs", 0, "size=2m") != 0)
    return std::string("tmpfs cannot be mounted: ") + std::strerror(errno);
  p.mounts.push_back(base);
  for (const char* d : {"/lower/f", "/upper", "/work"}) fs::create_directories(base + d);
  for (const auto& [name, content] : start)
    if (content) put(base + "/lower/f/" + name, *content);
  fs::create_directories(p.mountPoint);
  const std::string options = "lowerdir=" + base + "/lower,upperdir=" + base + "/upper,workdir=" + base + "/work";
  if (::mount("npcedit", p.mountPoint.c_str(), "overlay", 0, options.c_str()) != 0)
    return std::string("overlay cannot be mounted: ") + std::strerror(errno);
  p.mounts.push_back(p.mountPoint);
  return "";
}

// ---- the flows and their files ----

std::string big() {
  std::string file = characterFile("Big");
  return file + std::string(4090 - file.size() - 2, 'x') + "\r\n";  // its last page nearly full
}

struct Flow {
  const char* id;  // in the cases' names
  bool atOnce;     // a case of runs at once
  Files before, after;
  std::set<std::string> between;  // further states of the counter a failed run may leave
  std::string made;               // the file of the last write: as before whenever the run fails
  std::string input;
  std::size_t linesBeforeQuestion;  // answers given before the folder is removed
  const char* question;
};

const std::vector<Flow>& flows() {
  static const std::vector<Flow> all = [] {
    const std::string eve = characterAnswers("Eve");
    return std::vector<Flow>{
        {"NewCharacter",
         true,
         {{"npcs.txt", "1\r\n"}, {"npc1.txt", big()}, {"npc2.txt", std::nullopt}},
         {{"npcs.txt", "2\r\n"}, {"npc1.txt", big()}, {"npc2.txt", characterFile("Eve")}},
         {},
         "npc2.txt",
         "n\n1\n" + eve,
         2,
         "Name? "},
        {"Edit",
         true,
         {{"npcs.txt", "1\r\n"}, {"npc1.txt", big()}},
         {{"npcs.txt", "1\r\n"}, {"npc1.txt", big() + "\"HELLOWORLD\"\r\n"}},
         {},
         "npc1.txt",
         editInput("1", "1", "HELLOWORLD"),
         4,
         "New Name? "},
        // A run killed between making the counter and writing its line
        // leaves it empty (a full disk does not: that is tested on its own).
        {"FirstTime",
         false,  // first runs at once are one first run
         {{"npcs.txt", std::nullopt}, {"npc1.txt", std::nullopt}},
         {{"npcs.txt", "1\r\n"}, {"npc1.txt", characterFile("Eve")}},
         {"0\r\n", ""},
         "npc1.txt",
         "y\n1\n" + eve,
         2,
         "Name? "},
    };
  }();
  return all;
}

std::string lower(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

Files found(const std::string& folder);

// The start of a case; files already as they should be are left alone (an
// overlay's, still in its lower layer).
void lay(const std::string& folder, const Files& files) {
  Files present = found(folder), wanted;
  std::erase_if(present, [](const auto& entry) { return entry.first.starts_with(".npcedit"); });
  for (const auto& [name, content] : files)
    if (content) wanted[name] = content;
  if (present == wanted) return;
  for (const auto& entry : fs::directory_iterator(folder))
    if (!entry.path().filename().string().starts_with(".npcedit")) fs::remove(entry.path());
  for (const auto& [name, content] : files)
    if (content) put(folder + "/" + name, *content);
}

Files found(const std::string& folder) {
  Files files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    std::string bytes;
    const int fd = ::open(entry.path().c_str(), O_RDONLY);
    char buffer[8192];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<std::size_t>(n));
    if (fd >= 0) ::close(fd);
    files[name.starts_with(".npcedit") ? name : lower(name)] = bytes;
  }
  return files;
}

// Each file exactly as before or after (or, for the counter, a state in
// between); nothing else in the folder, but for the temporary file of a
// killed run, which the next run sweeps. finished: the run ended, with this
// status and output; then a status 0 needs every file as after, and any
// other the last write's file as before and a report.
void expectSound(const Flow& flow, const std::string& folder, std::optional<RunResult> finished) {
  Files files = found(folder);
  for (const auto& [name, content] : files)
    if (finished || !name.starts_with(".npcedit")) {
      EXPECT_TRUE(flow.before.contains(name)) << "a stray file: " << name;
    }
  for (const auto& [name, before] : flow.before) {
    const Content now = files.contains(name) ? files[name] : std::nullopt;
    const Content after = flow.after.at(name);
    const bool between = name == "npcs.txt" && now && flow.between.contains(*now);
    EXPECT_TRUE(now == before || now == after || between)
        << name << " is neither old nor new: " << now.value_or("(none)");
    if (!finished) continue;
    if (finished->status == 0) {
      EXPECT_EQ(now, after) << name << " after a run that ended well";
    } else if (name == flow.made) {
      EXPECT_EQ(now, before) << name << " after a run that failed (" << finished->status << ")";
    }
  }
  if (finished && finished->status != 0) {
    EXPECT_EQ(finished->status, 1);
    EXPECT_TRUE(finished->out.ends_with("\r\n") && finished->out.find(" in module TOVRA ") != std::string::npos)
        << finished->out;
  }
}

// ---- the rows ----

struct Row {
  const char* name;
  Mounter mount;                               // nullptr: a folder of the host's
  std::vector<Refusal> refused;                // calls the runs have refused
  std::map<std::string, std::string> pending;  // case name: why it is skipped for now
  // false where file locks fail: a dead run's temporary file cannot be told
  // from a live one's there, and stays.
  bool locks = true;
};

// What a row cannot pass yet, and why.
using Pending = std::map<std::string, std::string>;

// fusefat, a FUSE server of its own, loses bytes where the kernel's file
// systems keep them: the cases where it was seen to are left out on it,
// with what was seen, rather than retried.
Pending fatThroughFusePending() {
  const std::string refused = "fusefat refuses a write on a full volume with EPERM, which reads Path/File access error";
  const std::string concurrent =
      "fusefat loses bytes under runs at once: a counter just renamed into place served as zero bytes to the next "
      "run (which then takes a count again), an appended line lost";
  const std::string killed = "fusefat now and then keeps part of a write whose run was killed during it";
  Pending pending = {
      {"Edit_FullDisk",
       "fusefat takes a write it cannot store (a short write, then one reported whole): the part that fitted stays, "
       "with status 0"},
      {"NewCharacter_FullDisk", refused},
      {"FirstTime_FullDisk", refused},
      {"NewCharacter_Concurrent", concurrent},
      {"Edit_Concurrent", concurrent},
      {"FaultSweep", "the sweep's runs on fusefat failed now and then under the sanitizers, as the runs at once do"},
  };
  for (const char* flow : {"NewCharacter", "Edit", "FirstTime"}) pending[std::string(flow) + "_Killed"] = killed;
  return pending;
}

const std::vector<Row>& rows() {
  static const std::vector<Row> all = {
      {"ext4", image("mkfs.ext4", "e2fsprogs", "32M", {"-q", "-F"}), {}, {}},
      {"xfs", image("mkfs.xfs", "xfsprogs", "300M", {"-q", "-f"}), {}, {}},
      {"btrfs", image("mkfs.btrfs", "btrfs-progs", "110M", {"-q", "-f"}), {}, {}},
      {"tmpfs", tmpfs("size=2m"), {}, {}},
      {"vfat_fuse", fatThroughFuse, {}, fatThroughFusePending()},
      {"overlay", overlay, {}, {}},
      {"host_flock_refused",
       nullptr,
       {{SYS_flock, ENOLCK}},
       {{"NewCharacter_Concurrent", "without the folder's lock two runs can take one count (the unlocked mode)"}},
       false},
      {"host_fchmod_ENOSYS", nullptr, {{SYS_fchmod, ENOSYS}}, {}},
      {"host_fchmod_EOPNOTSUPP", nullptr, {{SYS_fchmod, EOPNOTSUPP}}, {}},
      {"host_fchown_fsetxattr_ENOSYS", nullptr, {{SYS_fchown, ENOSYS}, {SYS_fsetxattr, ENOSYS}}, {}},
      {"host_fchown_fsetxattr_EOPNOTSUPP", nullptr, {{SYS_fchown, EOPNOTSUPP}, {SYS_fsetxattr, EOPNOTSUPP}}, {}},
      {"host_fallocate_EOPNOTSUPP", nullptr, {{SYS_fallocate, EOPNOTSUPP}}, {}},
  };
  return all;
}

// ---- the cases ----

struct Scene {
  const Row& row;
  const Flow& flow;
  std::string folder;
  std::function<bool()> prepare;  // the row's refusals, in each run's process
};

using CaseBody = std::function<void(Scene&)>;

// Every byte there is taken: a filler file grows until not one more fits.
void fill(const std::string& folder) {
  const int filler = ::open((folder + "/../filler").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(filler, 0);
  struct statvfs st;
  if (::fstatvfs(filler, &st) == 0 && st.f_bavail * st.f_frsize > (1u << 20))
    static_cast<void>(::fallocate(filler, 0, 0, static_cast<off_t>(st.f_bavail * st.f_frsize - (1u << 20))));
  const std::string page(65536, 'f');
  for (std::size_t size = page.size(); size > 0;)
    if (::write(filler, page.data(), size) < 0) size /= 2;
  ::fsync(filler);
  ::close(filler);
}

void plainRun(Scene& s) {
  lay(s.folder, s.flow.before);
  const RunResult r = runPiped(s.folder, s.flow.input, s.prepare);
  EXPECT_EQ(r.status, 0) << r.out;
  expectSound(s.flow, s.folder, r);
}

void fullDisk(Scene& s) {
  if (!s.row.mount) GTEST_SKIP() << "the host's own disk is not filled";
  lay(s.folder, s.flow.before);
  fill(s.folder);
  const RunResult r = runPiped(s.folder, s.flow.input, s.prepare);
  // Some file systems still take a small file or line on a full disk
  // (btrfs keeps small files in its metadata): either outcome, as long as
  // the status tells which. A new file that cannot be made (an overlay's
  // copy-up too) is "Too many files", a write that does not fit "Disk full".
  if (r.status != 0) {
    EXPECT_TRUE(endsWithReport(r.out, "Disk full") || endsWithReport(r.out, "Too many files")) << r.out;
  }
  expectSound(s.flow, s.folder, r);
}

void removedFolder(Scene& s) {
  lay(s.folder, s.flow.before);
  std::string first, rest = s.flow.input;
  for (std::size_t i = 0; i < s.flow.linesBeforeQuestion; ++i) {
    const std::size_t end = rest.find('\n') + 1;
    first += rest.substr(0, end);
    rest.erase(0, end);
  }
  Meanwhile removal{s.flow.question, [&](pid_t) { fs::remove_all(s.folder); }, rest};
  const RunResult r = runPiped(s.folder, first, s.prepare, removal);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(endsWithReport(r.out, "Path not found")) << r.out;
  EXPECT_FALSE(fs::exists(s.folder));
}

// Runs at once: new characters each take a count of their own, edits each
// land whole.
void concurrentRuns(Scene& s) {
  constexpr int runs = 6;
  const bool edit = std::string(s.flow.id) == "Edit";
  Files before = s.flow.before;
  if (!edit) before = {{"npcs.txt", "0\r\n"}};
  lay(s.folder, before);
  std::vector<RunResult> results(runs);
  std::vector<std::thread> threads;
  auto text = [](int i) { return std::string(static_cast<std::size_t>(1 + i * 7), static_cast<char>('a' + i)); };
  for (int i = 0; i < runs; ++i) {
    const std::string input = edit ? editInput("1", "1", text(i)) : "n\n1\n" + characterAnswers("Eve");
    threads.emplace_back([&, i, input] { results[i] = runPiped(s.folder, input, s.prepare); });
  }
  for (auto& t : threads) t.join();
  for (const RunResult& r : results) EXPECT_EQ(r.status, 0) << r.out;
  Files expected;
  if (edit) {
    // Any order, each line whole.
    Files files = found(s.folder);
    const std::string all = files["npc1.txt"].value_or("");
    ASSERT_EQ(all.rfind(big(), 0), 0u);
    std::multiset<std::string> lines, wanted;
    std::string tail = all.substr(big().size());
    for (std::size_t at; (at = tail.find("\r\n")) != std::string::npos; tail.erase(0, at + 2))
      lines.insert(tail.substr(0, at));
    EXPECT_EQ(tail, "");
    for (int i = 0; i < runs; ++i) wanted.insert("\"" + text(i) + "\"");
    EXPECT_EQ(lines, wanted);
    return;
  }
  expected["npcs.txt"] = std::to_string(runs) + "\r\n";
  for (int i = 1; i <= runs; ++i) expected["npc" + std::to_string(i) + ".txt"] = characterFile("Eve");
  EXPECT_EQ(found(s.folder), expected);
}

// Runs killed at random moments, each from the flow's start: every file
// old or new after each; once another run has listed the folder, no
// temporary file is left.
void killedRuns(Scene& s) {
  constexpr int runs = 15;
  TempDir streams;
  streams.write("in", s.flow.input);
  const std::string binary = editorBinary(), in = streams.path() + "/in";
  std::mt19937 pick(20);
  std::uniform_int_distribution<int> delayUs(0, 5000);
  for (int i = 0; i < runs; ++i) {
    lay(s.folder, s.flow.before);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int i0 = ::open(in.c_str(), O_RDONLY), o = ::open("/dev/null", O_WRONLY);
      if (i0 < 0 || o < 0 || ::chdir(s.folder.c_str()) != 0) ::_exit(126);
      ::dup2(i0, 0), ::dup2(o, 1);
      ::setsid();
      if (s.prepare && !s.prepare()) ::_exit(125);
      ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(pick)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    SCOPED_TRACE("run " + std::to_string(i));
    expectSound(s.flow, s.folder, std::nullopt);
  }
  if (!s.row.locks) return;
  lay(s.folder, s.flow.before);
  runPiped(s.folder, "n\n2\n0\n", s.prepare);  // lists the folder; the answer does not matter
  for (const auto& [name, content] : found(s.folder)) EXPECT_FALSE(name.starts_with(".npcedit")) << name;
}

// Every file-system call of every flow failed in turn (the in-process
// sweep of this program) with its folders on this file system.
void faultSweep(Scene& s) {
  if (!s.row.refused.empty()) GTEST_SKIP() << "the in-process sweep runs without the row's refusals";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string sweepBase = s.folder + "/sweep";
  fs::create_directories(sweepBase);
  CommandEnd end = command({"env", "TMPDIR=" + sweepBase, self, "--gtest_filter=FaultSweep.EveryCallOfEveryFlowFails"});
  EXPECT_EQ(end.status, 0) << end.output.substr(end.output.size() > 4000 ? end.output.size() - 4000 : 0);
}

struct Case {
  std::string name;
  const Flow* flow;  // the sweep's: the start laid for an overlay
  CaseBody body;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = [] {
    std::vector<Case> table;
    for (const Flow& flow : flows()) {
      const std::string n = flow.id;
      table.push_back({n, &flow, plainRun});
      table.push_back({n + "_FullDisk", &flow, fullDisk});
      table.push_back({n + "_RemovedFolder", &flow, removedFolder});
      if (flow.atOnce) table.push_back({n + "_Concurrent", &flow, concurrentRuns});
      table.push_back({n + "_Killed", &flow, killedRuns});
    }
    table.push_back({"FaultSweep", &flows()[0], faultSweep});
    return table;
  }();
  return all;
}

class FileSystemMatrix : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(FileSystemMatrix, Case) {
  const Row& row = rows()[std::get<0>(GetParam())];
  const Case& c = cases()[std::get<1>(GetParam())];
  ::signal(SIGPIPE, SIG_IGN);  // a run that ends before its input is all taken
  if (auto why = row.pending.find(c.name); why != row.pending.end()) GTEST_SKIP() << why->second;
  Place place;
  if (row.mount) {
    if (std::string why = privateNamespace(); !why.empty()) GTEST_SKIP() << why;
    if (std::string why = row.mount(place, c.flow->before); !why.empty()) GTEST_SKIP() << why;
  } else {
    fs::create_directories(place.mountPoint);
  }
  fs::create_directories(place.folder);
  Scene scene{row, *c.flow, place.folder, row.refused.empty() ? std::function<bool()>{} : refusing(row.refused)};
  c.body(scene);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rows, FileSystemMatrix,
    ::testing::Combine(::testing::Range<std::size_t>(0, rows().size()), ::testing::Range<std::size_t>(0, cases().size())),
    [](const ::testing::TestParamInfo<FileSystemMatrix::ParamType>& info) {
      return std::string(rows()[std::get<0>(info.param)].name) + "_" + cases()[std::get<1>(info.param)].name;
    });
// clang-format on

}  // namespace
}  // namespace npc::testing
