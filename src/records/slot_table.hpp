// Inside the slot table: shared by the writing and the reading side.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/file_system.hpp"
#include "records/slots.hpp"

namespace npc {

inline constexpr int lastSlot = 255;
inline constexpr std::size_t slotBufferSize = 512;

struct FileSlot {
  FileMode mode = FileMode::Input;
  std::string canonical;
  FileHandle handle = -1;
  std::array<char, slotBufferSize> buffer{};
  std::size_t count = 0;     // bytes held: not yet written, or read ahead
  std::size_t position = 0;  // reading: the next byte of the buffer
  bool endMark = false;
  bool pendingCut = false;   // Output written in place
  bool cutIsTruncate = false;  // only a plain file can be cut; a device cannot
  // Output into a temporary file that replaces the target at closing.
  bool replacing = false;
  bool spoiled = false;      // a write was refused: closing only removes the temporary file
  std::string temporary;
  std::string target;
};

struct Slots::Table {
  Table(FileSystem& f, TextStorage& t) : files(f), texts(t) {}
  ~Table();

  FileSystem& files;
  TextStorage& texts;
  std::array<std::unique_ptr<FileSlot>, lastSlot + 1> slots;  // by number; 0 is never used
  int source = 0;  // the slot being read, 0 between reads

  FileSlot* find(int slot) { return slot >= 1 && slot <= lastSlot ? slots[slot].get() : nullptr; }
};

// Run-time errors for the host's errno values of each kind of call.
int openErrorNumber(int error, FileMode mode);
int writeErrorNumber(int error);  // writes, flushes, closes, renames
int readErrorNumber(int error);

}  // namespace npc
