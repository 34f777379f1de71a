#include "platform/posix_file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "base/paths.hpp"
#include "platform/robust.hpp"
#include "platform/signals.hpp"

namespace npc {

namespace {

// Names of temporary files begin with this; a leading point never passes
// the name check, so no record file is ever called so. Every one of them,
// named at its making or only for the instant between its link and its
// rename, is locked (flock) by the run that writes it, so that a later run
// can tell a dead run's leftover from a live run's file.
constexpr std::string_view temporaryPrefix = ".npcedit-";
constexpr std::string_view linkPrefix = ".npcedit-new-";
constexpr int lockPollMs = 10;
// Tries at a random name that is free, at a lookup that a rename in the
// folder raced (openat2 gives EAGAIN then), and at an attribute list or
// value that grew between its size and its read (ERANGE).
constexpr int attempts = 100;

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
  s.mode = st.st_mode & 07777;
  s.links = st.st_nlink;
  s.size = static_cast<std::uint64_t>(st.st_size);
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

// How far the folder's change stamps can be trusted to tell changes apart.
// Since Linux 6.13 ext4, xfs, btrfs and tmpfs stamp a change finely when
// the last stamp was looked at.
PosixFileSystem::Stamps stampsOf(int root) {
  using Stamps = PosixFileSystem::Stamps;
  struct statfs fs {};
  if (::fstatfs(root, &fs) != 0) return Stamps::untrusted;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
      return Stamps::untrusted;
    case 0xEF53:        // ext4
    case 0x58465342:    // xfs
    case 0x9123683E:    // btrfs
    case 0x01021994: {  // tmpfs
      utsname host{};
      int major = 0, minor = 0;
      if (::uname(&host) == 0 && std::sscanf(host.release, "%d.%d", &major, &minor) == 2 &&
          (major > 6 || (major == 6 && minor >= 13)))
        return Stamps::apartAfterALook;
      return Stamps::coarse;
    }
    default: return Stamps::coarse;
  }
}

}  // namespace

PosixFileSystem::PosixFileSystem(const std::string& root) {
  root_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_ < 0) {
    rootError_ = errno;
    return;
  }
  // An unnamed temporary file is named through /proc: without it, named ones.
  unnamedTemporaries_ = ::access("/proc/self/fd", X_OK) == 0;
  stamps_ = stampsOf(root_);
  struct stat st {};
  if (::fstat(root_, &st) == 0) rootDevice_ = st.st_dev;
}

PosixFileSystem::~PosixFileSystem() {
  if (locked_) unlock();
  if (root_ >= 0) ::close(root_);
}

