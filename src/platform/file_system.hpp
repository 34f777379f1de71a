// The file system as the record files see it: a directory tree below one
// root, reached by relative '/'-separated paths of real entry names. Every
// failure comes back as the host's errno value; nothing here throws.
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

struct Temporary {
  FileHandle handle = -1;
  std::string path;  // relative to the root, like every other path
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
  virtual int seek(FileHandle file, std::uint64_t position) = 0;
  virtual Result<FileStatus> status(FileHandle file) = 0;
  // followLinks false: a symbolic link is reported as FileKind::symlink.
  virtual Result<FileStatus> status(const std::string& path, bool followLinks) = 0;
  virtual int flush(FileHandle file) = 0;  // to the disk
  virtual int close(FileHandle file) = 0;
  virtual int changeMode(FileHandle file, unsigned mode) = 0;
  // A new empty file named prefix + a unique suffix inside directory ("" is
  // the root), opened read-write, created 0666 less the umask.
  virtual Result<Temporary> createTemporary(const std::string& directory, std::string_view prefix) = 0;
  virtual int rename(const std::string& from, const std::string& to) = 0;
  virtual int remove(const std::string& path) = 0;
  // The entry names of a directory ("" is the root), without "." and "..".
  virtual Result<std::vector<std::string>> list(const std::string& directory) = 0;
};

// The host's own file system below one directory; paths never start with
// '/' and never hold "." or ".." components.
class PosixFileSystem final : public FileSystem {
 public:
  explicit PosixFileSystem(const std::string& root = ".");
  ~PosixFileSystem() override;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  Result<FileHandle> open(const std::string& path, OpenMode mode) override;
  Transfer read(FileHandle file, std::span<char> into) override;
  Transfer write(FileHandle file, std::span<const char> bytes) override;
  int truncate(FileHandle file, std::uint64_t length) override;
  int seek(FileHandle file, std::uint64_t position) override;
  Result<FileStatus> status(FileHandle file) override;
  Result<FileStatus> status(const std::string& path, bool followLinks) override;
  int flush(FileHandle file) override;
  int close(FileHandle file) override;
  int changeMode(FileHandle file, unsigned mode) override;
  Result<Temporary> createTemporary(const std::string& directory, std::string_view prefix) override;
  int rename(const std::string& from, const std::string& to) override;
  int remove(const std::string& path) override;
  Result<std::vector<std::string>> list(const std::string& directory) override;

 private:
  int root_ = -1;
  int rootError_ = 0;  // why the root could not be opened
};

}  // namespace npc
