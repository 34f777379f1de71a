#include "run/memory_reserve.hpp"

#include <unistd.h>

#include <cstdlib>
#include <new>

#include "base/errors.hpp"

namespace npc {
namespace {

constexpr std::size_t reserveSize = 64 * 1024;

// Reached by the allocation handler, which has no other way in.
void* reserve = nullptr;

// Gives the reserve back once; after that there is nothing left to free.
void onNoMemory() {
  std::free(reserve);
  reserve = nullptr;
  throw std::bad_alloc();
}

}  // namespace

bool reserveMemory() noexcept {
  reserve = std::malloc(reserveSize);
  if (reserve == nullptr) return false;
  // Touch it, so that it is really there when it is needed.
  static_cast<volatile char*>(reserve)[0] = 0;
  std::set_new_handler(onNoMemory);
  return true;
}

void writeOutOfMemoryReport(int fd) noexcept {
  constexpr char digits[] = "0123456789ABCDEF";
  char line[96];
  std::size_t n = 0;
  auto put = [&](std::string_view s) {
    for (char c : s)
      if (n < sizeof line) line[n++] = c;
  };
  auto hex = [&](std::uint16_t v) {
    for (int shift = 12; shift >= 0; shift -= 4) put(std::string_view(&digits[(v >> shift) & 0xF], 1));
  };
  put("\r\n");
  put(errorText(7));
  put(" in module TOVRA    at address ");
  hex(codeSegment);
  put(":");
  hex(CodeLocation::of().offset);
  put("\r\n");
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd, line + done, n - done);
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
}

}  // namespace npc
