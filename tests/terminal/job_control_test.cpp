// Job control in random orders: the built editor as a job of an interactive
// shell on a pseudo-terminal (bash -i, and sh -i), started directly or under
// a wrapper (a job of two processes), with stops (kill -TSTP, kill -STOP),
// bg, fg, continues from outside, resizes and keys at random moments. A
// small model of the shell's job table says what must hold after each step:
//   after fg   the run is running within the bound, in raw mode, its screen
//              drawn again with its answer;
//   after bg   the run writes nothing to the terminal and leaves its modes;
//   at the end the shell's stty -g equals its value before the run, and the
//              files hold what the keys say.
// A failure prints its seed and the shrunk sequence.
//
// NPC_JOB_SEED, NPC_JOB_SECONDS (how long the random orders run; at least one
// runs), NPC_JOB_COUNT (a number of orders instead) and NPC_JOB_BOUND_MS (the
// bound after fg; loose by default, for sanitizers and parallel tests) let
// scripts/reliability/job_orders.sh run it long.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/binary_run.hpp"
#include "support/example_character.hpp"
#include "support/temp_dir.hpp"
#include "terminal/pty_harness.hpp"

namespace npc::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Shell { bash, sh };
enum class Wrapper { none, sh, timeout };
// Where the steps begin: right after the first question is drawn (no keys
// then), inside the name's answer, or in the key wait at the end.
enum class Phase { start, answer, keyWait };
enum class Kind { key, stop, hardStop, bg, fg, cont, resize };

struct Step {
  Kind kind;
  int delayMs = 0;  // before the step
  char letter = 'a';
  int rows = 25, columns = 80;
};

struct Order {
  Shell shell = Shell::bash;
  Wrapper wrapper = Wrapper::none;
  Phase phase = Phase::answer;
  std::vector<Step> steps;
};

// The job as the shell sees it.
enum class Job { foreground, stopped, background };

std::string describe(const Step& st) {
  std::ostringstream s;
  s << "[" << st.delayMs << "ms] ";
  switch (st.kind) {
    case Kind::key: s << "key " << st.letter; break;
    case Kind::stop: s << "kill -TSTP"; break;
    case Kind::hardStop: s << "kill -STOP"; break;
    case Kind::bg: s << "bg"; break;
    case Kind::fg: s << "fg"; break;
    case Kind::cont: s << "kill -CONT"; break;
    case Kind::resize: s << "resize " << st.rows << "x" << st.columns; break;
  }
  return s.str();
}

std::string describe(const Order& o) {
  std::ostringstream s;
  s << (o.shell == Shell::bash ? "bash -i" : "sh -i") << ", "
    << (o.wrapper == Wrapper::none ? "direct"
        : o.wrapper == Wrapper::sh ? "under sh -c"
                                   : "under timeout")
    << ", "
    << (o.phase == Phase::start    ? "at start"
        : o.phase == Phase::answer ? "in the answer"
                                   : "in the key wait")
    << ":";
  for (const Step& st : o.steps) s << " " << describe(st);
  return s.str();
}

// What each step does to the job; nullopt where the step has no meaning in
// that state (it is passed over, so that a shrunk order still runs).
std::optional<Job> after(Job job, Kind kind, Phase phase) {
  switch (kind) {
    case Kind::key: return job == Job::foreground && phase == Phase::answer ? std::optional(job) : std::nullopt;
    case Kind::stop:
    case Kind::hardStop: return Job::stopped;
    case Kind::bg: return job == Job::stopped ? std::optional(Job::background) : std::nullopt;
    case Kind::fg: return job == Job::foreground ? std::nullopt : std::optional(Job::foreground);
    case Kind::cont: return job == Job::stopped ? Job::background : job;
    case Kind::resize: return job;
  }
  return std::nullopt;
}

