// The folder's lock as the slot table holds it: holds nest, and the lock
// is given back when the last one ends.
#pragma once

#include "records/file_slots.hpp"

namespace npc {

// The run-time error, 0 when held: 70 when another run keeps the lock too
// long. Where the host has no locks the hold is taken without one.
int tryHoldFolder(Slots::Table& table) noexcept;
void holdFolder(Slots::Table& table);  // raises what tryHoldFolder gives
void releaseFolder(Slots::Table& table) noexcept;

// Makes a folder's new entries durable: at once where no hold is held,
// else once the last one is given back (syncWaitingFolders). The run-time
// error, 0 when done or waiting.
int syncFolder(Slots::Table& table, const std::string& folder);
// The folders that waited for the hold's end, synced; 0 while it is held.
int syncWaitingFolders(Slots::Table& table);

// One hold for the life of a scope, or none where it could not be taken.
class FolderHold {
 public:
  explicit FolderHold(Slots::Table& table) noexcept : table_(table), failure_(tryHoldFolder(table)) {}
  ~FolderHold() { release(); }
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;

  int failure() const noexcept { return failure_; }
  void release() noexcept {
    if (failure_ == 0 && !released_) releaseFolder(table_);
    released_ = true;
  }

 private:
  Slots::Table& table_;
  int failure_;
  bool released_ = false;
};

}  // namespace npc
