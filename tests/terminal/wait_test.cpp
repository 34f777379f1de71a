// The one wait of the program, and the ending signal's hold on every
// blocking call: a signal is never lost between a look at the flags and the
// block that follows it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "platform/signals.hpp"
#include "platform/std_streams.hpp"
#include "base/errors.hpp"
#include "support/case_in_child.hpp"

namespace npc::testing {
namespace {

using namespace std::chrono_literals;

struct Pipe {
  Pipe() {
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  int fds[2] = {-1, -1};
};

// Sends sig to the process after a moment, from a thread that takes no
// signal itself: the waiting thread gets it.
std::thread sendLater(int sig) {
  return std::thread([sig] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::this_thread::sleep_for(50ms);
    ::kill(::getpid(), sig);
  });
}

// Each case runs in a child with no flag set, no timer and nothing masked.
class Wait : public ::testing::Test {};

// The signal comes after the program has looked at the flags and before it
// blocks: masked there, it is pending, and the wait itself takes it.
TEST_F(Wait, SignalBetweenTheLookAndTheBlockEndsTheWait) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    caseInChild([sig] {
      installSignalHandlers();
      Pipe p;
      sigset_t ending;
      sigemptyset(&ending);
      sigaddset(&ending, sig);
      sigprocmask(SIG_BLOCK, &ending, nullptr);
      ASSERT_EQ(pendingEndSignal(), 0);
      ::raise(sig);
      ASSERT_EQ(pendingEndSignal(), 0);  // not handled yet
      EXPECT_EQ(waitFor(p.fds[0], POLLIN, -1), Wake::signal) << sig;
      EXPECT_EQ(pendingEndSignal(), sig);
    });
  }
}

TEST_F(Wait, SignalDuringTheBlockEndsTheWait) {
  caseInChild([] {
    installSignalHandlers();
    Pipe p;
    std::thread sender = sendLater(SIGTERM);
    EXPECT_EQ(waitFor(p.fds[0], POLLIN, -1), Wake::signal);
    sender.join();
    EXPECT_EQ(pendingEndSignal(), SIGTERM);
  });
}

// A break ends only a wait that looks out for it, and it is kept.
TEST_F(Wait, BreakIsKeptForTheWaitThatWatchesIt) {
  caseInChild([] {
    installSignalHandlers();
    Pipe p;
    ::raise(SIGINT);
    EXPECT_EQ(waitFor(p.fds[0], POLLIN, 30), Wake::timeout);
    EXPECT_EQ(waitFor(p.fds[0], POLLIN, -1, watchUserBreak), Wake::signal);
    EXPECT_TRUE(takeUserBreak());
    EXPECT_FALSE(takeUserBreak());
  });
}

TEST_F(Wait, ReadyAndTimeout) {
  caseInChild([] {
    installSignalHandlers();
    Pipe p;
    EXPECT_EQ(waitFor(p.fds[0], POLLIN, 10), Wake::timeout);
    ASSERT_EQ(::write(p.fds[1], "x", 1), 1);
    EXPECT_EQ(waitFor(p.fds[0], POLLIN, -1), Wake::ready);
    EXPECT_EQ(waitFor(-1, 0, 10), Wake::timeout);
  });
}

// After an ending signal a call that blocks without looking at any flag (a
// read, a write to a full pipe) is still interrupted, again and again.
TEST_F(Wait, EndingSignalInterruptsEveryLaterBlockingCall) {
  caseInChild([] {
    installSignalHandlers();
    ::raise(SIGTERM);
    ASSERT_EQ(pendingEndSignal(), SIGTERM);
    Pipe p;
    for (int i = 0; i < 3; ++i) {
      char c;
      errno = 0;
      EXPECT_EQ(::read(p.fds[0], &c, 1), -1);
      EXPECT_EQ(errno, EINTR);
    }
  });
}

TEST_F(Wait, WriteToAPipeNobodyReadsGivesUpOnAnEndingSignal) {
  caseInChild([] {
    installSignalHandlers();
    Pipe p;
    std::thread sender = sendLater(SIGHUP);
    const std::string lots(1 << 20, 'x');  // far more than the pipe holds
    EXPECT_FALSE(writeAll(p.fds[1], lots));
    sender.join();
    try {
      lostOutput();
      ADD_FAILURE() << "no end";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.cause, EndCause::endingSignal);
      EXPECT_EQ(end.signal, SIGHUP);
    }
  });
}

TEST_F(Wait, RedirectedInputEndsOnAnEndingSignal) {
  caseInChild([] {
    installSignalHandlers();
    Pipe p;
    FdByteSource in(p.fds[0]);
    std::thread sender = sendLater(SIGQUIT);
    try {
      in.get();
      ADD_FAILURE() << "no end";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.signal, SIGQUIT);
    }
    sender.join();
  });
}

}  // namespace
}  // namespace npc::testing