Order randomOrder(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  Order o;
  o.shell = pick(3) == 0 ? Shell::sh : Shell::bash;
  o.wrapper = static_cast<Wrapper>(pick(3));
  o.phase = static_cast<Phase>(pick(4) == 0 ? 0 : pick(4) == 0 ? 2 : 1);
  Job job = Job::foreground;
  const int length = 2 + pick(9);
  while (static_cast<int>(o.steps.size()) < length) {
    // Weighted toward the orders that matter: stops and their ends.
    static const Kind kinds[] = {Kind::key, Kind::key, Kind::stop, Kind::stop, Kind::stop, Kind::hardStop,
                                 Kind::bg,  Kind::bg,  Kind::fg,   Kind::fg,   Kind::cont, Kind::resize};
    Step st{kinds[pick(std::size(kinds))]};
    const int d = pick(10);
    st.delayMs = d < 3 ? 0 : d < 6 ? pick(50) : 50 + pick(251);
    st.letter = static_cast<char>('a' + pick(26));
    st.rows = 20 + pick(11);
    st.columns = 40 + pick(61);
    const auto next = after(job, st.kind, o.phase);
    if (!next) continue;
    job = *next;
    o.steps.push_back(st);
  }
  return o;
}

int fromEnvironment(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

const std::string prompt = "@P@ ";

// One order, start to end; the first fault found, or nothing.
class OrderRun {
 public:
  OrderRun(const Order& order, std::chrono::milliseconds bound) : order_(order), bound_(bound) {}
  ~OrderRun() {
    if (group_ > 0) ::kill(-group_, SIGKILL);  // only after a fault: the run is gone otherwise
  }

  std::optional<std::string> run() {
    if (order_.phase == Phase::keyWait) {
      dir_.write("npcs.txt", "1\r\n");
      dir_.write("npc1.txt", exampleFile);
    } else {
      dir_.write("npcs.txt", "0\r\n");
    }
    PtyOptions options;
    options.workDir = dir_.path();
    options.environment = {"PS1=" + prompt, "HOME=" + dir_.path(), "ENV=", "HISTFILE=/dev/null"};
    session_.emplace(order_.shell == Shell::bash ? std::vector<std::string>{"/bin/bash", "--norc", "--noprofile", "-i"}
                                                 : std::vector<std::string>{"/bin/sh", "-i"},
                     options);
    if (!waitFor([&] { return prompts() > 0; })) return "no shell prompt";
    const std::optional<std::string> before = stty();
    if (!before) return "no stty -g before the run";

    std::string command = quoted(editorBinary());
    if (order_.wrapper == Wrapper::sh) command = "sh -c " + quoted(command + "; :");
    if (order_.wrapper == Wrapper::timeout) command = "timeout --foreground 900 " + command;
    session_->send(command + "\r");
    if (!waitFor([&] { return (runPid_ = findRun()) > 0; })) return "the run did not start";
    group_ = ::getpgid(runPid_);

    if (auto fault = reach("y/n? ", order_.phase != Phase::start)) return fault;
    if (order_.phase != Phase::start) {
      if (auto fault = toSteps()) return fault;
    }
    for (const Step& st : order_.steps) {
      const auto next = after(job_, st.kind, order_.phase);
      if (!next) continue;
      pumpFor(std::chrono::milliseconds(st.delayMs));
      if (auto fault = quietInBackground()) return fault;
      if (auto fault = apply(st, *next)) return *fault + " (at " + describe(st) + ")";
    }
    if (job_ != Job::foreground) {
      if (auto fault = apply(Step{Kind::fg}, Job::foreground)) return *fault + " (at the last fg)";
    }
    if (auto fault = finish()) return fault;

    const std::optional<std::string> end = stty();
    if (!end) return "no stty -g after the run";
    if (*end != *before) return "stty -g after the run " + *end + ", before " + *before;
    return files();
  }

 private:
  PtySession& s() { return *session_; }

  template <class F>
  bool waitFor(F condition, std::chrono::milliseconds limit = 20s) {
    const auto end = Clock::now() + limit;
    while (!condition()) {
      if (Clock::now() >= end) return false;
      s().pump(10ms);
    }
    return true;
  }

  void pumpFor(std::chrono::milliseconds length) {
    const auto end = Clock::now() + length;
    do s().pump(std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now())));
    while (Clock::now() < end);
  }

  std::size_t prompts() const {
    std::size_t n = 0;
    for (std::size_t at = session_->output().find(prompt); at != std::string::npos;
         at = session_->output().find(prompt, at + 1))
      ++n;
    return n;
  }

  // The run's process: the editor in the shell's session.
  pid_t findRun() const {
    DIR* d = ::opendir("/proc");
    if (!d) return -1;
    pid_t found = -1;
    while (dirent* e = ::readdir(d)) {
      const pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name != "npcedit") continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      const auto close = line.rfind(')');
      if (close == std::string::npos) continue;  // gone meanwhile
      std::istringstream rest(line.substr(close + 1));
      std::string state;
      long ppid = 0, group = 0, session = 0;
      rest >> state >> ppid >> group >> session;
      if (session == session_->pid()) found = pid;
    }
    ::closedir(d);
    return found;
  }

  bool runGone() const { return processState(runPid_) == '?' || processState(runPid_) == 'Z'; }

  // A shell command, and its prompt after it. Its end is LF: a shell without
  // a line editor of its own (dash) keeps the modes a run stopped by
  // SIGSTOP left, where CR is no line end.
  bool command(const std::string& line) {
    const std::size_t n = prompts();
    s().send(line + "\n");
    return waitFor([&] { return prompts() > n; });
  }

  std::optional<std::string> stty() {
    const std::size_t from = s().output().size();
    if (!command("echo =$(stty -g)=")) return std::nullopt;
    static const std::regex pattern("=([0-9a-fA-F:]+)=");
    std::smatch m;
    const std::string out = s().output().substr(from);
    if (!std::regex_search(out, m, pattern)) return std::nullopt;
    return m[1].str();
  }

  std::optional<std::string> reach(const std::string& text, bool cursorShown = true) {
    const std::size_t from = s().output().size();
    if (!waitFor([&] {
          return s().output().find(text, searchFrom_) != std::string::npos &&
                 (!cursorShown || s().screen().cursorVisible());
        }))
      return "no \"" + text + "\" on the screen:\n" + s().screen().text();
    searchFrom_ = std::max(from, s().output().find(text, searchFrom_) + text.size());
    return std::nullopt;
  }

  // From the first question to where the steps begin.
  std::optional<std::string> toSteps() {
    if (order_.phase == Phase::answer) {
      s().send("n\r");
      if (auto fault = reach("What do you wish to do? ")) return fault;
      s().send("1\r");
      return reach("Name? ");
    }
    s().send("n\r");
    if (auto fault = reach("What do you wish to do? ")) return fault;
    s().send("2\r");
    if (auto fault = reach("NPC's Number? ")) return fault;
    s().send("5\r");
    return reach("Hit any key to return to system", false);
  }

  // What the screen shows of the run where it waits.
  bool drawn() {
    VirtualScreen& v = s().screen();
    switch (order_.phase) {
      case Phase::start: {
        // Right after the question's "? ", which may wrap in a narrow window.
        const int at = (v.cursorRow() - 1) * v.columns() + v.cursorColumn() - 1;
        auto cell = [&](int i) { return i < 0 ? U'\0' : v.cell(i / v.columns() + 1, i % v.columns() + 1); };
        std::string all = v.text();
        std::erase(all, '\n');
        return all.find("y/n?") != std::string::npos && cell(at - 2) == U'?' &&
               (cell(at - 1) == U' ' || cell(at - 1) == U'\0');
      }
      case Phase::answer: {
        const std::string line = "Name? " + answer_;
        return v.row(v.cursorRow()) == line.substr(0, line.find_last_not_of(' ') + 1) &&
               v.cursorColumn() == static_cast<int>(line.size()) + 1;
      }
      case Phase::keyWait: return v.contains("Hit any key to return to system");
    }
    return false;
  }

  static bool isRaw(const termios& t) { return (t.c_lflag & (ECHO | ICANON)) == 0; }

  std::optional<std::string> apply(const Step& st, Job next) {
    switch (st.kind) {
      case Kind::key:
        s().send(std::string(1, st.letter));
        answer_ += st.letter;
        // Taken before anything else happens: a key left in the queue at a
        // stop is the shell's.
        if (!waitFor([&] { return drawn(); })) return "the key was not shown:\n" + s().screen().text();
        break;
      case Kind::stop:
      case Kind::hardStop: {
        const std::size_t n = prompts();
        ::kill(-group_, st.kind == Kind::stop ? SIGTSTP : SIGSTOP);
        if (job_ == Job::stopped) break;
        if (!waitFor([&] { return processState(runPid_) == 'T'; })) return std::string("the run did not stop");
        // From the foreground the shell takes the terminal and shows its prompt.
        if (job_ == Job::foreground && !waitFor([&] { return prompts() > n; }))
          return std::string("no prompt after the stop");
        break;
      }
      case Kind::bg:
        if (!command("bg")) return std::string("no prompt after bg");
        break;
      case Kind::cont: ::kill(-group_, SIGCONT); break;
      case Kind::resize: s().resize(st.rows, st.columns); break;
      case Kind::fg: {
        const auto sent = Clock::now();
        s().send("fg\n");
        const bool back = waitFor(
            [&] {
              const char state = processState(runPid_);
              return state != 'T' && state != 't' && isRaw(s().settings()) && drawn();
            },
            20s);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
        if (!back)
          return "not back after fg: state " + std::string(1, processState(runPid_)) +
                 (isRaw(s().settings()) ? ", raw" : ", not raw") + ", screen:\n" + s().screen().text();
        if (took > bound_) return "back " + std::to_string(took.count()) + " ms after fg";
        break;
      }
    }
    const Job before = job_;
    job_ = next;
    if (job_ != Job::foreground && before == Job::foreground) {
      // What the shell wrote is over once it is at its prompt; from now on
      // any byte or change of modes is the run's.
      pumpFor(30ms);
      quietFrom_ = s().output().size();
      quietModes_ = s().settings();
    }
    if (st.kind == Kind::bg || st.kind == Kind::fg) {
      pumpFor(30ms);
      quietFrom_ = s().output().size();
    }
    if (st.kind == Kind::resize) {
      pumpFor(30ms);
      quietFrom_ = s().output().size();  // the shell may redraw its line
    }
    return std::nullopt;
  }

  // Stopped or in the background, the terminal is the shell's.
  std::optional<std::string> quietInBackground() {
    if (job_ == Job::foreground) return std::nullopt;
    if (s().output().size() != quietFrom_)
      return "the run wrote in the background: " + ::testing::PrintToString(s().output().substr(quietFrom_));
    if (!sameSettings(s().settings(), quietModes_)) return std::string("the run changed the modes in the background");
    return std::nullopt;
  }

  std::optional<std::string> finish() {
    const std::size_t shown = prompts();
    if (order_.phase == Phase::keyWait) {
      for (int i = 0; i < 200 && !runGone(); ++i) {
        s().send(" ");
        pumpFor(50ms);
      }
    } else {
      if (order_.phase == Phase::start) {
        s().send("n\r");
        if (auto fault = reach("What do you wish to do? ")) return fault;
        s().send("1\r");
        if (auto fault = reach("Name? ")) return fault;
        answer_ = "Ann";
        s().send(answer_);
      }
      std::string rest = "\r";
      for (std::size_t i = 1; i < exampleAnswers.size(); ++i) rest += exampleAnswers[i] + "\r";
      s().send(rest);
    }
    if (!waitFor([&] { return runGone(); })) return "the run did not end:\n" + s().screen().text();
    group_ = -1;
    if (!waitFor([&] { return prompts() > shown; })) return std::string("no prompt after the run");
    return std::nullopt;
  }

  std::optional<std::string> files() {
    if (order_.phase == Phase::keyWait) {
      if (dir_.read("npcs.txt") != "1\r\n" || dir_.read("npc1.txt") != exampleFile) return std::string("files changed");
      return std::nullopt;
    }
    if (!dir_.exists("npc1.txt")) return std::string("no npc1.txt");
    if (dir_.read("npc1.txt") != characterFile(answer_))
      return "npc1.txt holds " + ::testing::PrintToString(dir_.read("npc1.txt")) + ", the keys said " + answer_;
    if (dir_.read("npcs.txt") != "1\r\n") return std::string("npcs.txt not 1");
    return std::nullopt;
  }

  const Order& order_;
  std::chrono::milliseconds bound_;
  TempDir dir_;
  std::optional<PtySession> session_;
  pid_t runPid_ = -1;
  pid_t group_ = -1;
  Job job_ = Job::foreground;
  std::string answer_;
  std::size_t searchFrom_ = 0;
  std::size_t quietFrom_ = 0;
  termios quietModes_{};
};

