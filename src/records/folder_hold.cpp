/*
 * Counts nested holds so that the first takes the host's lock and the last release gives it back.
 */
#include "records/folder_hold.hpp"

#include <cerrno>

#include "records/host_errors.hpp"
#include "base/errors.hpp"

namespace npc {

int tryHoldFolder(Slots::Table& table) noexcept {
  if (table.folderHolds++ > 0) return 0;
  const int error = table.files.lock(table.lockWaitMs);
  if (error == 0 || error == ENOLCK) {
    table.folderLocked = error == 0;  // ENOLCK: no locks here, on without
    return 0;
  }
  // Undone, or the next try would return 0 without asking for the lock.
  --table.folderHolds;
  return lockErrorNumber(error);
}

void holdFolder(Slots::Table& table) {
  if (int failure = tryHoldFolder(table); failure != 0) raiseError(failure);
}

void releaseFolder(Slots::Table& table) noexcept {
  // A release without a hold does nothing; going from 2 holds to 1 keeps the lock.
  if (table.folderHolds == 0 || --table.folderHolds > 0) return;
  if (table.folderLocked) table.files.unlock();
  table.folderLocked = false;
}

}  // namespace npc
