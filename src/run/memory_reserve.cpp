#include "run/memory_reserve.hpp"

#include <unistd.h>

#include <cstdlib>
#include <new>

#include "base/errors.hpp"
#include "run/fatal_report.hpp"

namespace npc {
namespace {

constexpr std::size_t reserveSize = std::size_t{64} * 1024;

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
  char line[96];
  std::size_t n = 0;
  putFatalReport(errorText(errors::outOfMemory), CodeLocation::of(), [&](std::string_view piece) {
    for (char c : piece)
      if (n < sizeof line) line[n++] = c;
  });
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd, line + done, n - done);
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
}

}  // namespace npc
