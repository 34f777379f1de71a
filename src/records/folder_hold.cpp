#include "records/folder_hold.hpp"

#include <cerrno>

#include "records/host_errors.hpp"
#include "base/errors.hpp"

namespace npc {

// The run's one choice of how runs are kept apart: the folder's lock, or,
// where the host has none (ENOLCK), nothing for the rest of the run.
int tryHoldFolder(Slots::Table& table) noexcept {
  if (table.folderHolds++ > 0 || table.withoutLocks) return 0;
  const int error = table.files.lock(table.lockWaitMs);
  if (error == 0 || error == ENOLCK) {
    table.folderLocked = error == 0;
    table.withoutLocks = error == ENOLCK;
    return 0;
  }
  --table.folderHolds;
  return lockErrorNumber(error);
}

void holdFolder(Slots::Table& table) {
  if (int failure = tryHoldFolder(table); failure != 0) raiseError(failure);
}

void releaseFolder(Slots::Table& table) noexcept {
  if (table.folderHolds == 0 || --table.folderHolds > 0) return;
  if (table.folderLocked) table.files.unlock();
  table.folderLocked = false;
}

}  // namespace npc
