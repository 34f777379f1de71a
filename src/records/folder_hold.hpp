// The folder's lock as the slot table holds it: holds nest, and the lock
// is given back when the last one ends.
#pragma once

#include "records/slot_table.hpp"

namespace npc {

// Returns no error once the folder is held, or Permission denied where
// another run keeps it longer than the wait. Where the host has no locks
// the hold is taken without one.
ErrorNumber tryHoldFolder(Slots::Table& table) noexcept;
void holdFolder(Slots::Table& table);  // raises what tryHoldFolder gives
void releaseFolder(Slots::Table& table) noexcept;

// Makes a folder's new entries durable: at once where no hold is held,
// else once the last one is given back (syncWaitingFolders). Returns no
// error when done or waiting, or the run-time error.
ErrorNumber syncFolder(Slots::Table& table, const std::string& folder);
// Syncs the folders that waited for the hold's end; nothing while it is
// still held. Returns the first failure's run-time error, if any.
ErrorNumber syncWaitingFolders(Slots::Table& table);

// One hold for the life of a scope, or none where it could not be taken.
class FolderHold {
 public:
  explicit FolderHold(Slots::Table& table) noexcept : table_(table), failure_(tryHoldFolder(table)) {}
  ~FolderHold() { release(); }
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;

  ErrorNumber failure() const noexcept { return failure_; }
  void release() noexcept {
    if (!failure_ && !released_) releaseFolder(table_);
    released_ = true;
  }

 private:
  Slots::Table& table_;
  ErrorNumber failure_;
  bool released_ = false;
};

}  // namespace npc
