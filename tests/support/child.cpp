/*
 * Runs a function in a forked child and brings back how it ended, with the message of a throw sent
 * through a pipe. The parent reads the pipe to its end before it waits for the child, so a message
 * larger than the pipe's buffer cannot leave the two waiting for each other.
 */
#include "support/child.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace npc::testing {

ChildEnd inChild(const std::function<int()>& body) {
  int report[2];
  if (::pipe(report) != 0) throw std::runtime_error("pipe failed");
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    throw std::runtime_error("fork failed");
  }
  if (child == 0) {
    ::close(report[0]);
    // Stays in force only when body throws, since the assignment below is then never reached.
    int status = 124;
    std::string failure;
    try {
      status = body();
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "an exception that is no std::exception";
    }
    for (std::size_t done = 0; done < failure.size();) {
      const ssize_t n = ::write(report[1], failure.data() + done, failure.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    std::fflush(nullptr);
    ::_exit(status);
  }
  ::close(report[1]);
  ChildEnd end;
  char buffer[512];
  for (;;) {
    // End of file comes once no write end is open, which is why the parent closed its own first.
    const ssize_t n = ::read(report[0], buffer, sizeof buffer);
    if (n > 0) {
      end.failure.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(report[0]);
  int wstatus = 0;
  for (;;) {
    if (::waitpid(child, &wstatus, 0) == child) break;
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  end.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return end;
}

}  // namespace npc::testing