int PosixFileSystem::openBelow(const std::string& path, int flags, unsigned mode) {
  flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  for (int attempt = 0; confinement_ != Confinement::noLinks; ++attempt) {
    const long fd = robust([&] { return openat2Call(root_, at(path), flags, mode); });
    if (fd >= 0) {
      confinement_ = Confinement::kernel;
      return static_cast<int>(fd);
    }
    if (errno == EAGAIN && attempt < attempts && pendingEndSignal() == 0) continue;  // a rename raced the lookup
    if (confinement_ == Confinement::kernel || (errno != ENOSYS && errno != EPERM)) return -1;
    // Once per run, at the first refusal that may be openat2's own: where
    // it is missing (ENOSYS) or filtered (EPERM), links are refused instead.
    const int error = errno;
    const long probe = robust([&] { return openat2Call(root_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
    if (probe >= 0) {
      ::close(static_cast<int>(probe));
      confinement_ = Confinement::kernel;
      errno = error;
      return -1;
    }
    confinement_ = Confinement::noLinks;
  }
  const int fd = robust([&] { return ::openat(root_, at(path), flags | O_NOFOLLOW, static_cast<mode_t>(mode)); });
  return fd;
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
  if (robust([&] { return ::fstat(fd, &st); }) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    ::close(fd);
    return {-1, error};
  }
  // O_NONBLOCK is the only status flag that the opening sets.
  static_cast<void>(::fcntl(fd, F_SETFL, 0));
  return {fd, 0};
}

// Every read looks at the ending signal first, so that no loop over the
// bytes of a file (a huge sparse one, say) can outlast it.
Transfer PosixFileSystem::read(FileHandle file, std::span<char> into) {
  if (pendingEndSignal() != 0) return {0, EINTR};
  const ssize_t n = robust([&] { return ::read(file, into.data(), into.size()); });
  if (n >= 0) return {static_cast<std::size_t>(n), 0};
  return {0, errno};
}

Transfer PosixFileSystem::write(FileHandle file, std::span<const char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = robust([&] { return ::write(file, bytes.data() + done, bytes.size() - done); });
    if (n < 0) return {done, errno};
    if (n == 0) return {done, 0};
    done += static_cast<std::size_t>(n);
  }
  return {done, 0};
}

int PosixFileSystem::truncate(FileHandle file, std::uint64_t length) {
  return robust([&] { return ::ftruncate(file, static_cast<off_t>(length)); }) == 0 ? 0 : errno;
}

int PosixFileSystem::reserve(FileHandle file, std::uint64_t length) {
  // Mode 0 only: posix_fallocate's fallback would write into the file.
  return robust([&] { return ::fallocate(file, 0, 0, static_cast<off_t>(length)); }) == 0 ? 0 : errno;
}

int PosixFileSystem::seek(FileHandle file, std::uint64_t position) {
  return robust([&] { return ::lseek(file, static_cast<off_t>(position), SEEK_SET); }) < 0 ? errno : 0;
}

int PosixFileSystem::appendAtEnd(FileHandle file) {
  const int flags = robust([&] { return ::fcntl(file, F_GETFL); });
  if (flags < 0) return errno;
  return robust([&] { return ::fcntl(file, F_SETFL, flags | O_APPEND); }) == 0 ? 0 : errno;
}

Result<FileStatus> PosixFileSystem::status(FileHandle file) {
  struct stat st {};
  if (robust([&] { return ::fstat(file, &st); }) != 0) return {{}, errno};
  return {statusOf(st), 0};
}

Result<FileStatus> PosixFileSystem::status(const std::string& path, bool followLinks) {
  if (root_ < 0) return {{}, rootError_};
  struct stat st {};
  if (robust([&] { return ::fstatat(root_, at(path), &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW); }) != 0)
    return {{}, errno};
  return {statusOf(st), 0};
}

int PosixFileSystem::flush(FileHandle file) {
  return robust([&] { return ::fsync(file); }) == 0 ? 0 : errno;
}

int PosixFileSystem::close(FileHandle file) {
  // After EINTR the descriptor is gone on Linux: retrying could close another.
  if (::close(file) == 0 || errno == EINTR) return 0;
  return errno;
}

int PosixFileSystem::changeMode(FileHandle file, unsigned mode) {
  return robust([&] { return ::fchmod(file, static_cast<mode_t>(mode)); }) == 0 ? 0 : errno;
}

int PosixFileSystem::changeOwner(FileHandle file, unsigned owner, unsigned group) {
  return robust([&] { return ::fchown(file, static_cast<uid_t>(owner), static_cast<gid_t>(group)); }) == 0 ? 0 : errno;
}

namespace {

// The attributes that travel with a file's content to its replacement. The
// integrity, capability and trusted ones describe the old content or grant
// rights, and are never copied.
constexpr std::string_view accessAcl = "system.posix_acl_access";
constexpr std::string_view selinuxLabel = "security.selinux";

bool travels(std::string_view name) { return name == accessAcl || name == selinuxLabel || name.starts_with("user."); }

// The attribute's value; error ENODATA where the file has none.
Result<std::string> attribute(int fd, const char* name) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const ssize_t size = robust([&] { return ::fgetxattr(fd, name, nullptr, 0); });
    if (size < 0) return {{}, errno};
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = robust([&] { return ::fgetxattr(fd, name, value.data(), value.size()); });
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return {std::move(value), 0};
    }
    if (errno != ERANGE) return {{}, errno};  // ERANGE: it grew meanwhile
  }
  return {{}, ERANGE};
}

Result<std::vector<std::string>> attributeNames(int fd) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const ssize_t size = robust([&] { return ::flistxattr(fd, nullptr, 0); });
    if (size < 0) return {{}, errno == ENOTSUP ? 0 : errno};
    if (size == 0) return {{}, 0};
    std::string all(static_cast<std::size_t>(size), '\0');
    const ssize_t got = robust([&] { return ::flistxattr(fd, all.data(), all.size()); });
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return {{}, errno == ENOTSUP ? 0 : errno};
    std::vector<std::string> names;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const std::size_t end = all.find('\0', at);
      names.push_back(all.substr(at, end - at));
      at = end == std::string::npos ? all.size() : end + 1;
    }
    return {std::move(names), 0};
  }
  return {{}, ERANGE};
}

}  // namespace

