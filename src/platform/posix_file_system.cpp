#include "platform/posix_file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>

#include "platform/signals.hpp"

namespace npc {

namespace {

// Names of temporary files begin with this; a leading point never passes
// the name check, so no record file is ever called so.
constexpr std::string_view temporaryPrefix = ".npcedit-";
// Names a published file passes through between its link and its rename;
// one left there by a run that died in that instant is removed by the next
// run that holds the folder's lock.
constexpr std::string_view linkPrefix = ".npcedit-new-";
constexpr int lockPollMs = 10;

// After EINTR a call is tried again, unless an ending signal came: then
// the call fails with EINTR and the run ends.
bool retry() { return errno == EINTR && pendingEndSignal() == 0; }

// The root itself for an empty path.
const char* at(const std::string& path) { return path.empty() ? "." : path.c_str(); }

std::string joined(const std::string& directory, std::string_view name) {
  return directory.empty() ? std::string(name) : directory + "/" + std::string(name);
}

FileStatus statusOf(const struct stat& st) {
  FileStatus s;
  if (S_ISREG(st.st_mode))
    s.kind = FileKind::regular;
  else if (S_ISDIR(st.st_mode))
    s.kind = FileKind::directory;
  else if (S_ISLNK(st.st_mode))
    s.kind = FileKind::symlink;
  s.mode = st.st_mode & 07777;
  s.links = st.st_nlink;
  s.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
  s.owner = st.st_uid;
  s.group = st.st_gid;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  return s;
}

std::string randomSuffix() {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 pick(seed());
  std::uniform_int_distribution<std::size_t> letter(0, sizeof letters - 2);
  std::string s;
  for (int i = 0; i < 8; ++i) s += letters[letter(pick)];
  return s;
}

long openat2Call(int dir, const char* path, int flags, unsigned mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return ::syscall(SYS_openat2, dir, path, &how, sizeof how);
}

}  // namespace

PosixFileSystem::PosixFileSystem(const std::string& root) {
  root_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_ < 0) {
    rootError_ = errno;
    return;
  }
  // Once per run: where openat2 is missing (ENOSYS) or filtered (EPERM),
  // links are refused instead.
  const long probe = openat2Call(root_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  confined_ = probe >= 0;
  if (probe >= 0) ::close(static_cast<int>(probe));
  // An unnamed temporary file is named through /proc: without it, named ones.
  unnamedTemporaries_ = ::access("/proc/self/fd", X_OK) == 0;
}

PosixFileSystem::~PosixFileSystem() {
  if (locked_) unlock();
  if (root_ >= 0) ::close(root_);
}

int PosixFileSystem::openBelow(const std::string& path, int flags, unsigned mode) {
  flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  for (int attempt = 0;; ++attempt) {
    const long fd = confined_ ? openat2Call(root_, at(path), flags, mode)
                              : ::openat(root_, at(path), flags | O_NOFOLLOW, static_cast<mode_t>(mode));
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == EAGAIN && confined_ && attempt < 100 && pendingEndSignal() == 0) continue;  // a rename raced the lookup
    if (!retry()) return -1;
  }
}

Result<FileHandle> PosixFileSystem::open(const std::string& path, OpenMode mode) {
  if (root_ < 0) return {-1, rootError_};
  int flags = 0;
  switch (mode) {
    case OpenMode::read: flags = O_RDONLY; break;
    case OpenMode::write: flags = O_WRONLY; break;
    case OpenMode::readWrite: flags = O_RDWR; break;
    case OpenMode::createReadWrite: flags = O_RDWR | O_CREAT; break;
  }
  // O_NONBLOCK: a FIFO without a partner must not hold the opening up. The
  // kind is taken from the opened descriptor, so nothing can change between
  // the look and the open.
  const int fd = openBelow(path, flags, 0666);
  if (fd < 0) return {-1, errno};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    ::close(fd);
    return {-1, error};
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return {fd, 0};
}

// Every read looks at the ending signal first, so that no loop over the
// bytes of a file (a huge sparse one, say) can outlast it.
Transfer PosixFileSystem::read(FileHandle file, std::span<char> into) {
  for (;;) {
    if (pendingEndSignal() != 0) return {0, EINTR};
    ssize_t n = ::read(file, into.data(), into.size());
    if (n >= 0) return {static_cast<std::size_t>(n), 0};
    if (!retry()) return {0, errno};
  }
}

Transfer PosixFileSystem::write(FileHandle file, std::span<const char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(file, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (retry()) continue;
      return {done, errno};
    }
    if (n == 0) return {done, 0};
    done += static_cast<std::size_t>(n);
  }
  return {done, 0};
}

int PosixFileSystem::truncate(FileHandle file, std::uint64_t length) {
  int r;
  do r = ::ftruncate(file, static_cast<off_t>(length));
  while (r != 0 && retry());
  return r == 0 ? 0 : errno;
}

