// Calls of a test's child process answered with an errno by a seccomp
// filter, as a kernel or file system would answer them: refused every
// time, or only at the first try of each call (a race that a second try
// wins), which a supervisor process answers.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace npc::testing {

struct Refusal {
  long call;  // the system call's number
  int error;
  int arg = -1;  // only calls with one of `bits` set in this argument (its low 32 bits)
  std::uint32_t bits = 0;
  bool firstTryOnly = false;  // each such call refused once, then let through when made again
};

// To be run in the child, before its exec: false where the filter (or its
// supervisor) cannot be had here.
std::function<bool()> refusing(const std::vector<Refusal>& refusals);

}  // namespace npc::testing
