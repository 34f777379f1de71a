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

 private:
  int fd_;
  std::string buffer_;
};

class FdByteSource final : public ByteSource {
 public:
  explicit FdByteSource(int fd) : fd_(fd) {}
  int get() override;

 private:
  int fd_;
  unsigned char buffer_[4096] = {};
  std::size_t size_ = 0;
  std::size_t next_ = 0;
  bool ended_ = false;
};

std::unique_ptr<ByteSink> standardOutput();
std::unique_ptr<ByteSource> standardInput();

// Writes all of bytes to fd, waiting where a non-blocking fd is full.
// Returns false on a failure (a closed pipe, a vanished terminal).
bool writeAll(int fd, std::string_view bytes) noexcept;

// Throws the end of a run whose output went away: RunEnd{endingSignal} with the
// pending ending signal, or SIGHUP.
[[noreturn]] void lostOutput();

}  // namespace npc
