// One run of the program, from its preparation to its exit status, on a
// host that supplies the files, the environment and the console.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "ports/host.hpp"

namespace npc {

// Exit statuses. A fatal error is never reported as success.
inline constexpr int exitNormal = 0;
inline constexpr int exitFatal = 1;
inline constexpr int exitUserBreak = 130;

// The preparation's one possible output: the value of an entry NO87=, after
// its leading blanks, followed by CR LF, if it is not empty.
std::string prepareRun(const std::vector<std::string>& environment);

int runProgram(Host& host);

}  // namespace npc
