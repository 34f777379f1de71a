// The file system as the record files see it: a directory tree below one
// root, reached by relative '/'-separated paths of real entry names. Every
// failure comes back as the host's errno value; nothing here throws.
//
// A record file is a regular file below the root: opening anything else (a
// FIFO, a socket, a device, a directory) fails with ENXIO or EISDIR and never
// blocks, and a path that leaves the root, through a link or otherwise,
// fails with EXDEV or ELOOP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace npc {

using FileHandle = int;

enum class FileKind { regular, directory, symlink, other };

struct FileStatus {
  FileKind kind = FileKind::other;
  unsigned mode = 0;  // permission bits
  std::uint64_t links = 0;
  std::uint64_t size = 0;
  unsigned owner = 0;
  unsigned group = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool sameFile(const FileStatus& other) const { return device == other.device && inode == other.inode; }
};

enum class OpenMode {
  read,             // an existing file, read only
  write,            // an existing file, write only; nothing is cut
  readWrite,        // an existing file
  createReadWrite,  // read and write, created empty (0666 less the umask) when missing
};

template <class T>
struct Result {
  T value{};
  int error = 0;  // errno; 0 when the call succeeded

  bool ok() const noexcept { return error == 0; }
};

// A read or a write: count bytes were moved; error tells why it stopped short.
struct Transfer {
  std::size_t count = 0;
  int error = 0;
};

// What a directory's entries were at one moment: a later version that
// equals a settled one shows that no entry was made, removed or renamed in
// between. Not settled where the last change is too recent for the
// timestamps' steps to tell a later one apart.
struct FolderVersion {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t changed = 0;  // the status change time, in nanoseconds
  bool settled = false;

  bool unchangedAt(const FolderVersion& later) const {
    return settled && device == later.device && inode == later.inode && changed == later.changed;
  }
};

// A file built unseen before it takes a name: unnamed where the host can
// (nothing is left if the run dies), else a named file with a leading point.
struct Temporary {
  FileHandle handle = -1;
  std::string directory;  // where it will be named
  std::string path;       // relative to the root; empty while it has no name
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual Result<FileHandle> open(const std::string& path, OpenMode mode) = 0;
  virtual Transfer read(FileHandle file, std::span<char> into) = 0;
  // Writes all of bytes unless the host stops it; a short count comes with
  // the reason (0 when the host gave none).
  virtual Transfer write(FileHandle file, std::span<const char> bytes) = 0;
  virtual int truncate(FileHandle file, std::uint64_t length) = 0;
  // Makes room for length bytes from the start without changing a byte:
  // writes below length then cannot run out of space. EOPNOTSUPP where the
  // file system cannot.
  virtual int reserve(FileHandle file, std::uint64_t length) = 0;
  virtual int seek(FileHandle file, std::uint64_t position) = 0;
  // Every later write goes to the file's end, wherever other writers left
  // it (O_APPEND); a seek then moves only where reads start.
  virtual int appendAtEnd(FileHandle file) = 0;
  virtual Result<FileStatus> status(FileHandle file) = 0;
  // followLinks false: a symbolic link is reported as FileKind::symlink.
  virtual Result<FileStatus> status(const std::string& path, bool followLinks) = 0;
  virtual int flush(FileHandle file) = 0;  // to the disk
  virtual int close(FileHandle file) = 0;
  virtual int changeMode(FileHandle file, unsigned mode) = 0;
  virtual int changeOwner(FileHandle file, unsigned owner, unsigned group) = 0;
  // Gives to exactly from's access ACL, user attributes and security label
  // (a label that cannot be set is left as the policy made it).
  virtual int copyAttributes(FileHandle from, FileHandle to) = 0;
  // A new empty file inside directory ("" is the root), opened read-write,
  // created 0666 less the umask.
  virtual Result<Temporary> createTemporary(const std::string& directory) = 0;
  // Gives the temporary file the name target: over an existing file when
  // replace is set, else failing with EEXIST where the name is taken. The
  // old file stays whole until the new one has its name. ENOENT where the
  // folder has been removed; EPERM, before any entry is made, where the
  // folder is append-only and a name once made could not be taken back.
  virtual int publish(Temporary& temporary, const std::string& target, bool replace) = 0;
  // Removes the file open on file, which the run made, from the name inside
  // the root that still names it (one reached through a link, say).
  // ENOENT where no such name is found.
  virtual int removeMade(FileHandle file) = 0;
  // The directory inside the root ("" for the root) that holds the name
  // still naming the file open on file: where a file made through a link
  // has its entry. ENOENT where no such name is found.
  virtual Result<std::string> directoryOf(FileHandle file) = 0;
  // Forgets a temporary file that will not be published.
  virtual void discard(Temporary& temporary) = 0;
  // Makes the directory's entries (a rename, a new file) durable.
  virtual int syncDirectory(const std::string& directory) = 0;
  // The entry names of a directory ("" is the root), without "." and ".."
  // and without the names of temporary files. ENOENT for a folder removed
  // meanwhile.
  virtual Result<std::vector<std::string>> list(const std::string& directory) = 0;
  virtual Result<FolderVersion> version(const std::string& directory) = 0;
  // 0 where this process may make a new entry in directory (access lists
  // heeded), else why not (EACCES, EROFS ...). Nothing is made to find out.
  virtual int mayCreateIn(const std::string& directory) = 0;
  // An advisory lock on the root, shared by every run on it: waits up to
  // timeoutMs for another holder. ETIMEDOUT when it stays held; ENOLCK where
  // the host has no such locks (the caller goes on without); EINTR when an
  // ending signal came.
  virtual int lock(int timeoutMs) = 0;
  virtual void unlock() = 0;
};

}  // namespace npc
