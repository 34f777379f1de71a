/*
 * Keeps a count of nested holds in the table, so that the host's lock is taken by the first and
 * given back by the last. Folder syncs asked for under a hold wait in the same table;
 * releaseFolder does not run them, so syncWaitingFolders has to be called after it.
 */
#include "records/folder_hold.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "records/host_errors.hpp"
#include "base/errors.hpp"

namespace npc {

// The run's one choice of how runs are kept apart: the folder's lock, or,
// where the host has none (ENOLCK), nothing for the rest of the run.
ErrorNumber tryHoldFolder(Slots::Table& table) noexcept {
  // The count goes up before either test, so a hold taken without a lock still needs its release.
  if (table.folderHolds++ > 0 || table.withoutLocks) return {};
  const int error = table.files.lock(table.lockWaitMs);
  if (error == 0 || error == ENOLCK) {
    table.folderLocked = error == 0;
    table.withoutLocks = error == ENOLCK;
    return {};
  }
  // A refused hold is not counted and must not be released.
  --table.folderHolds;
  return lockErrorNumber(error);
}

void holdFolder(Slots::Table& table) {
  if (ErrorNumber failure = tryHoldFolder(table)) raiseError(failure);
}

void releaseFolder(Slots::Table& table) noexcept {
  if (table.folderHolds == 0 || --table.folderHolds > 0) return;
  if (table.folderLocked) table.files.unlock();
  table.folderLocked = false;
}

ErrorNumber syncFolder(Slots::Table& table, const std::string& folder) {
  if (table.folderHolds > 0) {
    auto& waiting = table.foldersToSync;
    if (std::find(waiting.begin(), waiting.end(), folder) == waiting.end()) waiting.push_back(folder);
    return {};
  }
  const int error = table.files.syncDirectory(folder);
  return error == 0 ? ErrorNumber{} : writeErrorNumber(error);
}

ErrorNumber syncWaitingFolders(Slots::Table& table) {
  if (table.folderHolds > 0) return {};
  ErrorNumber failure;
  // The queue is emptied first: a folder whose sync fails is not queued again, and the rest are
  // still synced.
  for (const std::string& folder : std::exchange(table.foldersToSync, {}))
    if (int error = table.files.syncDirectory(folder); error != 0 && !failure) failure = writeErrorNumber(error);
  return failure;
}

}  // namespace npc
