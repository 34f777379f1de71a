// Inside the slot table: the slots and how their bytes reach the files,
// shared by the writing and the reading side.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "ports/file_system.hpp"
#include "records/slots.hpp"

namespace npc {

inline constexpr int lastSlot = 255;
inline constexpr std::size_t slotBufferSize = 512;

// How the bytes of a slot reach their file.
enum class WriteStrategy {
  none,     // Input
  replace,  // into a temporary file that takes the file's name at closing
  create,   // the same, for a file that must not exist yet
  inPlace,  // into the file from its start, cut to the new length at closing
  append,   // at the end, found when the first bytes go out, under the lock
};

struct FileSlot {
  FileMode mode = FileMode::Input;
  std::string name;       // as given to openSlot
  std::string canonical;
  std::string target;     // the host path of the file
  std::string folder;     // the host path of its directory
  FileHandle handle = -1;
  std::array<char, slotBufferSize> buffer{};
  std::size_t count = 0;     // bytes held: not yet written, or read ahead
  std::size_t position = 0;  // reading: the next byte of the buffer
  bool endMark = false;
  WriteStrategy strategy = WriteStrategy::none;
  bool spoiled = false;      // a write was refused: closing only drops the temporary file
  Temporary temporary;       // replace and create
  FileHandle original = -1;  // replace: the file itself, for writing in place where naming fails
  std::uint64_t written = 0;  // bytes written so far
  bool holdsFolder = false;   // append: the lock is held from the first write to the closing
  bool created = false;       // the opening made the file: its folder is synced at closing
};

struct Slots::Table {
  Table(FileSystem& f, TextStorage& t) : files(f), texts(t) {}
  ~Table();

  FileSystem& files;
  TextStorage& texts;
  std::array<std::unique_ptr<FileSlot>, lastSlot + 1> slots;  // by number; 0 is never used
  int source = 0;  // the slot being read, 0 between reads
  int folderHolds = 0;   // the folder's lock, held while this is above 0
  bool folderLocked = false;  // false also where the host has no locks

  FileSlot* find(int slot) { return slot >= 1 && slot <= lastSlot ? slots[slot].get() : nullptr; }
};

// Takes the folder's lock (or one more hold of it); raises 70 when another
// run keeps it too long.
void holdFolder(Slots::Table& table);
int tryHoldFolder(Slots::Table& table) noexcept;  // the error number, 0 when held
void releaseFolder(Slots::Table& table) noexcept;

// Puts bytes of a record line into the slot's buffer, writing it out when
// it is full.
void putBytes(Slots::Table& table, int number, FileSlot& slot, std::string_view bytes);

}  // namespace npc
