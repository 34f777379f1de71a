#include "records/record_transaction.hpp"

#include <algorithm>
#include <cerrno>

#include "records/folder_hold.hpp"
#include "records/host_errors.hpp"
#include "records/name_check.hpp"
#include "records/owned_handle.hpp"
#include "base/control_codes.hpp"
#include "base/errors.hpp"

namespace npc {

namespace {

constexpr std::size_t appendSearch = 128;
constexpr int appendLooks = 3;  // at a file that keeps going between its look and its opening

// A write that stopped short: Disk full where the disk ran full or gave no reason.
ErrorNumber shortWriteNumber(const Transfer& done, std::size_t asked) {
  if (done.count == asked) return {};
  if (done.count > 0 || done.error == 0 || isFull(done.error)) return errors::diskFull;
  return writeErrorNumber(done.error);
}

// Writes bytes at position; the run-time error, none when all went.
// written counts the bytes that reached the file; a failed seek leaves it
// as the caller set it.
ErrorNumber writeAt(FileSystem& files, FileHandle handle, std::uint64_t position, std::string_view bytes,
                    std::size_t& written) {
  if (int error = files.seek(handle, position); error != 0) return writeErrorNumber(error);
  Transfer done = files.write(handle, bytes);
  written = done.count;
  return shortWriteNumber(done, bytes.size());
}

// Puts back the old bytes over the ones that changed: only those, since a
// file size limit refuses a write past it even over bytes the file has.
void putBack(FileSystem& files, FileHandle handle, std::uint64_t position, std::string_view old, std::size_t changed,
             std::uint64_t length) {
  std::size_t ignored = 0;
  if (changed > 0) static_cast<void>(writeAt(files, handle, position, old.substr(0, changed), ignored));
  static_cast<void>(files.truncate(handle, length));
}

// Reads length bytes from position, or fewer where the file ends; the
// host's error where it cannot.
Result<std::string> readAt(FileSystem& files, FileHandle handle, std::uint64_t position, std::uint64_t length) {
  if (int error = files.seek(handle, position); error != 0) return {{}, error};
  std::string bytes(static_cast<std::size_t>(length), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    Transfer r = files.read(handle, std::span<char>(bytes).subspan(got));
    if (r.count == 0 && r.error != 0) return {{}, r.error};
    if (r.count == 0) break;
    got += r.count;
  }
  bytes.resize(got);
  return {std::move(bytes), 0};
}

// The new content over the file's start, then the cut to its length. The
// old bytes are kept first (up to keptBytesBound past the new content), and
// room is made before any of them changes, so that a write, a cut or a sync
// that still falls short (a full disk, a file size limit, a copy-on-write
// file system) can put them back.
ErrorNumber writeInPlace(FileSystem& files, FileHandle handle, std::string_view content) {
  auto st = files.status(handle);
  if (!st.ok()) return writeErrorNumber(st.error);
  const std::uint64_t oldLength = st.value.size;
  if (oldLength > content.size() && oldLength - content.size() > keptBytesBound) return errors::outOfMemory;
  auto old = readAt(files, handle, 0, oldLength);
  // EBADF: a file that allows writing only, which can only be cut back.
  if (!old.ok() && old.error != EBADF) return readErrorNumber(old.error);
  std::size_t changed = 0;
  auto rollback = [&](ErrorNumber failure) {
    putBack(files, handle, 0, old.value, changed, oldLength);
    return failure;
  };
  if (content.size() > oldLength) {
    int error = files.reserve(handle, content.size());
    if (error == EOPNOTSUPP) error = files.truncate(handle, content.size());
    if (error != 0) return rollback(writeErrorNumber(error));
  }
  if (ErrorNumber failure = writeAt(files, handle, 0, content, changed)) return rollback(failure);
  if (int error = files.truncate(handle, content.size()); error != 0) {
    // A failed cut may still have cut (btrfs on a full disk): at the new
    // length the write is whole; anywhere else but the old length the old
    // bytes past the new content go back too.
    auto now = files.status(handle);
    if (!now.ok() || now.value.size != content.size()) {
      if (!now.ok() || now.value.size != oldLength) changed = old.value.size();
      return rollback(writeErrorNumber(error));
    }
  }
  if (int error = files.flush(handle); error != 0) {
    // A full disk at the sync: the old bytes are put back. After EIO the
    // cached pages can be trusted neither way, and the file is left.
    if (!isFull(error)) return writeErrorNumber(error);
    changed = old.value.size();
    return rollback(errors::diskFull);
  }
  return {};
}

// Puts an append back as it was: the old bytes from its start (a 1Ah and
// what followed it) and the old length; later bytes start there again.
// Without the folder's lock, or with a hold taken again after it was given
// back, another run may have appended after this one: then the file is left
// as it is, and false tells so.
bool rollbackAppend(Slots::Table& table, FileSlot& slot, bool holdRetaken = false) {
  FileSystem& files = table.files;
  if (!table.folderLocked || holdRetaken) {
    auto st = files.status(slot.handle);
    if (!st.ok() || st.value.size != std::max(slot.start.length, slot.start.position + slot.written)) return false;
  }
  putBack(files, slot.handle, slot.start.position, slot.start.tail,
          static_cast<std::size_t>(std::min<std::uint64_t>(slot.written, slot.start.tail.size())), slot.start.length);
  slot.written = 0;
  return files.seek(slot.handle, slot.start.position) == 0;
}

// A file that the run made and could not fill goes again, under the hold,
// while its name still stands for it and nobody has written into it. True
// when it went.
bool removeEmptyMade(Slots::Table& table, FileSlot& slot) {
  if (!slot.created || slot.handle < 0) return false;
  FolderHold hold(table);
  if (hold.failure()) return false;
  auto st = table.files.status(slot.handle);
  if (!st.ok() || st.value.size != 0 || table.files.removeMade(slot.handle) != 0) return false;
  slot.created = false;
  return true;
}

// The file that the name stands for now, looked up and opened under the
// folder's lock right before its first bytes: the one opened before a
// question may have been renamed, replaced or removed meanwhile. Only a
// name found in no case makes a file (a removed one is made again, as an
// opening for Append makes a missing file). Writing starts at the end, or
// at a 1Ah among the last 128 bytes; at the end the kernel puts every byte
// at the file's true end, so that a run beside this one without the lock
// is never written over.
ErrorNumber startAppend(Slots::Table& table, FileSlot& slot) {
  FileSystem& files = table.files;
  if (ErrorNumber failure = tryHoldFolder(table)) return failure;
  slot.holdsFolder = true;
  HostName host;
  const CheckedName name = checkName(slot.name);
  if (ErrorNumber number = lookUp(table, name, FileMode::Append, host)) return number;
  bool created = false;
  if (ErrorNumber number = openToAppend(table, name, host, slot.handle, created)) return number;
  slot.target = host.path;
  slot.folder = host.directory;
  auto st = files.status(slot.handle);
  if (!st.ok()) return readErrorNumber(st.error);
  // The run's own only while it is the file it made: another one may have
  // been put in its place since the opening.
  if (created) {
    slot.created = true;
    slot.made = st.value;
  } else if (slot.created && !st.value.sameFile(slot.made)) {
    slot.created = false;
  }
  const std::uint64_t length = st.value.size;
  const std::uint64_t from = length > appendSearch ? length - appendSearch : 0;
  auto tail = readAt(files, slot.handle, from, length - from);
  if (!tail.ok()) return readErrorNumber(tail.error);
  const std::size_t mark = std::min(tail.value.find(static_cast<char>(control::endOfFile)), tail.value.size());
  slot.start.length = from + tail.value.size();
  slot.start.position = from + mark;
  slot.start.tail = tail.value.substr(mark);
  if (slot.start.tail.empty()) {
    if (int error = files.appendAtEnd(slot.handle); error != 0) return writeErrorNumber(error);
  }
  if (int error = files.seek(slot.handle, slot.start.position); error != 0) return readErrorNumber(error);
  return {};
}

// A new character's link under the lock; the folder's sync follows once
// every hold is given back. Its name was missing in every case before the
// questions: it is looked up again (the folder's listing skipped where the
// folder is unchanged since), so that a file made meanwhile in any case is
// not joined by a second one; the no-replace link covers the rest.
ErrorNumber publish(Slots::Table& table, FileSlot& slot) {
  FileSystem& files = table.files;
  FolderHold hold(table);
  if (hold.failure()) return hold.failure();
  const bool mustBeNew = slot.strategy == WriteStrategy::create;
  if (mustBeNew) {
    HostName host;
    if (ErrorNumber number = lookUp(table, checkName(slot.name), FileMode::Output, host)) return number;
    if (host.exists) return errors::badFileName;
  }
  if (int error = files.publish(slot.temporary, slot.target, !mustBeNew); error != 0) {
    if (mustBeNew && error == EEXIST) return errors::badFileName;
    if (slot.original < 0 && error == ENOENT) return errors::pathNotFound;  // the folder is gone
    if (slot.original < 0 || !writesInPlaceInstead(error)) return writeErrorNumber(error);
    // The name cannot be given: the content goes into the file itself.
    auto content = readAt(files, slot.handle, 0, slot.written);
    if (!content.ok()) return readErrorNumber(content.error);
    return writeInPlace(files, slot.original, content.value);
  }
  hold.release();
  return syncFolder(table, slot.folder);
}

// The last byte of an append is in: other runs may go on while this one
// syncs. A full disk at the sync takes the line back as a failed write
// does, while the file still ends where it ends.
ErrorNumber syncAppend(Slots::Table& table, FileSlot& slot) {
  if (slot.holdsFolder) {
    slot.holdsFolder = false;
    releaseFolder(table);
  }
  if (slot.handle < 0) return {};
  const int error = table.files.flush(slot.handle);
  if (error == 0) return {};
  if (!isFull(error)) return writeErrorNumber(error);  // after EIO nothing can be trusted
  FolderHold hold(table);
  if (!hold.failure() && rollbackAppend(table, slot, true)) removeEmptyMade(table, slot);
  return errors::diskFull;
}

}  // namespace

ErrorNumber openToAppend(Slots::Table& table, const CheckedName& name, HostName& host, FileHandle& handle,
                         bool& created) {
  FileSystem& files = table.files;
  for (int look = 1;; ++look) {
    created = !host.exists;
    auto opened = files.open(host.path, host.exists ? OpenMode::readWrite : OpenMode::createReadWrite);
    if (opened.ok() || opened.error != ENOENT || !host.exists) {
      if (!opened.ok()) return openErrorNumber(opened.error, FileMode::Append);
      handle = opened.value;
      return {};
    }
    // An entry that is still there is a link that names nothing: the file
    // is made through it. One that went between the look and the opening
    // (renamed to another case, say) is looked for again.
    if (files.status(host.path, false).ok() || look == appendLooks) {
      host.exists = false;
      continue;
    }
    if (ErrorNumber number = lookUp(table, name, FileMode::Append, host)) return number;
  }
}

ErrorNumber drain(Slots::Table& table, FileSlot& slot) {
  if (slot.failure) return slot.failure;
  if (slot.count == 0) return {};
  const std::string_view bytes(slot.buffer.data(), slot.count);
  slot.count = 0;
  if (slot.strategy == WriteStrategy::inPlace) {
    slot.pending += bytes;
    return {};
  }
  if (slot.strategy == WriteStrategy::append && !slot.holdsFolder) {
    if (ErrorNumber failure = startAppend(table, slot)) {
      slot.failure = failure;
      return failure;
    }
  }
  Transfer done = table.files.write(slot.handle, bytes);
  slot.written += done.count;
  if (ErrorNumber failure = shortWriteNumber(done, bytes.size())) {
    // A rolled back append stays open for later lines; a temporary file is
    // only discarded at closing.
    if (slot.strategy != WriteStrategy::append || !rollbackAppend(table, slot)) slot.failure = failure;
    // "Disk full" closes the slot: a file that it made and could not fill goes.
    if (failure == errors::diskFull) removeEmptyMade(table, slot);
    return failure;
  }
  return {};
}

ErrorNumber finishWrite(Slots::Table& table, FileSlot& slot) {
  if (slot.failure) return {};  // rolled back, and already reported
  if (ErrorNumber failure = drain(table, slot)) {
    removeEmptyMade(table, slot);  // the slot closes with its failure
    return failure;
  }
  FileSystem& files = table.files;
  auto failed = [&](ErrorNumber failure) {
    slot.failure = failure;
    return failure;
  };
  switch (slot.strategy) {
    case WriteStrategy::replace:
    case WriteStrategy::create:
      if (int error = files.flush(slot.handle); error != 0) return failed(writeErrorNumber(error));
      if (ErrorNumber failure = publish(table, slot)) return failed(failure);
      return {};
    case WriteStrategy::inPlace:
      if (ErrorNumber failure = writeInPlace(files, slot.handle, slot.pending)) {
        // A file made through a link at the opening goes back to not existing.
        removeEmptyMade(table, slot);
        return failed(failure);
      }
      break;
    case WriteStrategy::append:
      if (ErrorNumber failure = syncAppend(table, slot)) return failed(failure);
      break;
    case WriteStrategy::none: break;
  }
  // A file that the run made is only there for good once the folder that
  // holds its entry is (not the link's, where it was made through one).
  if (slot.created) {
    auto folder = files.directoryOf(slot.handle);
    if (ErrorNumber failure = syncFolder(table, folder.ok() ? folder.value : slot.folder)) return failed(failure);
  }
  return {};
}

void release(Slots::Table& table, FileSlot& slot) noexcept {
  FileSystem& files = table.files;
  closeQuietly(files, slot.handle);
  if (slot.strategy == WriteStrategy::replace || slot.strategy == WriteStrategy::create) files.discard(slot.temporary);
  closeQuietly(files, slot.original);
  if (slot.holdsFolder) {
    slot.holdsFolder = false;
    releaseFolder(table);
  }
}

}  // namespace npc
