#include "records/file_slots.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "records/folder_hold.hpp"
#include "records/host_errors.hpp"
#include "records/host_names.hpp"
#include "records/name_check.hpp"
#include "records/owned_handle.hpp"
#include "records/record_transaction.hpp"
#include "base/errors.hpp"
#include "base/scope_end.hpp"

namespace npc {

namespace {

// For a name whose file must not exist yet: no error where it names
// nothing (a dangling link inside the folder names nothing), Bad file name
// where it names a file, the opening's error where it names something that
// is no file or leads out of the folder.
ErrorNumber existingFileError(FileSystem& files, const HostName& host) {
  if (!host.exists) return {};
  auto there = files.open(host.path, OpenMode::read);
  if (there.ok()) {
    closeQuietly(files, there.value);
    return errors::badFileName;
  }
  return there.error == ENOENT ? ErrorNumber{} : openErrorNumber(there.error, FileMode::Output);
}

// The one metadata step of a replacement: the new file takes the old one's
// owner and group, access list, attributes and mode, each set only where it
// differs from what the new file already has, so that a file system that
// cannot set them still takes a replacement that needs none. False where
// one that differs cannot be set: the file is then written in place.
bool takeMetadata(FileSystem& files, FileHandle old, const FileStatus& was, FileHandle made) {
  auto now = files.status(made);
  if (!now.ok()) return false;
  // Owner and group first: a change of owner clears the set-id bits that
  // the mode then gives back.
  if ((now.value.owner != was.owner || now.value.group != was.group) &&
      files.changeOwner(made, was.owner, was.group) != 0)
    return false;
  // The access list before the mode, which then sets its mask as the old
  // file had it.
  if (files.copyAttributes(old, made) != 0) return false;
  now = files.status(made);
  return now.ok() && (now.value.mode == was.mode || files.changeMode(made, was.mode) == 0);
}

FileHandle openExisting(FileSystem& files, const std::string& path, OpenMode how, FileMode mode) {
  auto opened = files.open(path, how);
  if (!opened.ok()) raiseError(openErrorNumber(opened.error, mode));
  return opened.value;
}

void openInput(FileSystem& files, const HostName& host, FileSlot& slot) {
  if (!host.exists) raiseError(errors::fileNotFound);
  slot.handle = openExisting(files, host.path, OpenMode::read, FileMode::Input);
}

// An existing file's replacement: a temporary file that takes the old
// one's metadata and replaces it at closing. A link (symbolic or hard) is
// written in place, so it keeps being what it is, and so is a file whose
// folder refuses the temporary file or whose owner, mode, access list or
// attributes differ and could not be set on it.
void openReplacement(FileSystem& files, const HostName& host, FileSlot& slot, OwnedHandle old) {
  // With read access where the file allows it, so that the write can keep
  // the old bytes it covers.
  auto inPlace = [&] {
    slot.strategy = WriteStrategy::inPlace;
    auto both = files.open(host.path, OpenMode::readWrite);
    slot.handle = both.ok() ? both.value : old.release();
  };
  auto st = files.status(old.get());
  auto link = host.entry ? Result<FileStatus>{*host.entry, 0} : files.status(host.path, false);
  if (!st.ok() || !link.ok()) raiseError(openErrorNumber(st.ok() ? link.error : st.error, FileMode::Output));
  if (st.value.links > 1 || link.value.kind == FileKind::symlink) return inPlace();

  auto temporary = files.createTemporary(host.directory);
  if (!temporary.ok()) {
    if (writesInPlaceInstead(temporary.error)) return inPlace();
    raiseError(temporaryErrorNumber(temporary.error));
  }
  if (!takeMetadata(files, old.get(), st.value, temporary.value.handle)) {
    closeQuietly(files, temporary.value.handle);
    files.discard(temporary.value);
    return inPlace();
  }
  slot.handle = temporary.value.handle;
  slot.temporary = std::move(temporary.value);
  slot.original = old.release();
}

// The old file stays untouched until the new content is safely on the
// disk; a new one is written unseen and named at closing.
void openOutput(FileSystem& files, const HostName& host, FileSlot& slot, Existing existing) {
  slot.strategy = existing == Existing::refuse ? WriteStrategy::create : WriteStrategy::replace;
  if (existing == Existing::refuse) {
    if (ErrorNumber number = existingFileError(files, host)) raiseError(number);
  }
  if (!host.exists) {
    auto temporary = files.createTemporary(host.directory);
    if (!temporary.ok()) raiseError(temporaryErrorNumber(temporary.error));
    slot.handle = temporary.value.handle;
    slot.temporary = std::move(temporary.value);
    return;
  }
  auto probe = files.open(host.path, OpenMode::write);
  if (!probe.ok() && probe.error == ENOENT) {
    // A link inside the folder to a file that does not exist: created
    // through the link, as a missing file is.
    slot.handle = openExisting(files, host.path, OpenMode::createReadWrite, FileMode::Output);
    slot.strategy = WriteStrategy::inPlace;
    slot.created = true;
    return;
  }
  if (!probe.ok()) raiseError(openErrorNumber(probe.error, FileMode::Output));
  OwnedHandle old(files, probe.value);
  if (existing == Existing::refuse) raiseError(errors::badFileName);
  openReplacement(files, host, slot, std::move(old));
}

// Opened, checked and closed here, so that its errors come at the opening;
// the file is looked up and opened again under the lock when the first
// bytes go out (records/record_transaction.cpp), so no write descriptor is
// held while a person thinks.
void openAppend(Slots::Table& table, const CheckedName& name, HostName host, FileSlot& slot) {
  slot.strategy = WriteStrategy::append;
  FileHandle opened = -1;
  if (ErrorNumber number = openToAppend(table, name, host, opened, slot.created)) raiseError(number);
  if (slot.created) {
    if (auto st = table.files.status(opened); st.ok()) slot.made = st.value;
  }
  closeQuietly(table.files, opened);
}

// The slot is free before any failure of its closing is raised.
void closeOne(Slots::Table& table, int number) {
  std::unique_ptr<FileSlot> slot = std::move(table.slots[number]);
  if (table.source == number) table.source = 0;
  FileSystem& files = table.files;
  ErrorNumber failure;
  if (slot->strategy != WriteStrategy::none) {
    OnScopeEnd releaseOnThrow([&] { release(table, *slot); });
    failure = finishWrite(table, *slot);
    releaseOnThrow.dismiss();
  }
  if (slot->handle >= 0) {
    if (int error = files.close(slot->handle); error != 0 && !failure) failure = writeErrorNumber(error);
    slot->handle = -1;
  }
  release(table, *slot);
  if (failure) raiseError(failure);
}

}  // namespace

void putBytes(Slots::Table& table, int number, FileSlot& slot, std::string_view bytes) {
  while (!bytes.empty()) {
    if (slot.count == slot.buffer.size()) {
      if (ErrorNumber failure = drain(table, slot)) {
        // "Disk full" closes the slot; another refusal leaves it open, its
        // write rolled back.
        if (failure == errors::diskFull) {
          release(table, slot);
          table.slots[number].reset();
        }
        raiseError(failure);
      }
    }
    std::size_t room = std::min(slot.buffer.size() - slot.count, bytes.size());
    std::memcpy(slot.buffer.data() + slot.count, bytes.data(), room);
    slot.count += room;
    bytes.remove_prefix(room);
  }
}

Slots::Table::~Table() {
  for (auto& slot : slots)
    if (slot) release(*this, *slot);
  if (folderLocked) files.unlock();
  for (const std::string& folder : foldersToSync) static_cast<void>(files.syncDirectory(folder));
}

Slots::Slots(FileSystem& files, TextStorage& texts, int folderWaitMs)
    : table_(std::make_unique<Table>(files, texts, folderWaitMs)) {}

Slots::~Slots() = default;

void openSlot(Slots& slots, int slot, std::string_view name, FileMode mode, CallSite where) {
  openSlot(slots, slot, name, mode, Existing::replace, where);
}

void openSlot(Slots& slots, int slot, std::string_view name, FileMode mode, Existing existing, CallSite where) {
  atLocation(CodeLocation::of(where), [&] {
    Slots::Table& table = slots.table();
    CheckedName checked = checkName(name);
    if (slot < 1 || slot > lastSlot) raiseError(errors::badFileNameOrNumber);
    if (table.slots[slot]) raiseError(errors::fileAlreadyOpen);
    if (mode != FileMode::Input) {
      for (const auto& other : table.slots)
        if (other && other->canonical == checked.canonical) raiseError(errors::fileAlreadyOpen);
    }
    HostName host = resolve(table, checked, mode);
    auto opened = std::make_unique<FileSlot>();
    opened->mode = mode;
    opened->name = std::string(name);
    opened->canonical = checked.canonical;
    opened->target = host.path;
    opened->folder = host.directory;
    OnScopeEnd releaseOnThrow([&] { release(table, *opened); });  // a failed opening leaves nothing open
    switch (mode) {
      case FileMode::Input: openInput(table.files, host, *opened); break;
      case FileMode::Output: openOutput(table.files, host, *opened, existing); break;
      case FileMode::Append: openAppend(table, checked, host, *opened); break;
    }
    releaseOnThrow.dismiss();
    table.slots[slot] = std::move(opened);
  });
}

void refuseExistingFile(Slots& slots, std::string_view name, CallSite where) {
  atLocation(CodeLocation::of(where), [&] {
    Slots::Table& table = slots.table();
    HostName host = resolve(table, checkName(name), FileMode::Output);
    if (ErrorNumber number = existingFileError(table.files, host)) raiseError(number);
    // A folder that takes no new entry refuses the file now, not after the
    // questions (a link that names nothing makes its file elsewhere).
    if (!host.exists) {
      if (int error = table.files.mayCreateIn(host.directory); error != 0)
        raiseError(openErrorNumber(error, FileMode::Output));
    }
  });
}

void refreshSlot(Slots& slots, int slot, CallSite where) {
  atLocation(CodeLocation::of(where), [&] {
    Slots::Table& table = slots.table();
    FileSlot* open = table.find(slot);
    if (!open || open->mode != FileMode::Input || open->count != 0 || open->endMark) return;
    FileSystem& files = table.files;
    HostName host = resolve(table, checkName(open->name), FileMode::Input);
    if (!host.exists) raiseError(errors::fileNotFound);
    // The name's entry tells whether it is still the open file; a link is
    // followed first.
    auto named = host.entry && host.entry->kind != FileKind::symlink ? Result<FileStatus>{*host.entry, 0}
                                                                     : files.status(host.path, true);
    auto held = files.status(open->handle);
    if (named.ok() && held.ok() && named.value.sameFile(held.value)) return;
    FileHandle again = openExisting(files, host.path, OpenMode::read, FileMode::Input);
    closeQuietly(files, open->handle);
    open->handle = again;
    open->target = host.path;
  });
}

void holdFolder(Slots& slots, CallSite where) {
  atLocation(CodeLocation::of(where), [&] { holdFolder(slots.table()); });
}

void releaseFolder(Slots& slots, CallSite where) {
  atLocation(CodeLocation::of(where), [&] {
    releaseFolder(slots.table());
    if (ErrorNumber failure = syncWaitingFolders(slots.table())) raiseError(failure);
  });
}

void closeSlot(Slots& slots, int slot, CallSite where) {
  atLocation(CodeLocation::of(where), [&] {
    Slots::Table& table = slots.table();
    if (table.find(slot)) closeOne(table, slot);
  });
}

void closeAllSlots(Slots& slots, CallSite where) {
  atLocation(CodeLocation::of(where), [&] {
    Slots::Table& table = slots.table();
    for (int number = 1; number <= lastSlot; ++number)
      if (table.slots[number]) closeOne(table, number);
    // A hold that a failed operation left (the counter's read under it, say)
    // goes with the slots, so that no other run waits through this run's
    // key wait; the folders it held back are synced now.
    while (table.folderHolds > 0) releaseFolder(table);
    if (ErrorNumber failure = syncWaitingFolders(table)) raiseError(failure);
  });
}

}  // namespace npc