std::optional<std::string> runOrder(const Order& order, std::chrono::milliseconds bound) {
  return OrderRun(order, bound).run();
}

// The shortest order, by leaving steps out one at a time, that still fails.
Order shrunk(Order order, std::chrono::milliseconds bound) {
  const auto end = Clock::now() + 120s;
  for (bool smaller = true; smaller && Clock::now() < end;) {
    smaller = false;
    for (std::size_t i = 0; i < order.steps.size() && Clock::now() < end; ++i) {
      Order less = order;
      less.steps.erase(less.steps.begin() + static_cast<std::ptrdiff_t>(i));
      if (runOrder(less, bound)) {
        order = less;
        smaller = true;
        break;
      }
    }
  }
  return order;
}

std::chrono::milliseconds bound() { return std::chrono::milliseconds(fromEnvironment("NPC_JOB_BOUND_MS", 3000)); }

// The orders of the reports: each once, under the shell and wrapper they
// were seen with.
TEST(JobControl, ReportedOrders) {
  const Step stop{Kind::stop, 100}, bg{Kind::bg, 100}, fg{Kind::fg, 100};
  const Order orders[] = {
      // Stopped again at once by fg: a stop in the background.
      {Shell::bash, Wrapper::none, Phase::answer, {stop, bg, stop, fg}},
      {Shell::sh, Wrapper::sh, Phase::answer, {stop, bg, stop, fg}},
      // A two-process job stopped in the key wait and sent to the background.
      {Shell::bash, Wrapper::timeout, Phase::keyWait, {stop, bg, fg}},
      {Shell::bash, Wrapper::sh, Phase::keyWait, {stop, bg, {Kind::fg, 0}}},
      // Stopped from outside, continued from outside, brought back.
      {Shell::bash, Wrapper::none, Phase::answer, {{Kind::key, 0, 'x'}, {Kind::hardStop, 0}, {Kind::cont, 50}, fg}},
  };
  for (const Order& order : orders) {
    const auto fault = runOrder(order, bound());
    EXPECT_FALSE(fault) << describe(order) << "\n" << fault.value_or("");
  }
}

TEST(JobControl, RandomOrders) {
  const unsigned seed = static_cast<unsigned>(fromEnvironment("NPC_JOB_SEED", 28));
  const int count = fromEnvironment("NPC_JOB_COUNT", 0);
  const auto seconds = std::chrono::seconds(fromEnvironment("NPC_JOB_SECONDS", 6));
  std::mt19937 rng(seed);
  const auto end = Clock::now() + seconds;
  int done = 0;
  for (; count > 0 ? done < count : (done == 0 || Clock::now() < end); ++done) {
    const Order order = randomOrder(rng);
    if (const auto fault = runOrder(order, bound())) {
      const Order small = shrunk(order, bound());
      FAIL() << "seed " << seed << ", order " << done << ": " << *fault << "\n  order:  " << describe(order)
             << "\n  shrunk: " << describe(small) << "\n  its fault: " << runOrder(small, bound()).value_or("(passed)");
    }
  }
  std::printf("job orders: %d (seed %u)\n", done, seed);
}

}  // namespace
}  // namespace npc::testing
