// The host's file system for the record files: POSIX calls below one
// directory descriptor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ports/file_system.hpp"

namespace npc {

// The host's own file system below one directory; paths never start with
// '/' and never hold "." or ".." components. Files are opened with
// openat2(RESOLVE_BENEATH), so the kernel keeps every path below the root;
// where openat2 is missing or filtered, every symbolic link is refused.
class PosixFileSystem final : public FileSystem {
 public:
  // How far the folder's change stamps tell changes apart (see version).
  enum class Stamps { apartAfterALook, coarse, untrusted };

  explicit PosixFileSystem(const std::string& root = ".");
  ~PosixFileSystem() override;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  Result<FileHandle> open(const std::string& path, OpenMode mode) override;
  Transfer read(FileHandle file, std::span<char> into) override;
  Transfer write(FileHandle file, std::span<const char> bytes) override;
  int truncate(FileHandle file, std::uint64_t length) override;
  int reserve(FileHandle file, std::uint64_t length) override;
  int seek(FileHandle file, std::uint64_t position) override;
  int appendAtEnd(FileHandle file) override;
  Result<FileStatus> status(FileHandle file) override;
  Result<FileStatus> status(const std::string& path, bool followLinks) override;
  int flush(FileHandle file) override;
  int close(FileHandle file) override;
  int changeMode(FileHandle file, unsigned mode) override;
  int changeOwner(FileHandle file, unsigned owner, unsigned group) override;
  int copyAttributes(FileHandle from, FileHandle to) override;
  Result<Temporary> createTemporary(const std::string& directory) override;
  int publish(Temporary& temporary, const std::string& target, bool replace) override;
  int removeMade(FileHandle file) override;
  Result<std::string> directoryOf(FileHandle file) override;
  void discard(Temporary& temporary) override;
  int syncDirectory(const std::string& directory) override;
  Result<std::vector<std::string>> list(const std::string& directory) override;
  Result<FolderVersion> version(const std::string& directory) override;
  int mayCreateIn(const std::string& directory) override;
  int lock(int timeoutMs) override;
  void unlock() override;

 private:
  // Opens path below the root, confined, without blocking.
  int openBelow(const std::string& path, int flags, unsigned mode);
  // Removes the temporary file at path if no live run holds it.
  void removeIfLeftover(const std::string& path);
  bool namesFile(const std::string& path, int fd) const;  // path still names fd's file
  bool rootRemoved() const;
  // ENOENT where directory is the root and the root has been removed (an
  // error of its own would not tell), else error.
  int removedRootOr(const std::string& directory, int error) const;
  int publishOnce(Temporary& temporary, const std::string& target, bool replace);
  int publishUnnamed(Temporary& temporary, const std::string& target, bool replace);  // an O_TMPFILE file
  // Whether new entries in directory could never be taken away again.
  bool appendOnly(const std::string& directory) const;
  // The path below the root that still names fd's file; ENOENT where none.
  Result<std::string> pathOf(int fd) const;

  int root_ = -1;
  int rootError_ = 0;  // why the root could not be opened
  // Whether the kernel confines the paths (openat2), or links are refused;
  // found at the first opening.
  enum class Confinement { unknown, kernel, noLinks };
  Confinement confinement_ = Confinement::unknown;
  bool unnamedTemporaries_ = false;
  Stamps stamps_ = Stamps::untrusted;  // the root's file system's
  dev_t rootDevice_ = 0;
  bool locked_ = false;
};

// Whether a folder change stamped at changed (nanoseconds) is settled at
// now, where stamps come from the kernel's coarse clock cut to the file
// system's step: a whole step has passed, so any later change gets a later
// stamp.
bool coarseStampSettled(std::int64_t changed, std::int64_t now);

}  // namespace npc
