// A terminal's output that counts what goes through it on the way to the
// terminal: the bytes, and the updates, each one write() of the terminal's.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/terminal.hpp"

namespace npc::testing {

class CountedOutput final : public TerminalOutput {
 public:
  explicit CountedOutput(int fd) : to_(fd) {}
  bool write(std::string_view bytes) noexcept override {
    ++writes;
    this->bytes += bytes.size();
    return to_.write(bytes);
  }

  std::size_t bytes = 0;
  std::size_t writes = 0;

 private:
  FdTerminalOutput to_;
};

}  // namespace npc::testing
