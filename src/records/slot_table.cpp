/*
 * Keeps numbered slots, each holding one open file, and turns failed host calls into run-time
 * error numbers. An opening checks the name, matches it to a host entry without regard to case and
 * lets the helper for its mode prepare a FileSlot, which enters the table last. Record lines
 * collect in the slot's buffer, which drain writes out when putBytes finds it full and again at
 * closing. Output to a plain or new file goes to a temporary file that closing renames over the
 * target, so the new content appears only once the slot is closed. Destroying the table drops what
 * was not closed.
 */
#include "records/slot_table.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "numbers/number_text.hpp"
#include "records/name_check.hpp"
#include "run/errors.hpp"

namespace npc {

namespace {

constexpr std::string_view temporaryPrefix = ".npcedit-";  // a leading point never passes the name check
constexpr std::size_t appendSearch = 128;
constexpr char endOfFile = 0x1A;

// Tested with comparisons because EAGAIN and EWOULDBLOCK are the same number on some hosts, which
// a switch would reject as duplicate cases.
bool isSharing(int error) {
  return error == EBUSY || error == ETXTBSY || error == EAGAIN || error == EWOULDBLOCK || error == EDEADLK;
}

bool isFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// Changes ASCII letters only and ignores the locale, so the bytes of other characters must match
// exactly.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

std::string joined(const std::string& directory, const std::string& entry) {
  return directory.empty() ? entry : directory + "/" + entry;
}

// Where a checked name lives on the host.
struct HostName {
  std::string directory;  // relative to the root; "" is the root
  std::string path;       // the matched entry, or the name to create
  bool exists = false;
};

// The entry of directory that stands for the component: the exact spelling
// if there is one, else the first match in byte order.
std::optional<std::string> matchEntry(FileSystem& files, const std::string& directory, const std::string& spelled,
                                      FileMode mode) {
  auto listing = files.list(directory);
  if (!listing.ok()) {
    if (listing.error == ENOENT || listing.error == ENOTDIR) raiseError(76);
    raiseError(openErrorNumber(listing.error, mode));
  }
  std::optional<std::string> best;
  for (std::string& entry : listing.value) {
    if (!sameIgnoringCase(entry, spelled)) continue;
    if (entry == spelled) return entry;
    // Keeping the smallest match makes the choice independent of the listing's order: for
    // npcs.txt, NPCS.TXT beats Npcs.txt because P sorts before p.
    if (!best || entry < *best) best = std::move(entry);
  }
  return best;
}

// Walks the components from the root, using the host's spelling of each folder. With {"data",
// "npcs.txt"} and a host folder Data, the directory becomes Data and the path Data/npcs.txt. A
// missing folder raises 76, but a missing last component only leaves exists false, as the mode
// decides whether that is an error.
HostName resolve(FileSystem& files, const CheckedName& name, FileMode mode) {
  HostName host;
  if (name.spelled.empty()) {
    host.exists = true;  // the root directory itself
    return host;
  }
  for (std::size_t i = 0; i + 1 < name.spelled.size(); ++i) {
    auto entry = matchEntry(files, host.directory, name.spelled[i], mode);
    if (!entry) raiseError(76);
    host.directory = joined(host.directory, *entry);
  }
  auto entry = matchEntry(files, host.directory, name.spelled.back(), mode);
  host.exists = entry.has_value();
  host.path = joined(host.directory, entry ? *entry : name.spelled.back());
  return host;
}

void closeQuietly(FileSystem& files, FileHandle handle) { static_cast<void>(files.close(handle)); }

// Gives up the slot's file without writing anything more.
void release(FileSystem& files, FileSlot& slot) {
  if (slot.handle >= 0) closeQuietly(files, slot.handle);
  // The -1 keeps a second release from closing a handle number that the host may have given to
  // another file since.
  slot.handle = -1;
  if (slot.replacing) static_cast<void>(files.remove(slot.temporary));
}

FileHandle openExisting(FileSystem& files, const std::string& path, OpenMode how, FileMode mode) {
  auto opened = files.open(path, how);
  if (!opened.ok()) raiseError(openErrorNumber(opened.error, mode));
  return opened.value;
}

void openInput(FileSystem& files, const HostName& host, FileSlot& slot) {
  if (!host.exists) raiseError(53);
  slot.handle = openExisting(files, host.path, OpenMode::read, FileMode::Input);
  auto st = files.status(slot.handle);
  // A host may let a directory be opened for reading, so the kind is checked on the open handle.
  // The handle is given back before the raise, since the slot is not in the table yet.
  if (!st.ok() || st.value.kind == FileKind::directory) {
    release(files, slot);
    raiseError(st.ok() ? 75 : openErrorNumber(st.error, FileMode::Input));
  }
}

// The old file stays untouched until the new content is safely on the disk:
// it is written into a temporary file that replaces it at closing. Links
// and devices are written in place, so they keep being what they are.
void openOutput(FileSystem& files, const HostName& host, FileSlot& slot) {
  std::optional<unsigned> keptMode;
  if (host.exists) {
    // The probe shows that the file itself may be written. The later rename depends on the
    // folder's permissions, so without the probe a write-protected file could be replaced.
    FileHandle probe = openExisting(files, host.path, OpenMode::write, FileMode::Output);
    auto st = files.status(probe);
    auto link = files.status(host.path, false);
    if (!st.ok() || !link.ok()) {
      closeQuietly(files, probe);
      raiseError(openErrorNumber(st.ok() ? link.error : st.error, FileMode::Output));
    }
    // A rename over a symbolic link would replace the link itself, and over one of several hard
    // links would part it from the others. Either case, like a device, takes the in-place path.
    bool plain = st.value.kind == FileKind::regular && st.value.links == 1 && link.value.kind != FileKind::symlink;
    if (!plain) {
      slot.handle = probe;
      // The cut waits for the first drain, so the old content outlasts the opening. Only a regular
      // file has a length to cut.
      slot.pendingCut = true;
      slot.cutIsTruncate = st.value.kind == FileKind::regular;
      return;
    }
    closeQuietly(files, probe);
    // The temporary file takes over the old file's mode, which the rename would otherwise lose.
    keptMode = st.value.mode;
  }
  auto temporary = files.createTemporary(host.directory, temporaryPrefix);
  if (!temporary.ok()) raiseError(openErrorNumber(temporary.error, FileMode::Output));
  slot.handle = temporary.value.handle;
  slot.replacing = true;
  slot.temporary = std::move(temporary.value.path);
  slot.target = host.path;
  if (keptMode) {
    if (int error = files.changeMode(slot.handle, *keptMode); error != 0) {
      release(files, slot);
      raiseError(openErrorNumber(error, FileMode::Output));
    }
  }
}

// Writing starts at the end, or at a 1Ah among the last 128 bytes.
void openAppend(FileSystem& files, const HostName& host, FileSlot& slot) {
  slot.handle = openExisting(files, host.path, OpenMode::createReadWrite, FileMode::Append);
  auto fail = [&](int number) {
    release(files, slot);
    raiseError(number);
  };
  auto st = files.status(slot.handle);
  if (!st.ok()) fail(openErrorNumber(st.error, FileMode::Append));
  if (st.value.kind == FileKind::directory) fail(75);
  // Anything but a regular file counts as empty, so no seek or search is tried on a device.
  std::uint64_t length = st.value.kind == FileKind::regular ? st.value.size : 0;
  if (length == 0) return;

  std::uint64_t start = length > appendSearch ? length - appendSearch : 0;
  if (int error = files.seek(slot.handle, start); error != 0) fail(readErrorNumber(error));
  std::array<char, appendSearch> tail{};
  std::size_t got = 0;
  while (got < tail.size()) {
    Transfer r = files.read(slot.handle, std::span<char>(tail).subspan(got));
    if (r.count == 0 && r.error != 0) fail(readErrorNumber(r.error));
    if (r.count == 0) break;
    got += r.count;
  }
  // Without a mark, find gives the end of the bytes read, which is the file's end. For 1000 bytes
  // the search starts at 872; a 1Ah at index 100 puts the position at 972, and none puts it at
  // 1000.
  auto mark = std::find(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(got), endOfFile);
  std::uint64_t position = start + static_cast<std::uint64_t>(mark - tail.begin());
  // Needed even without a mark found earlier, because reading the tail has moved the file
  // position.
  if (int error = files.seek(slot.handle, position); error != 0) fail(readErrorNumber(error));
}

// Writes out the buffer. Returns the run-time error, 0 when all went well;
// full tells whether the disk ran full (the slot must then be given up).
int drain(FileSystem& files, FileSlot& slot, bool& full) {
  full = false;
  // Comes before the test for an empty buffer, so that closing a slot with nothing written still
  // empties the old file.
  if (slot.pendingCut) {
    slot.pendingCut = false;
    if (slot.cutIsTruncate) {
      if (int error = files.truncate(slot.handle, 0); error != 0) {
        slot.count = 0;
        full = isFull(error);
        return writeErrorNumber(error);
      }
    }
  }
  if (slot.count == 0) return 0;
  std::size_t asked = slot.count;
  // The buffer is emptied before the write, so bytes that fail are not tried again by a later
  // drain.
  slot.count = 0;
  Transfer done = files.write(slot.handle, std::span<const char>(slot.buffer.data(), asked));
  if (done.count == asked) return 0;
  // A partial write counts as a full disk: 40 of 100 bytes gives 61 whatever the error. With no
  // bytes written, EIO gives 57 and leaves full false.
  if (done.count > 0 || done.error == 0 || isFull(done.error)) {
    full = true;
    return 61;
  }
  return writeErrorNumber(done.error);
}

// The slot is free before any failure of its closing is raised.
void closeOne(Slots::Table& table, int number) {
  // Taking the slot out of the table first frees its number, and the local pointer destroys it
  // even when an error is raised below.
  std::unique_ptr<FileSlot> slot = std::move(table.slots[number]);
  if (table.source == number) table.source = 0;
  FileSystem& files = table.files;
  if (slot->mode == FileMode::Input) {
    if (int error = files.close(slot->handle); error != 0) raiseError(writeErrorNumber(error));
    return;
  }
  int failure = 0;
  bool full = false;
  // A spoiled slot had its failure raised by putBytes, so closing writes nothing more, removes the
  // temporary file and raises nothing.
  if (!slot->spoiled) failure = drain(files, *slot, full);
  if (slot->replacing) {
    if (failure == 0 && !slot->spoiled) {
      if (int error = files.flush(slot->handle); error != 0) failure = writeErrorNumber(error);
    }
    int closed = files.close(slot->handle);
    if (failure == 0 && closed != 0 && !slot->spoiled) failure = writeErrorNumber(closed);
    if (failure == 0 && !slot->spoiled) {
      // The rename comes last, after the flush and the close have succeeded. A failure before it
      // leaves the target as it was, and the temporary file is removed below.
      if (int error = files.rename(slot->temporary, slot->target); error != 0) failure = writeErrorNumber(error);
    }
    if (failure != 0 || slot->spoiled) static_cast<void>(files.remove(slot->temporary));
  } else {
    int closed = files.close(slot->handle);
    if (failure == 0 && closed != 0) failure = writeErrorNumber(closed);
  }
  if (failure != 0) raiseError(failure);
}

// Drains only when more bytes arrive for a full buffer, so a line that just fills it waits for the
// next line or the closing. A line longer than the buffer goes through in several rounds.
void putBytes(Slots::Table& table, int number, FileSlot& slot, std::string_view bytes) {
  while (!bytes.empty()) {
    if (slot.count == slot.buffer.size()) {
      bool full = false;
      if (int failure = drain(table.files, slot, full); failure != 0) {
        if (full) {
          release(table.files, slot);
          // The reset destroys the FileSlot that slot refers to, so nothing after it may touch
          // slot; the failure number was copied before.
          table.slots[number].reset();
        } else if (slot.replacing) {
          // Part of the content is lost, so the temporary file must not replace the target at
          // closing.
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

}  // namespace

int openErrorNumber(int error, FileMode mode) {
  switch (error) {
    // A missing file is an error of its own only for Input. The writing modes create it, so there
    // ENOENT points to the path.
    case ENOENT: return mode == FileMode::Input ? 53 : 76;
    case ENOTDIR: return 76;
    case EACCES:
    case EPERM:
    case EISDIR: return 75;
    case EROFS: return 70;
    case EIO: return 57;
    case ENOSPC:
    case EDQUOT:
      if (mode != FileMode::Input) return 67;
      break;
    default:
      if (isSharing(error)) return 70;
      break;
  }
  // Errors without a number of their own fall back on the mode: EMFILE gives 53 for Input, 67 for
  // Output and 75 for Append. A full disk reported for Input also ends here.
  switch (mode) {
    case FileMode::Input: return 53;
    case FileMode::Output: return 67;
    case FileMode::Append: break;
  }
  return 75;
}

int writeErrorNumber(int error) {
  if (isFull(error)) return 61;
  if (error == EROFS || isSharing(error)) return 70;
  if (error == EIO) return 57;
  return 75;
}

int readErrorNumber(int error) {
  if (isSharing(error)) return 70;
  if (error == EIO) return 57;
  return 75;
}

// Buffers are not drained here: a replaced file keeps its old content, and its temporary file is
// removed.
Slots::Table::~Table() {
  for (auto& slot : slots)
    if (slot) release(files, *slot);
}

Slots::Slots(FileSystem& files, TextStorage& texts) : table_(std::make_unique<Table>(files, texts)) {}

Slots::~Slots() = default;

void openSlot(Slots& slots, int slot, std::string_view name, FileMode mode, Where where) {
  atPlace(Place::here(where), [&] {
    Slots::Table& table = slots.table();
    CheckedName checked = checkName(name);
    if (slot < 1 || slot > lastSlot) raiseError(52);
    if (table.slots[slot]) raiseError(55);
    if (mode != FileMode::Input) {
      // Writing needs the file to itself, so a slot that merely reads it also refuses the opening.
      // Canonical names are compared, so npcs.txt and C:\NPCS.TXT count as the same file. Input
      // skips this check.
      for (const auto& other : table.slots)
        if (other && other->canonical == checked.canonical) raiseError(55);
    }
    HostName host = resolve(table.files, checked, mode);
    auto opened = std::make_unique<FileSlot>();
    opened->mode = mode;
    opened->canonical = std::move(checked.canonical);
    switch (mode) {
      case FileMode::Input: openInput(table.files, host, *opened); break;
      case FileMode::Output: openOutput(table.files, host, *opened); break;
      case FileMode::Append: openAppend(table.files, host, *opened); break;
    }
    // Reached only when the opening succeeded, so a failed one leaves the slot number free.
    table.slots[slot] = std::move(opened);
  });
}

void closeSlot(Slots& slots, int slot, Where where) {
  atPlace(Place::here(where), [&] {
    Slots::Table& table = slots.table();
    if (table.find(slot)) closeOne(table, slot);
  });
}

void closeAllSlots(Slots& slots, Where where) {
  atPlace(Place::here(where), [&] {
    Slots::Table& table = slots.table();
    for (int number = 1; number <= lastSlot; ++number)
      if (table.slots[number]) closeOne(table, number);
  });
}

void writeRecordLine(Slots& slots, int slot, std::span<const Field> fields, Where where) {
  atPlace(Place::here(where), [&] {
    Slots::Table& table = slots.table();
    FileSlot* open = table.find(slot);
    if (!open) raiseError(52);
    if (open->mode == FileMode::Input) raiseError(54);
    // The line is built whole before any byte enters the buffer. Texts a and b give "a","b" and CR
    // LF; no fields give no bytes at all, not even the line end.
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (const auto* text = std::get_if<std::string>(&fields[i])) {
        line += '"';
        line += *text;
        line += '"';
      } else {
        line += numberText(std::get<float>(fields[i]));
      }
      line += i + 1 < fields.size() ? "," : "\r\n";
    }
    putBytes(table, slot, *open, line);
  });
}

}  // namespace npc
