// The memory reserve: given back at the first failed allocation, and only
// once, however often the memory runs out after it; and the report of
// error 7, which is written without any memory.
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <new>
#include <regex>
#include <string>

#include "run/memory_reserve.hpp"

namespace npc::testing {
namespace {

TEST(MemoryReserve, GivenBackOnceWhenTheMemoryRunsOut) {
  ASSERT_TRUE(reserveMemory());
  std::new_handler onNoMemory = std::get_new_handler();
  ASSERT_NE(onNoMemory, nullptr);
#ifndef __SANITIZE_ADDRESS__
  // The sanitizer's heap is not the one mallinfo2 describes.
  const auto held = static_cast<long long>(mallinfo2().uordblks);
  EXPECT_THROW(onNoMemory(), std::bad_alloc);
  EXPECT_GE(held - static_cast<long long>(mallinfo2().uordblks), 32 * 1024) << "the reserve was not given back";
#else
  EXPECT_THROW(onNoMemory(), std::bad_alloc);
#endif
  // A double free aborts the test program (the heap's own check, or the
  // sanitizer's).
  for (int shortage = 0; shortage < 2; ++shortage) EXPECT_THROW(onNoMemory(), std::bad_alloc);
  std::set_new_handler(nullptr);
}

TEST(MemoryReserve, ReportIsTheWholeFatalReport) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  writeOutOfMemoryReport(ends[1]);
  ::close(ends[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(ends[0]);
  EXPECT_TRUE(
      std::regex_match(out, std::regex("\r\nOut of memory in module TOVRA    at address [0-9A-F]{4}:[0-9A-F]{4}\r\n")))
      << out;
}

}  // namespace
}  // namespace npc::testing
