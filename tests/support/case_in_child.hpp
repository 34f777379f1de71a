// A test case whose work changes what the whole process keeps (a caught
// signal, a pending end of the run): it runs in a child, so that every case
// starts from the state of a process that never had a signal. The child
// reports its own failures, and they fail the case here.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "support/child.hpp"

namespace npc::testing {

inline void caseInChild(const std::function<void()>& body) {
  const ChildEnd end = inChild([&] {
    body();
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(end.status, 0) << end.failure;
}

}  // namespace npc::testing