int PosixFileSystem::copyAttributes(FileHandle from, FileHandle to) {
  auto names = attributeNames(from);
  if (!names.ok()) return names.error;
  bool hadAcl = false;
  for (const std::string& name : names.value) {
    if (!travels(name)) continue;
    auto value = attribute(from, name.c_str());
    if (value.error == ENODATA) continue;  // gone meanwhile
    if (!value.ok()) return value.error;
    auto set = [&] {
      return robust([&] { return ::fsetxattr(to, name.c_str(), value.value.data(), value.value.size(), 0); });
    };
    if (name == accessAcl) hadAcl = true;
    // Set only where it differs: a file system that keeps no such
    // attribute still takes a replacement that needs none.
    auto now = attribute(to, name.c_str());
    if (now.ok() && now.value == value.value) continue;
    // The policy's label stays where the old one is refused.
    if (set() != 0 && name != selinuxLabel) return errno;
  }
  // An entry inherited from the folder's default that the old file lacked.
  if (!hadAcl && robust([&] { return ::fremovexattr(to, accessAcl.data()); }) != 0 && errno != ENODATA &&
      errno != ENOTSUP)
    return errno;
  return 0;
}

bool PosixFileSystem::appendOnly(const std::string& directory) const {
  struct statx st {};
  if (robust([&] { return ::statx(root_, at(directory), AT_SYMLINK_NOFOLLOW, 0, &st); }) != 0) return false;
  return (st.stx_attributes_mask & STATX_ATTR_APPEND) != 0 && (st.stx_attributes & STATX_ATTR_APPEND) != 0;
}

bool PosixFileSystem::rootRemoved() const {
  // A removed folder refuses new entries with EPERM or ENOENT; only its
  // link count tells.
  struct stat st {};
  return robust([&] { return ::fstat(root_, &st); }) == 0 && st.st_nlink == 0;
}

Result<Temporary> PosixFileSystem::createTemporary(const std::string& directory) {
  if (root_ < 0) return {{}, rootError_};
  auto refused = [&](int error) -> Result<Temporary> { return {{}, removedRootOr(directory, error)}; };
  // Unnamed, so a run that dies leaves nothing; it is named through /proc.
  // Locked before it has any name, so that no sweep takes it for a leftover
  // in the instant between its link and its rename.
  if (unnamedTemporaries_) {
    const int fd = openBelow(directory, O_TMPFILE | O_RDWR, 0666);
    if (fd >= 0) {
      static_cast<void>(robust([&] { return ::flock(fd, LOCK_EX); }));
      return {{fd, directory, ""}, 0};
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return refused(errno);
  }
  // A named one could never be renamed or removed there.
  if (appendOnly(directory)) return {{}, EPERM};
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::string path = joinedPath(directory, std::string(temporaryPrefix) + randomSuffix());
    const int fd = openBelow(path, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return refused(errno);
    }
    // A later run's sweep may have taken it for a leftover before the lock:
    // then its name is gone, and another one is made.
    if (robust([&] { return ::flock(fd, LOCK_EX); }) == 0 && !namesFile(path, fd)) {
      ::close(fd);
      continue;
    }
    return {{fd, directory, std::move(path)}, 0};
  }
  return {{}, EEXIST};
}

int PosixFileSystem::removedRootOr(const std::string& directory, int error) const {
  return directory.empty() && rootRemoved() ? ENOENT : error;
}

