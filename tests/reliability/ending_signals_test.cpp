// The built editor ended by a signal in each phase where it can be kept
// waiting or busy for long, with real causes: input that does not come, a
// pipe nobody reads, huge sparse files. Each run ends (a generous bound
// only tells a hang from an end), with 128 + the signal, the files as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/binary_run.hpp"

namespace npc::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The editor in dir, its standard input a pipe held open here, its output
// a pipe that is read or left full.
class Running {
 public:
  Running(const TempDir& dir, const std::string& input) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    const std::string binary = editorBinary();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
      if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
      ::setsid();
      ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    ::fcntl(input_, F_SETFL, O_NONBLOCK);
    ::fcntl(output_, F_SETFL, O_NONBLOCK);
    send(input);
  }
  ~Running() {
    if (!exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(input_);
    ::close(output_);
  }

  void send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
      if (n > 0)
        done += static_cast<std::size_t>(n);
      else
        break;  // a full pipe: the rest does not matter here
    }
  }
  void readOutput() {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(output_, buffer, sizeof buffer)) > 0) out_.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string& output() const { return out_; }

  std::string proc(const std::string& entry) const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/" + entry);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  // Bytes the process has read so far.
  long long bytesRead() const {
    const std::string io = proc("io");
    const auto at = io.find("rchar: ");
    return at == std::string::npos ? 0 : std::stoll(io.substr(at + 7));
  }

  bool until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (condition()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return condition();
  }

  // The exit status (128 + n for a death by signal n), or -1 when the
  // process still runs after the bound.
  int endWithin(std::chrono::milliseconds bound) {
    const auto end = Clock::now() + bound;
    int status = 0;
    while (Clock::now() < end) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(2ms);
    }
    return -1;
  }
  void signal(int sig) { ::kill(pid_, sig); }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool exited_ = false;
  std::string out_;
};

bool makeSparse(const TempDir& dir, const std::string& name, const std::string& head, off_t size) {
  dir.write(name, head);
  const int fd = ::open((dir.path() + "/" + name).c_str(), O_WRONLY);
  const bool ok = fd >= 0 && ::ftruncate(fd, size) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

off_t sizeOf(const TempDir& dir, const std::string& name) {
  struct stat st {};
  return ::stat((dir.path() + "/" + name).c_str(), &st) == 0 ? st.st_size : -1;
}

const std::string counterOne = "1\r\n";
const std::string characterOne = "\"Ann\",\"Hi\",\"a\",\"b\",\"c\",\"d\",\"e\",1,2,3\r\n4,5,6,7,8,9,10,11\r\n";

TEST(EndingSignals, EveryPhaseOfARedirectedRun) {
  struct Phase {
    const char* what;
    std::function<bool(const TempDir&)> setUp;  // false: the file system cannot hold it
    std::string input;
    bool readOutput;
    std::function<bool(Running&)> reached;
    std::function<void(const TempDir&)> check;
  };
  const Phase phases[] = {
      {"waiting for a redirected byte",
       [](const TempDir& d) {
         d.write("npcs.txt", counterOne);
         return true;
       },
       "", true,
       [](Running& r) {
         r.readOutput();
         return r.output().find("y/n? ") != std::string::npos;
       },
       [](const TempDir& d) { EXPECT_EQ(d.read("npcs.txt"), counterOne); }},
      {"writing to a pipe nobody reads",
       [](const TempDir& d) {
         d.write("npcs.txt", counterOne);
         return true;
       },
       [] {
         std::string in = "n\n";
         for (int i = 0; i < 20000; ++i) in += "abc\n";
         return in;
       }(),
       false, [](Running& r) { return r.proc("wchan").find("pipe_write") != std::string::npos; },
       [](const TempDir& d) { EXPECT_EQ(d.read("npcs.txt"), counterOne); }},
      {"reading a huge sparse counter", [](const TempDir& d) { return makeSparse(d, "npcs.txt", "", off_t{1} << 40); },
       "n\n1\n", true, [](Running& r) { return r.bytesRead() > (64 << 20); },
       [](const TempDir& d) { EXPECT_EQ(sizeOf(d, "npcs.txt"), off_t{1} << 40); }},
      {"reading a huge sparse character",
       [](const TempDir& d) {
         d.write("npcs.txt", counterOne);
         return makeSparse(d, "npc1.txt", "", off_t{40} << 30);
       },
       "n\n2\n1\n", true, [](Running& r) { return r.bytesRead() > (64 << 20); },
       [](const TempDir& d) {
         EXPECT_EQ(d.read("npcs.txt"), counterOne);
         EXPECT_EQ(sizeOf(d, "npc1.txt"), off_t{40} << 30);
       }},
  };
  for (const Phase& phase : phases) {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(std::string(phase.what) + ", signal " + std::to_string(sig));
      TempDir dir;
      if (!phase.setUp(dir)) {
        GTEST_SKIP() << "this file system holds no sparse file of that size";
      }
      const auto names = dir.names();
      Running run(dir, phase.input);
      ASSERT_TRUE(run.until([&] { return phase.reached(run); })) << "the phase was never reached";
      run.signal(sig);
      EXPECT_EQ(run.endWithin(5s), 128 + sig);
      phase.check(dir);
      EXPECT_EQ(dir.names(), names) << "a file was left or removed";
    }
  }
}

}  // namespace
}  // namespace npc::testing
