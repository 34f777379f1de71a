// The slot table's state: the slots and how their bytes reach the files,
// shared by the openings, the hold, the transaction and the reading side.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "ports/file_system.hpp"
#include "records/slots.hpp"

namespace npc {

inline constexpr int lastSlot = 255;
inline constexpr std::size_t slotBufferSize = 512;
// The most old bytes that a write in place keeps for its rollback beyond
// the new content: a larger file is not shrunk in place (7 "Out of memory").
inline constexpr std::uint64_t keptBytesBound = 1 << 20;

// How the bytes of a slot reach their file. Each write lands whole or
// leaves the file as it was (records/record_transaction.cpp).
enum class WriteStrategy {
  none,     // Input
  replace,  // into a temporary file that takes the file's name at closing
  create,   // the same, for a file that must not exist yet
  inPlace,  // kept until closing, then written over the file's start and cut
  append,   // at the end, found when the first bytes go out, under the lock
};

// Where an append began: what its rollback puts back.
struct AppendStart {
  std::uint64_t length = 0;    // of the file before the first byte
  std::uint64_t position = 0;  // of the first byte
  std::string tail;            // the old bytes from position to length: a 1Ah and what followed it
};

struct FileSlot {
  FileMode mode = FileMode::Input;
  std::string name;  // as given to openSlot
  std::string canonical;
  std::string target;  // the host path of the file
  std::string folder;  // the host path of its directory
  FileHandle handle = -1;
  std::array<char, slotBufferSize> buffer{};
  std::size_t count = 0;     // bytes held: not yet written, or read ahead
  std::size_t position = 0;  // reading: the next byte of the buffer
  bool endMark = false;
  WriteStrategy strategy = WriteStrategy::none;
  ErrorNumber failure;        // the error of a refused write, rolled back: closing writes nothing more
  Temporary temporary;        // replace and create
  FileHandle original = -1;   // replace: the file itself, for writing in place where naming fails
  std::string pending;        // in place: the new content, until closing
  std::uint64_t written = 0;  // bytes written so far
  AppendStart start;          // append, once the first bytes go out
  bool holdsFolder = false;   // append: the lock is held from the first write to the last byte
  bool created = false;       // the run made the file: its folder is synced at closing
  FileStatus made;            // append: the file made, while created
};

struct Slots::Table {
  Table(FileSystem& f, TextStorage& t, int waitMs) : files(f), texts(t), lockWaitMs(waitMs) {}
  ~Table();

  FileSystem& files;
  TextStorage& texts;
  int lockWaitMs;  // how long a run waits for another run's hold of the folder
  std::array<std::unique_ptr<FileSlot>, lastSlot + 1> slots;  // by number; 0 is never used
  int source = 0;                                             // the slot being read, 0 between reads
  int folderHolds = 0;                                        // the folder's lock, held while this is above 0
  bool folderLocked = false;                                  // false also where the host has no locks
  std::vector<std::string> foldersToSync;                     // made durable once the last hold is given back
  // Found at a hold where the host has no locks (records/folder_hold.cpp):
  // the run goes on without one to its end.
  bool withoutLocks = false;
  // The last name looked for in a listing, what it found (nothing, or the
  // entry in another case) and its folder as it was before that listing
  // (records/host_names.cpp).
  struct Listed {
    std::string canonical;
    std::string directory;
    FolderVersion before;
    std::optional<std::string> match;
  };
  std::optional<Listed> listed;

  FileSlot* find(int slot) { return slot >= 1 && slot <= lastSlot ? slots[slot].get() : nullptr; }
};

}  // namespace npc
