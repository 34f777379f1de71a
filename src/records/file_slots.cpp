#include "records/file_slots.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "records/host_errors.hpp"
#include "records/host_names.hpp"
#include "records/name_check.hpp"
#include "base/errors.hpp"

namespace npc {

namespace {

constexpr std::size_t appendSearch = 128;
// How long a run waits for another run's hold of the folder.
constexpr int folderLockWaitMs = 5000;
constexpr char endOfFile = 0x1A;

void closeQuietly(FileSystem& files, FileHandle handle) {
  if (handle >= 0) static_cast<void>(files.close(handle));
}

// Gives up the slot's file without writing anything more.
void release(Slots::Table& table, FileSlot& slot) {
  FileSystem& files = table.files;
  closeQuietly(files, slot.handle);
  slot.handle = -1;
  if (slot.strategy == WriteStrategy::replace || slot.strategy == WriteStrategy::create) files.discard(slot.temporary);
  closeQuietly(files, slot.original);
  slot.original = -1;
  if (slot.holdsFolder) {
    slot.holdsFolder = false;
    releaseFolder(table);
  }
}

// The run-time error for a name whose file must not exist yet: 64 where it
// names a file, the opening's error where it names something that is no
// file or leads out of the folder, 0 where it names nothing (a dangling
// link inside the folder names nothing).
int existingFileError(FileSystem& files, const HostName& host) {
  if (!host.exists) return 0;
  auto there = files.open(host.path, OpenMode::read);
  if (there.ok()) {
    closeQuietly(files, there.value);
    return 64;
  }
  return there.error == ENOENT ? 0 : openErrorNumber(there.error, FileMode::Output);
}

FileHandle openExisting(FileSystem& files, const std::string& path, OpenMode how, FileMode mode) {
  auto opened = files.open(path, how);
  if (!opened.ok()) raiseError(openErrorNumber(opened.error, mode));
  return opened.value;
}

void openInput(FileSystem& files, const HostName& host, FileSlot& slot) {
  if (!host.exists) raiseError(53);
  slot.handle = openExisting(files, host.path, OpenMode::read, FileMode::Input);
}

// The old file stays untouched until the new content is safely on the disk:
// it is written into a temporary file that replaces it at closing. A link
// (symbolic or hard) is written in place, so it keeps being what it is, and
// so is a file whose folder refuses the temporary file or whose owner the
// replacement could not keep.
void openOutput(FileSystem& files, const HostName& host, FileSlot& slot, Existing existing) {
  const bool mustBeNew = existing == Existing::refuse;
  slot.strategy = mustBeNew ? WriteStrategy::create : WriteStrategy::replace;
  if (mustBeNew) {
    if (int number = existingFileError(files, host); number != 0) raiseError(number);
  }
  if (host.exists) {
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
    auto inPlace = [&] {
      slot.handle = probe.value;
      slot.strategy = WriteStrategy::inPlace;
    };
    auto fail = [&](int number) {
      closeQuietly(files, probe.value);
      raiseError(number);
    };
    auto st = files.status(probe.value);
    auto link = files.status(host.path, false);
    if (!st.ok() || !link.ok()) fail(openErrorNumber(st.ok() ? link.error : st.error, FileMode::Output));
    if (st.value.links > 1 || link.value.kind == FileKind::symlink) return inPlace();

    auto temporary = files.createTemporary(host.directory);
    if (!temporary.ok()) {
      if (writesInPlaceInstead(temporary.error)) return inPlace();
      fail(openErrorNumber(temporary.error, FileMode::Output));
    }
    // Owner and group first: a change of owner clears the set-id bits that
    // the mode then gives back.
    auto made = files.status(temporary.value.handle);
    const bool sameOwner = made.ok() && made.value.owner == st.value.owner && made.value.group == st.value.group;
    if (!sameOwner && files.changeOwner(temporary.value.handle, st.value.owner, st.value.group) != 0) {
      closeQuietly(files, temporary.value.handle);
      files.discard(temporary.value);
      return inPlace();
    }
    slot.handle = temporary.value.handle;
    slot.temporary = std::move(temporary.value);
    slot.original = probe.value;
    if (int error = files.changeMode(slot.handle, st.value.mode); error != 0) raiseError(openErrorNumber(error, FileMode::Output));
    return;
  }
  auto temporary = files.createTemporary(host.directory);
  if (!temporary.ok()) raiseError(openErrorNumber(temporary.error, FileMode::Output));
  slot.handle = temporary.value.handle;
  slot.temporary = std::move(temporary.value);
}

// The write position is found only when the first bytes go out.
void openAppend(FileSystem& files, const HostName& host, FileSlot& slot) {
  slot.strategy = WriteStrategy::append;
  slot.handle = openExisting(files, host.path, OpenMode::createReadWrite, FileMode::Append);
  if (!host.exists) slot.created = true;
}

// Writing starts at the end, or at a 1Ah among the last 128 bytes. Looked
// for under the folder's lock, right before the writing, so that edits of
// one file by several runs each land whole.
int findAppendPosition(Slots::Table& table, FileSlot& slot) {
  FileSystem& files = table.files;
  if (int failure = tryHoldFolder(table); failure != 0) return failure;
  slot.holdsFolder = true;
  auto st = files.status(slot.handle);
  if (!st.ok()) return readErrorNumber(st.error);
  const std::uint64_t length = st.value.size;
  std::uint64_t position = 0;
  if (length > 0) {
    std::uint64_t start = length > appendSearch ? length - appendSearch : 0;
    if (int error = files.seek(slot.handle, start); error != 0) return readErrorNumber(error);
    std::array<char, appendSearch> tail{};
    std::size_t got = 0;
    while (got < tail.size()) {
      Transfer r = files.read(slot.handle, std::span<char>(tail).subspan(got));
      if (r.count == 0 && r.error != 0) return readErrorNumber(r.error);
      if (r.count == 0) break;
      got += r.count;
    }
    auto mark = std::find(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(got), endOfFile);
    position = start + static_cast<std::uint64_t>(mark - tail.begin());
  }
  if (int error = files.seek(slot.handle, position); error != 0) return readErrorNumber(error);
  return 0;
}

// Writes out the buffer. Returns the run-time error, 0 when all went well;
// full tells whether the disk ran full (the slot must then be given up).
int drain(Slots::Table& table, FileSlot& slot, bool& full) {
  full = false;
  if (slot.count == 0) return 0;
  if (slot.strategy == WriteStrategy::append && !slot.holdsFolder) {
    if (int failure = findAppendPosition(table, slot); failure != 0) {
      slot.count = 0;
      return failure;
    }
  }
  std::size_t asked = slot.count;
  slot.count = 0;
  Transfer done = table.files.write(slot.handle, std::span<const char>(slot.buffer.data(), asked));
  slot.written += done.count;
  if (done.count == asked) return 0;
  if (done.count > 0 || done.error == 0 || isFull(done.error)) {
    full = true;
    return 61;
  }
  return writeErrorNumber(done.error);
}

// Puts the content of the temporary file into the file itself: new bytes
// first, then the cut to their length, so the old content is never lost
// before the new one is there.
int copyInPlace(FileSystem& files, FileSlot& slot) {
  if (int error = files.seek(slot.handle, 0); error != 0) return writeErrorNumber(error);
  std::array<char, slotBufferSize> piece{};
  std::uint64_t copied = 0;
  for (;;) {
    Transfer r = files.read(slot.handle, piece);
    if (r.count == 0 && r.error != 0) return readErrorNumber(r.error);
    if (r.count == 0) break;
    Transfer w = files.write(slot.original, std::span<const char>(piece.data(), r.count));
    copied += w.count;
    if (w.count != r.count) return w.count > 0 || w.error == 0 || isFull(w.error) ? 61 : writeErrorNumber(w.error);
  }
  if (int error = files.truncate(slot.original, copied); error != 0) return writeErrorNumber(error);
  if (int error = files.flush(slot.original); error != 0) return writeErrorNumber(error);
  return 0;
}

// Gives a finished temporary file its name, under the folder's lock. A new
// character's file is looked for once more there: another run may have
// made it since the opening.
int publish(Slots::Table& table, FileSlot& slot) {
  FileSystem& files = table.files;
  if (int failure = tryHoldFolder(table); failure != 0) return failure;
  struct Release {
    Slots::Table& t;
    ~Release() { releaseFolder(t); }
  } releaseAtEnd{table};
  const bool mustBeNew = slot.strategy == WriteStrategy::create;
  if (mustBeNew) {
    try {
      if (int number = existingFileError(files, resolve(files, checkName(slot.name), FileMode::Output)); number != 0)
        return number;
    } catch (const RunTimeError& e) {
      return e.number();
    }
  }
  if (int error = files.publish(slot.temporary, slot.target, !mustBeNew); error != 0) {
    if (mustBeNew && error == EEXIST) return 64;
    if (slot.original >= 0 && writesInPlaceInstead(error)) return copyInPlace(files, slot);
    return writeErrorNumber(error);
  }
  if (int error = files.syncDirectory(slot.folder); error != 0) return writeErrorNumber(error);
  return 0;
}

// The slot is free before any failure of its closing is raised.
void closeOne(Slots::Table& table, int number) {
  std::unique_ptr<FileSlot> slot = std::move(table.slots[number]);
  if (table.source == number) table.source = 0;
  FileSystem& files = table.files;
  int failure = 0;
  auto note = [&](int error) {
    if (failure == 0 && error != 0) failure = error;
  };
  if (slot->strategy == WriteStrategy::none) {
    if (int error = files.close(slot->handle); error != 0) note(writeErrorNumber(error));
    slot->handle = -1;
    release(table, *slot);
    if (failure != 0) raiseError(failure);
    return;
  }
  bool full = false;
  if (!slot->spoiled) note(drain(table, *slot, full));
  switch (slot->strategy) {
    case WriteStrategy::replace:
    case WriteStrategy::create:
      if (failure == 0 && !slot->spoiled) {
        if (int error = files.flush(slot->handle); error != 0) note(writeErrorNumber(error));
      }
      if (failure == 0 && !slot->spoiled) note(publish(table, *slot));
      break;
    case WriteStrategy::inPlace:
      if (failure == 0) {
        if (int error = files.truncate(slot->handle, slot->written); error != 0) note(writeErrorNumber(error));
      }
      if (failure == 0) {
        if (int error = files.flush(slot->handle); error != 0) note(writeErrorNumber(error));
      }
      break;
    case WriteStrategy::append:
    case WriteStrategy::none:
      break;
  }
  if (int error = files.close(slot->handle); error != 0) note(writeErrorNumber(error));
  slot->handle = -1;
  // A file made at the opening is only there for good once its folder is.
  if (slot->created) {
    if (int error = files.syncDirectory(slot->folder); error != 0) note(writeErrorNumber(error));
  }
  release(table, *slot);
  if (failure != 0) raiseError(failure);
}

}  // namespace

void putBytes(Slots::Table& table, int number, FileSlot& slot, std::string_view bytes) {
  while (!bytes.empty()) {
    if (slot.count == slot.buffer.size()) {
      bool full = false;
      if (int failure = drain(table, slot, full); failure != 0) {
        if (full) {
          release(table, slot);
          table.slots[number].reset();
        } else if (slot.strategy == WriteStrategy::replace || slot.strategy == WriteStrategy::create) {
          slot.spoiled = true;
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
}

int tryHoldFolder(Slots::Table& table) noexcept {
  if (table.folderHolds++ > 0) return 0;
  switch (table.files.lock(folderLockWaitMs)) {
    case 0: table.folderLocked = true; return 0;
    case ENOLCK: table.folderLocked = false; return 0;  // no locks here: on without
    case ETIMEDOUT: --table.folderHolds; return 70;     // held by another run
    default: --table.folderHolds; return 75;            // an ending signal
  }
}

void holdFolder(Slots::Table& table) {
  if (int failure = tryHoldFolder(table); failure != 0) raiseError(failure);
}

void releaseFolder(Slots::Table& table) noexcept {
  if (table.folderHolds == 0 || --table.folderHolds > 0) return;
  if (table.folderLocked) table.files.unlock();
  table.folderLocked = false;
}

Slots::Slots(FileSystem& files, TextStorage& texts) : table_(std::make_unique<Table>(files, texts)) {}

Slots::~Slots() = default;

void openSlot(Slots& slots, int slot, std::string_view name, FileMode mode, CallSite where) {
  openSlot(slots, slot, name, mode, Existing::replace, where);
}

void openSlot(Slots& slots, int slot, std::string_view name, FileMode mode, Existing existing, CallSite where) {
  atLocation(CodeLocation::of(where), [&] {
    Slots::Table& table = slots.table();
    CheckedName checked = checkName(name);
    if (slot < 1 || slot > lastSlot) raiseError(52);
    if (table.slots[slot]) raiseError(55);
    if (mode != FileMode::Input) {
      for (const auto& other : table.slots)
        if (other && other->canonical == checked.canonical) raiseError(55);
    }
    HostName host = resolve(table.files, checked, mode);
    auto opened = std::make_unique<FileSlot>();
    opened->mode = mode;
    opened->name = std::string(name);
    opened->canonical = std::move(checked.canonical);
    opened->target = host.path;
    opened->folder = host.directory;
    try {
      switch (mode) {
        case FileMode::Input: openInput(table.files, host, *opened); break;
        case FileMode::Output: openOutput(table.files, host, *opened, existing); break;
        case FileMode::Append: openAppend(table.files, host, *opened); break;
      }
    } catch (...) {
      release(table, *opened);  // a failed opening leaves nothing open
      throw;
    }
    table.slots[slot] = std::move(opened);
  });
}

void refuseExistingFile(Slots& slots, std::string_view name, CallSite where) {
  atLocation(CodeLocation::of(where), [&] {
    Slots::Table& table = slots.table();
    if (int number = existingFileError(table.files, resolve(table.files, checkName(name), FileMode::Output)); number != 0)
      raiseError(number);
  });
}

void refreshSlot(Slots& slots, int slot, CallSite where) {
  atLocation(CodeLocation::of(where), [&] {
    Slots::Table& table = slots.table();
    FileSlot* open = table.find(slot);
    if (!open || open->mode != FileMode::Input || open->count != 0 || open->endMark) return;
    FileSystem& files = table.files;
    HostName host = resolve(files, checkName(open->name), FileMode::Input);
    if (!host.exists) raiseError(53);
    FileHandle again = openExisting(files, host.path, OpenMode::read, FileMode::Input);
    auto before = files.status(open->handle);
    auto now = files.status(again);
    if (before.ok() && now.ok() && before.value.sameFile(now.value)) {
      closeQuietly(files, again);
      return;
    }
    closeQuietly(files, open->handle);
    open->handle = again;
    open->target = host.path;
  });
}

void holdFolder(Slots& slots, CallSite where) {
  atLocation(CodeLocation::of(where), [&] { holdFolder(slots.table()); });
}

void releaseFolder(Slots& slots) noexcept { releaseFolder(slots.table()); }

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
  });
}

}  // namespace npc
