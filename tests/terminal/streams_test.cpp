#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <thread>

#include "platform/signals.hpp"
#include "platform/std_streams.hpp"
#include "base/errors.hpp"
#include "terminal/pty_harness.hpp"

namespace npc::testing {
namespace {

struct Pipe {
  Pipe() {
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (fds[0] >= 0) ::close(fds[0]);
    fds[0] = -1;
  }
  void closeWrite() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  bool readable() const {
    pollfd p{fds[0], POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }
  std::string readAll() {
    std::string all;
    char buffer[65536];
    while (readable()) {
      ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
  }
  int fds[2] = {-1, -1};
};

// With both streams piped, output is held until more input is read (or it
// is flushed at the end): what was asked is out before its answer is waited
// for, and answers already read cost no write.
TEST(ByteSink, HeldOutputGoesOutBeforeMoreInputIsRead) {
  Pipe input, output;
  FdByteSink sink(output.fds[1]);
  FdByteSource source(input.fds[0]);
  sink.holdUntilWait();
  source.flushBeforeWaiting(sink);
  ASSERT_EQ(::write(input.fds[1], "ab", 2), 2);
  sink.write("Name? ");
  sink.flush();
  EXPECT_FALSE(output.readable()) << "written before any read";
  EXPECT_EQ(source.get(), 'a');
  EXPECT_EQ(output.readAll(), "Name? ");
  sink.write("Hello? ");
  sink.flush();
  EXPECT_EQ(source.get(), 'b');  // already read: still held
  EXPECT_FALSE(output.readable());
  input.closeWrite();
  EXPECT_EQ(source.get(), ByteSource::end);
  EXPECT_EQ(output.readAll(), "Hello? ");
  sink.write("more");
  sink.flushNow();
  EXPECT_EQ(output.readAll(), "more");
}

TEST(ByteSource, BytesThenTheEnd) {
  Pipe p;
  ASSERT_EQ(::write(p.fds[1], "a\r\n\xff", 4), 4);
  p.closeWrite();
  FdByteSource in(p.fds[0]);
  EXPECT_EQ(in.get(), 'a');
  EXPECT_EQ(in.get(), '\r');
  EXPECT_EQ(in.get(), '\n');
  EXPECT_EQ(in.get(), 0xFF);
  EXPECT_EQ(in.get(), ByteSource::end);
  EXPECT_EQ(in.get(), ByteSource::end);
}

// Input left nonblocking (a parent's O_NONBLOCK on a shared pipe) is waited
// for asleep, not read over and over.
TEST(ByteSource, NonblockingInputIsWaitedForAsleep) {
  Pipe p;
  ASSERT_EQ(::fcntl(p.fds[0], F_SETFL, O_NONBLOCK), 0);
  FdByteSource in(p.fds[0]);
  std::promise<pid_t> started;
  auto reader = std::async(std::launch::async, [&] {
    started.set_value(::gettid());
    return in.get();
  });
  const pid_t tid = started.get_future().get();
  bool asleep = false;
  for (int i = 0; i < 400 && !asleep; ++i) {
    asleep = processState(tid) == 'S';
    if (!asleep) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(asleep);
  ASSERT_EQ(::write(p.fds[1], "z", 1), 1);
  EXPECT_EQ(reader.get(), 'z');
}

TEST(ByteSink, CollectsUntilFlush) {
  Pipe p;
  FdByteSink out(p.fds[1]);
  out.write("Name? ");
  out.write("Ann\r\n");
  EXPECT_FALSE(p.readable());
  out.flush();
  EXPECT_EQ(p.readAll(), "Name? Ann\r\n");
  const std::string big(40000, 'x');
  out.write(big);  // a large piece goes out without waiting for flush
  EXPECT_EQ(p.readAll(), big);
}

TEST(ByteSink, LostOutputEndsTheRun) {
  EXPECT_EXIT(
      {
        installSignalHandlers();  // SIGPIPE ignored
        Pipe p;
        p.closeRead();
        FdByteSink out(p.fds[1]);
        out.write("x");
        try {
          out.flush();
        } catch (const RunEnd& end) {
          ::_exit(end.cause == EndCause::endingSignal && end.signal == SIGHUP ? 0 : 2);
        }
        ::_exit(1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A write the pipe takes only part of, because the pipe is full and does
// not block, or because a signal came while it waited: the rest follows,
// nothing lost and nothing twice.
TEST(ByteSink, PartWrittenThenTheRest) {
  for (const bool nonBlocking : {true, false}) {
    SCOPED_TRACE(nonBlocking ? "a pipe that does not block" : "a signal during the write");
    Pipe p;
    ::fcntl(p.fds[1], F_SETPIPE_SZ, 4096);
    if (nonBlocking) ::fcntl(p.fds[1], F_SETFL, ::fcntl(p.fds[1], F_GETFL) | O_NONBLOCK);
    struct sigaction sa {
    }, old{};
    sa.sa_handler = [](int) {};  // no SA_RESTART: the write returns what it wrote
    ::sigaction(SIGUSR1, &sa, &old);
    std::string bytes(300000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    const pthread_t writer = ::pthread_self();
    std::string got;
    std::thread reader([&] {
      char buffer[1000];
      for (;;) {  // to the end, so that bytes written twice would show
        if (!nonBlocking && got.size() < bytes.size()) ::pthread_kill(writer, SIGUSR1);
        const ssize_t n = ::read(p.fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
      }
    });
    // 300,000 bytes cannot pass a 4,096-byte pipe in one write that a
    // signal or a full pipe does not cut short.
    const bool written = writeAll(p.fds[1], bytes);
    p.closeWrite();
    reader.join();
    ::sigaction(SIGUSR1, &old, nullptr);
    EXPECT_TRUE(written);
    EXPECT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes);
  }
}

TEST(ByteSource, SignalsWhileReading) {
  EXPECT_EXIT(
      {
        installSignalHandlers();
        Pipe p;
        FdByteSource in(p.fds[0]);
        ::raise(SIGINT);
        bool ok = in.get() == ByteSource::userBreak;
        ok = ok && ::write(p.fds[1], "b", 1) == 1 && in.get() == 'b';
        // A blocking read wakes up for an ending signal.
        struct sigaction sa {};
        sa.sa_handler = [](int) { ::raise(SIGHUP); };
        ::sigaction(SIGALRM, &sa, nullptr);
        ::alarm(1);
        try {
          in.get();
        } catch (const RunEnd& end) {
          ::_exit(ok && end.cause == EndCause::endingSignal && end.signal == SIGHUP ? 0 : 2);
        }
        ::_exit(1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace npc::testing
