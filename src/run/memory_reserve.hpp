// A block of memory kept from the start of the run, given back when an
// allocation fails, so that the failure can still be reported as error 7
// (the exception, the report and the end of the run need a little memory).
#pragma once

#include <string>

namespace npc {

// Takes the reserve and installs the handler of failed allocations. False
// when not even the reserve could be had.
bool reserveMemory() noexcept;

// The fatal report of error 7, made without allocating.
void writeOutOfMemoryReport(int fd) noexcept;

}  // namespace npc