bool PosixFileSystem::namesFile(const std::string& path, int fd) const {
  struct stat held {};
  struct stat named {};
  return robust([&] { return ::fstat(fd, &held); }) == 0 &&
         robust([&] { return ::fstatat(root_, path.c_str(), &named, AT_SYMLINK_NOFOLLOW); }) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

int PosixFileSystem::publish(Temporary& temporary, const std::string& target, bool replace) {
  if (root_ < 0) return rootError_;
  const int error = publishOnce(temporary, target, replace);
  // A removed folder refuses the link with ENOENT or EPERM: only its link count tells.
  return error != 0 ? removedRootOr(temporary.directory, error) : 0;
}

namespace {

// The folder's own calls, below its root; the host's errno, 0 when done.
int linkBelow(int root, int fromDir, const char* from, const char* to, int flags) {
  return robust([&] { return ::linkat(fromDir, from, root, to, flags); }) == 0 ? 0 : errno;
}
int renameBelow(int root, const char* from, const char* to) {
  return robust([&] { return ::renameat(root, from, root, to); }) == 0 ? 0 : errno;
}
void unlinkBelow(int root, const char* name) {
  static_cast<void>(robust([&] { return ::unlinkat(root, name, 0); }));
}

}  // namespace

int PosixFileSystem::publishOnce(Temporary& temporary, const std::string& target, bool replace) {
  if (temporary.path.empty()) return publishUnnamed(temporary, target, replace);
  if (replace) {
    if (int error = renameBelow(root_, temporary.path.c_str(), at(target)); error != 0) return error;
  } else if (robust([&] { return ::renameat2(root_, temporary.path.c_str(), root_, at(target), RENAME_NOREPLACE); }) !=
             0) {
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without RENAME_NOREPLACE: a link fails where the name is taken.
    const int error = linkBelow(root_, root_, temporary.path.c_str(), at(target), 0);
    if (error == EPERM || error == EOPNOTSUPP) {
      // Nor links (FAT through FUSE): the folder's hold keeps other runs
      // out, so the name is looked up once more and the file renamed to it.
      struct stat named {};
      if (robust([&] { return ::fstatat(root_, at(target), &named, AT_SYMLINK_NOFOLLOW); }) == 0) return EEXIST;
      if (errno != ENOENT) return errno;
      if (int renamed = renameBelow(root_, temporary.path.c_str(), at(target)); renamed != 0) return renamed;
    } else if (error != 0) {
      return error;
    } else {
      unlinkBelow(root_, temporary.path.c_str());
    }
  }
  temporary.path.clear();
  return 0;
}

int PosixFileSystem::publishUnnamed(Temporary& temporary, const std::string& target, bool replace) {
  const std::string self = "/proc/self/fd/" + std::to_string(temporary.handle);
  if (!replace) return linkBelow(root_, AT_FDCWD, self.c_str(), at(target), AT_SYMLINK_FOLLOW);
  // No call links a file over an existing name: it gets a name of its own
  // first, for the instant until the rename; not in a folder where that
  // name could not be taken back.
  if (appendOnly(temporary.directory)) return EPERM;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const std::string named = joinedPath(temporary.directory, std::string(linkPrefix) + randomSuffix());
    if (int error = linkBelow(root_, AT_FDCWD, self.c_str(), named.c_str(), AT_SYMLINK_FOLLOW); error != 0) {
      if (error == EEXIST) continue;
      return error;
    }
    if (int error = renameBelow(root_, named.c_str(), at(target)); error != 0) {
      unlinkBelow(root_, named.c_str());
      return error;
    }
    return 0;
  }
  return EEXIST;
}

Result<std::string> PosixFileSystem::pathOf(int fd) const {
  if (root_ < 0) return {{}, rootError_};
  // The kernel knows where both are; the file's name is taken relative to
  // the root's, and only while it still names that file.
  auto where = [](int descriptor) {
    char path[4096];
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    const ssize_t n = ::readlink(self.c_str(), path, sizeof path);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return std::string();
    return std::string(path, static_cast<std::size_t>(n));
  };
  const std::string root = where(root_), made = where(fd);
  const std::string below = root == "/" ? root : root + "/";
  if (root.empty() || !made.starts_with(below)) return {{}, ENOENT};
  std::string path = made.substr(below.size());
  if (!namesFile(path, fd)) return {{}, ENOENT};
  return {std::move(path), 0};
}

int PosixFileSystem::removeMade(FileHandle file) {
  auto path = pathOf(file);
  if (!path.ok()) return path.error;
  return robust([&] { return ::unlinkat(root_, path.value.c_str(), 0); }) == 0 ? 0 : errno;
}

Result<std::string> PosixFileSystem::directoryOf(FileHandle file) {
  auto path = pathOf(file);
  if (!path.ok()) return path;
  const std::size_t slash = path.value.rfind('/');
  return {slash == std::string::npos ? std::string() : path.value.substr(0, slash), 0};
}

void PosixFileSystem::discard(Temporary& temporary) {
  if (!temporary.path.empty()) static_cast<void>(robust([&] { return ::unlinkat(root_, temporary.path.c_str(), 0); }));
}

