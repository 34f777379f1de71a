/*
 * Starts a program in a forked child with its streams redirected, and turns its end into a
 * RunResult. Two paths lead there: spawn() feeds a file and collects files once the child has
 * ended, under a time limit, while runPiped() keeps pipes open so that a test can act in the
 * middle of a run. In both, the child moves to its directory and a new session before exec, and a
 * setup step that fails shows as a status from 125 to 127.
 */
#include "support/binary_run.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace npc::testing {

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spill(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

// An empty NPC_BINARY counts as unset.
std::string editorBinary() {
  const char* binary = std::getenv("NPC_BINARY");
  if (!binary || !*binary) return NPC_BUILT_BINARY;
  return std::filesystem::absolute(binary).string();
}

namespace {

// Without catchErrors the child writes to the test's own standard error, and result.err stays
// empty.
RunResult spawn(const std::string& binary, const std::string& dir, const std::vector<std::string>& arguments,
                std::string_view input, const std::vector<std::string>& environment, bool catchErrors,
                const std::string& outputTo = "") {
  TempDir streams;
  const bool outputCaught = outputTo.empty();
  const std::string inPath = streams.path() + "/in", outPath = outputCaught ? streams.path() + "/out" : outputTo,
                    errPath = streams.path() + "/err";
  spill(inPath, input);

  // The child gets these entries and PATH only; nothing of the test's own environment is
  // inherited. The pointers in envp and argv point into env, binary and arguments, so those
  // strings must not change before execve.
  std::vector<std::string> env = environment;
  env.push_back("PATH=/usr/bin:/bin");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = open(inPath.c_str(), O_RDONLY);
    // A named outputTo is opened without O_CREAT, so a missing file ends the child with 126. The
    // open comes before chdir, so a relative name is resolved in the caller's directory.
    int out =
        outputCaught ? open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600) : open(outPath.c_str(), O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || chdir(dir.c_str()) != 0) _exit(126);
    if (catchErrors) {
      int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err < 0 || dup2(err, 2) < 0) _exit(126);
    }
    // No controlling terminal: the run must not reach for one.
    setsid();
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // A run that hangs is ended, so that the test fails instead of waiting.
  int wstatus = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    // WNOHANG returns 0 while the child still runs, which keeps the loop free to check the
    // deadline.
    const pid_t done = waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait ends, and the run reports 128 + 9 = 137.
      waitpid(pid, &wstatus, 0);
      break;
    }
    usleep(1000);
  }
  RunResult result;
  // Read only after the child has ended, when its output is complete.
  if (outputCaught) result.out = slurp(outPath);
  if (catchErrors) result.err = slurp(errPath);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

}  // namespace

RunResult runBinary(const std::string& binary, const std::string& dir, std::string_view input,
                    const std::vector<std::string>& environment) {
  return spawn(binary, dir, {}, input, environment, false);
}

RunResult runBinaryWithArguments(const std::string& binary, const std::string& dir,
                                 const std::vector<std::string>& arguments, std::string_view input,
                                 const std::string& outputTo) {
  return spawn(binary, dir, arguments, input, {}, true, outputTo);
}

// Unlike spawn(), the child keeps the test's environment and the wait has no time limit. The whole
// input is written before any output is read, so the child must be able to take it without first
// filling the output pipe.
RunResult runPiped(const std::string& dir, const std::string& input, const std::function<bool()>& prepare,
                   const Meanwhile& meanwhile) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
  const std::string binary = editorBinary();
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::setsid();
    // Runs after fork, so a limit set here binds the child alone and carries over exec.
    if (prepare && !prepare()) ::_exit(125);
    ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  RunResult r;
  // A run that has ended takes no more input (EPIPE where SIGPIPE is
  // ignored): its status says why.
  auto feed = [&](const std::string& bytes) {
    if (!bytes.empty() && ::write(in[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) &&
        errno != EPIPE)
      throw std::runtime_error("input not written");
  };
  // Blocks until output arrives, and returns false at its end. That end comes only because the
  // parent has closed its own copy of out[1]; with it open, read would wait on after the child had
  // gone.
  auto take = [&] {
    char buffer[4096];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n > 0) r.out.append(buffer, static_cast<std::size_t>(n));
    return n > 0;
  };
  feed(input);
  if (meanwhile.act) {
    // Searches everything gathered so far, so a text split between two reads is still found. An
    // empty shown matches at once, and a run that ends early leaves the loop through take().
    while (r.out.find(meanwhile.shown) == std::string::npos && take()) {
    }
    feed(meanwhile.first);
    meanwhile.act(child);
    feed(meanwhile.rest);
  }
  ::close(in[1]);
  // The input is closed by now, so a child still reading sees its end. Draining before waitpid
  // matters: a child blocked on a full pipe would never exit.
  while (take()) {
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace npc::testing
