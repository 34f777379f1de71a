// File slots: every record file is opened, written, read and closed through
// a numbered slot (1 to 255).
#pragma once

#include <memory>
#include "base/errors.hpp"
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/text_storage.hpp"

namespace npc {

class FileSystem;

enum class FileMode { Input = 1, Output = 2, Append = 8 };

// One field of a record line: a text or a Single.
using Field = std::variant<std::string, float>;

// The slot table of a run, over the run's files and text storage.
class Slots {
 public:
  // folderWaitMs: how long the folder's lock is waited for (see holdFolder).
  Slots(FileSystem& files, TextStorage& texts, int folderWaitMs);
  ~Slots();
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;

  struct Table;  // the slots themselves: records/slot_table.hpp
  Table& table() noexcept { return *table_; }

 private:
  std::unique_ptr<Table> table_;
};

// What Output does to a file that exists already.
enum class Existing {
  replace,  // the file is replaced
  refuse,   // 64 "Bad file name": a new character never replaces an old one
};

void openSlot(Slots& slots, int slot, std::string_view name, FileMode mode, CallSite where = CallSite::current());
void openSlot(Slots& slots, int slot, std::string_view name, FileMode mode, Existing existing,
              CallSite where = CallSite::current());
// Raises as an Output opening with Existing::refuse would, before anything
// is opened: 64 for an existing file of that name, 75 for a name that leads
// out of the folder or to something that is not a file, and the opening's
// error where the folder takes no new file (75, 70 on a read-only one).
void refuseExistingFile(Slots& slots, std::string_view name, CallSite where = CallSite::current());
// The file open for Input on slot, opened again if another run has replaced
// it since (nothing must have been read from it yet).
void refreshSlot(Slots& slots, int slot, CallSite where = CallSite::current());

// The folder's lock, shared by every run on the folder: what runs between
// holdFolder and releaseFolder runs alone. Raises 70 "Permission denied"
// when another run keeps it longer than the table's wait.
void holdFolder(Slots& slots, CallSite where = CallSite::current());
// The folders of files written under the hold are synced once it is given
// back, so that no other run waits on a sync: a failure of theirs raises.
void releaseFolder(Slots& slots, CallSite where = CallSite::current());
void closeSlot(Slots& slots, int slot, CallSite where = CallSite::current());
// Closes every open slot in turn, then gives back any hold of the folder
// still held. A failure gives up the failing file, then raises; calling it
// again closes the rest.
void closeAllSlots(Slots& slots, CallSite where = CallSite::current());
// A text is written as it is, even one that will not read back (see
// readsBack): the format has no escape.
void writeRecordLine(Slots& slots, int slot, std::span<const Field> fields, CallSite where = CallSite::current());
// Whether a text reads back as it is written: no double quote, no byte 26.
// The editor refuses answers that do not.
bool readsBack(std::string_view text);

void beginRead(Slots& slots, int slot, CallSite where = CallSite::current());
void readText(Slots& slots, std::string& target, CallSite where = CallSite::current());
void readNumber(Slots& slots, float& target, CallSite where = CallSite::current());
void endRead(Slots& slots);

// The counter open for Input on slot, nothing read from it yet, advanced by
// one under the folder's hold: its first number read, increased, and the
// file name rewritten with that one line. Returns the new count; the slot
// is closed.
float advanceCounter(Slots& slots, int slot, std::string_view name);

}  // namespace npc