int PosixFileSystem::seek(FileHandle file, std::uint64_t position) {
  return ::lseek(file, static_cast<off_t>(position), SEEK_SET) < 0 ? errno : 0;
}

Result<FileStatus> PosixFileSystem::status(FileHandle file) {
  struct stat st {};
  if (::fstat(file, &st) != 0) return {{}, errno};
  return {statusOf(st), 0};
}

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

int PosixFileSystem::changeMode(FileHandle file, unsigned mode) {
  return ::fchmod(file, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int PosixFileSystem::changeOwner(FileHandle file, unsigned owner, unsigned group) {
  return ::fchown(file, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0 ? 0 : errno;
}

Result<Temporary> PosixFileSystem::createTemporary(const std::string& directory) {
  if (root_ < 0) return {{}, rootError_};
  // Unnamed, so a run that dies leaves nothing; it is named through /proc.
  if (unnamedTemporaries_) {
    const int fd = openBelow(directory, O_TMPFILE | O_RDWR, 0666);
    if (fd >= 0) return {{fd, directory, ""}, 0};
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return {{}, errno};
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = joined(directory, std::string(temporaryPrefix) + randomSuffix());
    const int fd = openBelow(path, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) return {{fd, directory, std::move(path)}, 0};
    if (errno != EEXIST) return {{}, errno};
  }
  return {{}, EEXIST};
}

int PosixFileSystem::publish(Temporary& temporary, const std::string& target, bool replace) {
  if (root_ < 0) return rootError_;
  if (temporary.path.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(temporary.handle);
    if (!replace) return ::linkat(AT_FDCWD, self.c_str(), root_, at(target), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    // No call links a file over an existing name: it gets a name of its own
    // first, for the instant until the rename.
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string named = joined(temporary.directory, std::string(linkPrefix) + randomSuffix());
      if (::linkat(AT_FDCWD, self.c_str(), root_, named.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        if (errno == EEXIST) continue;
        return errno;
      }
      if (::renameat(root_, named.c_str(), root_, at(target)) != 0) {
        const int error = errno;
        ::unlinkat(root_, named.c_str(), 0);
        return error;
      }
      return 0;
    }
    return EEXIST;
  }
  if (replace) {
    if (::renameat(root_, temporary.path.c_str(), root_, at(target)) != 0) return errno;
  } else if (::renameat2(root_, temporary.path.c_str(), root_, at(target), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without RENAME_NOREPLACE: a link fails where the name is taken.
    if (::linkat(root_, temporary.path.c_str(), root_, at(target), 0) != 0) return errno;
    ::unlinkat(root_, temporary.path.c_str(), 0);
  }
  temporary.path.clear();
  return 0;
}

void PosixFileSystem::discard(Temporary& temporary) {
  if (root_ >= 0 && !temporary.path.empty()) ::unlinkat(root_, temporary.path.c_str(), 0);
  temporary.path.clear();
}

int PosixFileSystem::syncDirectory(const std::string& directory) {
  if (root_ < 0) return rootError_;
  int fd = root_;
  if (!directory.empty()) {
    fd = openBelow(directory, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return errno;
  }
  int r;
  do r = ::fsync(fd);
  while (r != 0 && retry());
  const int error = r == 0 || errno == EINVAL ? 0 : errno;  // EINVAL: no such sync here
  if (fd != root_) ::close(fd);
  return error;
}

Result<std::vector<std::string>> PosixFileSystem::list(const std::string& directory) {
  if (root_ < 0) return {{}, rootError_};
  const int fd = openBelow(directory, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return {{}, errno};
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    int error = errno;
    ::close(fd);
    return {{}, error};
  }
  Result<std::vector<std::string>> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      names.error = errno;
      break;
    }
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.value.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

int PosixFileSystem::lock(int timeoutMs) {
  if (root_ < 0) return rootError_;
  if (locked_) return 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (::flock(root_, LOCK_EX | LOCK_NB) == 0) {
      locked_ = true;
      removeLeftovers();
      return 0;
    }
    if (errno == EINTR) {
      if (pendingEndSignal() != 0) return EINTR;
      continue;
    }
    if (errno != EWOULDBLOCK) return ENOLCK;  // EBADF, ENOLCK, EOPNOTSUPP: no locks here
    if (std::chrono::steady_clock::now() >= deadline) return ETIMEDOUT;
    if (waitFor(-1, 0, lockPollMs) == Wake::signal) return EINTR;
  }
}

void PosixFileSystem::unlock() {
  if (!locked_) return;
  ::flock(root_, LOCK_UN);
  locked_ = false;
}

void PosixFileSystem::removeLeftovers() {
  auto names = list("");
  for (const std::string& name : names.value)
    if (name.starts_with(linkPrefix)) ::unlinkat(root_, name.c_str(), 0);
}

}  // namespace npc
