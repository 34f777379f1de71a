// Standard input and output as byte streams, for the sides that are not the
// console.
#pragma once

#include <memory>
#include <string>

#include "ports/streams.hpp"

namespace npc {

// Collects bytes and writes them in large pieces.
class FdByteSink final : public ByteSink {
 public:
  explicit FdByteSink(int fd) : fd_(fd) {}
  ~FdByteSink() override;
  FdByteSink(const FdByteSink&) = delete;
  FdByteSink& operator=(const FdByteSink&) = delete;

  void write(std::string_view bytes) override;
  void flush() override;
  void flushNow();
  void flushHeld() override { flushNow(); }

  // Where the input is a stream too, what is written needs to go out only
  // before more input is read, or at the end: the source flushes it then,
  // and a flush asked for in between costs no write.
  void holdUntilWait() { held_ = true; }

 private:
  int fd_;
  std::string buffer_;
  bool held_ = false;
};

class FdByteSource final : public ByteSource {
 public:
  explicit FdByteSource(int fd) : fd_(fd) {}
  int get() override;

  // Flushed before every read from the system.
  void flushBeforeWaiting(FdByteSink& sink) { waitingFlush_ = &sink; }

 private:
  int fd_;
  FdByteSink* waitingFlush_ = nullptr;
  unsigned char buffer_[4096] = {};
  std::size_t size_ = 0;
  std::size_t next_ = 0;
  bool ended_ = false;
};

std::unique_ptr<FdByteSink> standardOutput();
std::unique_ptr<FdByteSource> standardInput();

// Puts /dev/null on each of descriptors 0 to 2 that is closed, so that no
// file the run opens later lands there and takes the dialogue. Opened for
// reading only: a write there still fails as on a closed descriptor (output
// gone), a read finds the end. False where /dev/null cannot be opened; to be
// called before anything else is opened.
bool fillClosedStandardDescriptors() noexcept;

// Writes all of bytes to fd, waiting where a non-blocking fd is full.
// Returns false on a failure (a closed pipe, a vanished terminal).
bool writeAll(int fd, std::string_view bytes) noexcept;

// Throws the end of a run whose output went away: RunEnd{endingSignal} with the
// pending ending signal, or SIGHUP.
[[noreturn]] void lostOutput();

}  // namespace npc
