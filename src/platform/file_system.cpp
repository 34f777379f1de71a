/*
 * Carries out file operations against one root directory, held open as a descriptor from
 * construction to destruction. Calls that take a path resolve it from that descriptor; the others
 * work on a handle that open or createTemporary returned. If the root could not be opened, its
 * errno is kept and every path call returns it. System call failures come back as errno values
 * beside the result, with 0 for success.
 */
#include "platform/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/signals.hpp"

namespace npc {

namespace {

// After EINTR a call is tried again, unless an ending signal came: then
// the call fails with EINTR and the run ends.
bool retry() { return errno == EINTR && pendingEndSignal() == 0; }

// The root itself for an empty path.
const char* at(const std::string& path) { return path.empty() ? "." : path.c_str(); }

FileStatus statusOf(const struct stat& st) {
  FileStatus s;
  if (S_ISREG(st.st_mode))
    s.kind = FileKind::regular;
  else if (S_ISDIR(st.st_mode))
    s.kind = FileKind::directory;
  else if (S_ISLNK(st.st_mode))
    s.kind = FileKind::symlink;
  // Keeps the permission, set-id and sticky bits and drops the file type: 0100644 becomes 0644.
  s.mode = st.st_mode & 07777;
  s.links = st.st_nlink;
  s.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
  return s;
}

}  // namespace

PosixFileSystem::PosixFileSystem(const std::string& root) {
  root_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_ < 0) rootError_ = errno;
}

PosixFileSystem::~PosixFileSystem() {
  if (root_ >= 0) ::close(root_);
}

// The caller owns the returned descriptor and has to pass it to close.
Result<FileHandle> PosixFileSystem::open(const std::string& path, OpenMode mode) {
  if (root_ < 0) return {-1, rootError_};
  int flags = O_CLOEXEC | O_NOCTTY;
  switch (mode) {
    case OpenMode::read: flags |= O_RDONLY; break;
    case OpenMode::write: flags |= O_WRONLY; break;
    case OpenMode::readWrite: flags |= O_RDWR; break;
    // Without O_EXCL or O_TRUNC an existing file is opened with its contents kept; the other modes
    // fail when the file is missing.
    case OpenMode::createReadWrite: flags |= O_RDWR | O_CREAT; break;
  }
  int fd;
  do fd = ::openat(root_, at(path), flags, 0666);
  while (fd < 0 && retry());
  if (fd < 0) return {-1, errno};
  return {fd, 0};
}

// Every read looks at the ending signal first, so that no loop over the
// bytes of a file (a huge sparse one, say) can outlast it.
Transfer PosixFileSystem::read(FileHandle file, std::span<char> into) {
  for (;;) {
    if (pendingEndSignal() != 0) return {0, EINTR};
    ssize_t n = ::read(file, into.data(), into.size());
    // A count of 0 with error 0 means the end of the file, or an empty span.
    if (n >= 0) return {static_cast<std::size_t>(n), 0};
    if (!retry()) return {0, errno};
  }
}

// Goes on after partial writes. The count is valid beside an error too: if 4 of 10 bytes went out
// before the disk filled, the result is 4 with ENOSPC.
Transfer PosixFileSystem::write(FileHandle file, std::span<const char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(file, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (retry()) continue;
      return {done, errno};
    }
    // Trying again could loop forever, so a short count can come back with error 0; callers need
    // to compare the count as well.
    if (n == 0) return {done, 0};
    done += static_cast<std::size_t>(n);
  }
  return {done, 0};
}

// A length beyond the present end extends the file with zero bytes. The file position does not
// move.
int PosixFileSystem::truncate(FileHandle file, std::uint64_t length) {
  return ::ftruncate(file, static_cast<off_t>(length)) == 0 ? 0 : errno;
}

int PosixFileSystem::seek(FileHandle file, std::uint64_t position) {
  return ::lseek(file, static_cast<off_t>(position), SEEK_SET) < 0 ? errno : 0;
}

Result<FileStatus> PosixFileSystem::status(FileHandle file) {
  struct stat st {};
  if (::fstat(file, &st) != 0) return {{}, errno};
  return {statusOf(st), 0};
}

// A symlink is reported as such only with followLinks false; otherwise the status is that of its
// target.
Result<FileStatus> PosixFileSystem::status(const std::string& path, bool followLinks) {
  if (root_ < 0) return {{}, rootError_};
  struct stat st {};
  if (::fstatat(root_, at(path), &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return {{}, errno};
  return {statusOf(st), 0};
}

int PosixFileSystem::flush(FileHandle file) {
  int r;
  do r = ::fsync(file);
  while (r != 0 && retry());
  return r == 0 ? 0 : errno;
}

int PosixFileSystem::close(FileHandle file) {
  // After EINTR the descriptor is gone on Linux: retrying could close another.
  if (::close(file) == 0 || errno == EINTR) return 0;
  return errno;
}

// The umask does not apply here, unlike the 0666 given when a file is created.
int PosixFileSystem::changeMode(FileHandle file, unsigned mode) {
  return ::fchmod(file, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

// The returned path is relative to the root, like the directory passed in. Closing the descriptor
// and removing or renaming the file are left to the caller.
Result<Temporary> PosixFileSystem::createTemporary(const std::string& directory, std::string_view prefix) {
  if (root_ < 0) return {{}, rootError_};
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 pick(seed());
  // sizeof counts the closing null: 63 - 2 = 61 is the index of the last of the 62 letters and
  // digits.
  std::uniform_int_distribution<std::size_t> letter(0, sizeof letters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = directory.empty() ? std::string() : directory + "/";
    path += prefix;
    for (int i = 0; i < 8; ++i) path += letters[letter(pick)];
    int fd;
    // O_EXCL makes a taken name fail, even one held by a symlink, so an existing file is not
    // opened by accident.
    do fd = ::openat(root_, path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    while (fd < 0 && retry());
    if (fd >= 0) return {{fd, std::move(path)}, 0};
    // Only a taken name is worth another draw; other errors would come back with a new name too.
    if (errno != EEXIST) return {{}, errno};
  }
  return {{}, EEXIST};
}

// An existing file at the target is replaced in one step.
int PosixFileSystem::rename(const std::string& from, const std::string& to) {
  if (root_ < 0) return rootError_;
  return ::renameat(root_, at(from), root_, at(to)) == 0 ? 0 : errno;
}

int PosixFileSystem::remove(const std::string& path) {
  if (root_ < 0) return rootError_;
  // With flag 0 this removes files and symlinks themselves, but not directories.
  return ::unlinkat(root_, at(path), 0) == 0 ? 0 : errno;
}

Result<std::vector<std::string>> PosixFileSystem::list(const std::string& directory) {
  if (root_ < 0) return {{}, rootError_};
  int fd = ::openat(root_, at(directory), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {{}, errno};
  // On success the stream owns fd and closedir closes it; on failure fd is still ours to close.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    // Saved first, because close may overwrite errno.
    int error = errno;
    ::close(fd);
    return {{}, error};
  }
  Result<std::vector<std::string>> names;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      // After a failure the names read so far stay in the result, so the error has to be checked
      // before the list is taken as complete.
      names.error = errno;
      break;
    }
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.value.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace npc
