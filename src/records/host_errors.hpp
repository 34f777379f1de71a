// The host's errno values as the run-time errors of each kind of call.
#pragma once

#include "base/errors.hpp"
#include "records/slots.hpp"

namespace npc {

ErrorNumber openErrorNumber(int error, FileMode mode);
ErrorNumber writeErrorNumber(int error);  // writes, syncs, closes, namings
ErrorNumber readErrorNumber(int error);
ErrorNumber temporaryErrorNumber(int error);  // making a temporary file
ErrorNumber lockErrorNumber(int error);       // the folder's lock

bool isFull(int error);
// When a temporary file or its naming is refused (a folder that takes no
// new entries, a file mounted on its own, an owner that cannot be kept), a
// file that exists is written in place instead.
bool writesInPlaceInstead(int error);

}  // namespace npc
