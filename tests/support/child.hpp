// Work of a test in a forked child (another user, a resource limit). The
// child ends with _exit on every path, so that it never goes on to run the
// rest of the test program as a second copy of it.
#pragma once

#include <functional>
#include <string>

namespace npc::testing {

struct ChildEnd {
  int status = -1;      // body's value, or 128 + the signal that ended the child
  std::string failure;  // what body threw; empty when it returned
};

// Runs body in a child and waits for it. Body's value is the child's exit
// status; a throw ends the child with status 124 and its message.
ChildEnd inChild(const std::function<int()>& body);

}  // namespace npc::testing
