// The memory reserve: given back at the first failed allocation, and only
// once, however often the memory runs out after it.
#include <gtest/gtest.h>

#include <new>

#include "run/memory_reserve.hpp"

namespace npc::testing {
namespace {

TEST(MemoryReserve, RunningOutAgainFreesNothingTwice) {
  ASSERT_TRUE(reserveMemory());
  std::new_handler onNoMemory = std::get_new_handler();
  ASSERT_NE(onNoMemory, nullptr);
  // A double free aborts the test program (the heap's own check, or the
  // sanitizer's).
  for (int shortage = 0; shortage < 3; ++shortage) EXPECT_THROW(onNoMemory(), std::bad_alloc);
  std::set_new_handler(nullptr);
}

}  // namespace
}  // namespace npc::testing