int PosixFileSystem::syncDirectory(const std::string& directory) {
  if (root_ < 0) return rootError_;
  int fd = root_;
  if (!directory.empty()) {
    fd = openBelow(directory, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return errno;
  }
  const int r = robust([&] { return ::fsync(fd); });
  const int error = r == 0 || errno == EINVAL ? 0 : errno;  // EINVAL: no such sync here
  if (fd != root_) ::close(fd);
  return error;
}

// Read with getdents64 itself: fdopendir would set close-on-exec again and
// look at the descriptor once more; a removed folder refuses it (ENOENT).
// A temporary file found on the way is removed when its writer is gone.
Result<std::vector<std::string>> PosixFileSystem::list(const std::string& directory) {
  if (root_ < 0) return {{}, rootError_};
  const int fd = directory.empty() ? root_ : openBelow(directory, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return {{}, errno};
  if (fd == root_ && robust([&] { return ::lseek(fd, 0, SEEK_SET); }) < 0) return {{}, errno};
  Result<std::vector<std::string>> names;
  std::vector<std::string> leftovers;
  alignas(8) char buffer[32768];
  for (;;) {
    const ssize_t n = robust([&] { return ::getdents64(fd, buffer, sizeof buffer); });
    if (n < 0) {
      names.error = errno;
      break;
    }
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      std::string_view name(entry->d_name);
      at += entry->d_reclen;
      if (name == "." || name == "..") continue;
      if (name.starts_with(temporaryPrefix)) {
        leftovers.push_back(joinedPath(directory, name));
        continue;
      }
      names.value.emplace_back(name);
    }
  }
  if (fd != root_) ::close(fd);
  if (names.ok())
    for (const std::string& path : leftovers) removeIfLeftover(path);
  return names;
}

namespace {

std::int64_t nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

}  // namespace

// The widest step a stamp with these nanoseconds can come from is the
// largest power of ten they are a multiple of (100 ns on some, 10 ms on
// exFAT); whole seconds are taken for FAT's two.
bool coarseStampSettled(std::int64_t changed, std::int64_t now) {
  const std::int64_t fraction = changed % 1'000'000'000;
  std::int64_t step = 2'000'000'000;
  if (fraction != 0) {
    step = 1;
    while (fraction % (step * 10) == 0) step *= 10;
  }
  return now >= changed + step;
}

// The change time of the folder tells what its entries did. The kernel
// stamps a change with its coarse clock, cut to the file system's step: a
// change later than now gets a later stamp only once a whole step has
// passed since the last one, so a version read before that is not settled.
// File systems that stamp the first change after a look finely (and so
// apart from the stamp looked at) are settled at once; those whose stamps
// come from another machine or a helper process, or may be cached, never.
Result<FolderVersion> PosixFileSystem::version(const std::string& directory) {
  if (root_ < 0) return {{}, rootError_};
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return {{}, errno};
  struct stat st {};
  if (robust([&] { return ::fstatat(root_, at(directory), &st, 0); }) != 0) return {{}, errno};
  FolderVersion v;
  v.device = st.st_dev;
  v.inode = st.st_ino;
  v.changed = nanoseconds(st.st_ctim);
  // The stamps' kind is the root's file system's: a folder mounted below it
  // may be of another kind, whose stamps are not known.
  switch (st.st_dev == rootDevice_ ? stamps_ : Stamps::untrusted) {
    case Stamps::apartAfterALook: v.settled = st.st_ctim.tv_nsec != 0; break;
    case Stamps::coarse: v.settled = coarseStampSettled(v.changed, nanoseconds(now)); break;
    case Stamps::untrusted: v.settled = false; break;
  }
  return {v, 0};
}

int PosixFileSystem::mayCreateIn(const std::string& directory) {
  if (root_ < 0) return rootError_;
  if (const int removed = removedRootOr(directory, 0)) return removed;  // which the access check would not tell
  return robust([&] { return ::faccessat(root_, at(directory), W_OK | X_OK, AT_EACCESS); }) == 0 ? 0 : errno;
}

void PosixFileSystem::removeIfLeftover(const std::string& path) {
  const int fd = openBelow(path, O_RDONLY | O_NOFOLLOW, 0);
  if (fd < 0) return;
  // Held by its writer while that run lives; where file locks fail, a
  // leftover cannot be told from a live file and stays.
  if (robust([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0 && namesFile(path, fd))
    static_cast<void>(robust([&] { return ::unlinkat(root_, path.c_str(), 0); }));
  ::close(fd);
}

int PosixFileSystem::lock(int timeoutMs) {
  if (root_ < 0) return rootError_;
  if (locked_) return 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (robust([&] { return ::flock(root_, LOCK_EX | LOCK_NB); }) == 0) {
      locked_ = true;
      return 0;
    }
    if (errno == EINTR) return EINTR;         // an ending signal came
    if (errno != EWOULDBLOCK) return ENOLCK;  // EBADF, ENOLCK, EOPNOTSUPP: no locks here
    if (std::chrono::steady_clock::now() >= deadline) return ETIMEDOUT;
    if (waitFor(-1, 0, lockPollMs) == Wake::signal) return EINTR;
  }
}

// Unlocking a descriptor that holds no lock changes nothing.
void PosixFileSystem::unlock() {
  ::flock(root_, LOCK_UN);
  locked_ = false;
}

}  // namespace npc
