// A FileSystem for tests: passes every call on to another one, counts the
// calls and the sizes of reads and writes, and fails the calls it is told to.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "support/forwarding_file_system.hpp"

namespace npc::testing {

enum class FileCall {
  open,
  read,
  write,
  truncate,
  reserve,
  seek,
  status,
  flush,
  close,
  changeMode,
  changeOwner,
  copyAttributes,
  createTemporary,
  publish,
  removeMade,
  directoryOf,
  syncDirectory,
  list,
  lock,
  appendAtEnd,
  version,
  mayCreateIn,
  count  // not a call: how many there are
};
inline constexpr std::size_t fileCallCount = static_cast<std::size_t>(FileCall::count);

struct Fault {
  FileCall call = FileCall::write;  // FileCall::count: a call of any kind
  int error = 0;                    // the errno reported
  int skip = 0;                     // calls of this kind that pass before the fault strikes
  bool repeat = false;              // strikes every later call too
  // write only: this many bytes are really written, and the count says so;
  // error may be 0 (the host gave no reason).
  std::optional<std::size_t> fits;
  // The call hangs, as on a slow disk or a stuck server, until a signal
  // interrupts it (then it fails with EINTR) or stallMs pass (then it goes on).
  bool stall = false;
  int stallMs = 10000;
  // Runs before the call, which then goes on: what another process does
  // to the files at that moment.
  std::function<void()> before = nullptr;
  // truncate only: the file is really cut to this length, and error is
  // reported all the same (btrfs on a full disk).
  std::optional<std::uint64_t> cutsTo = std::nullopt;
};

class FaultyFileSystem final : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  void inject(Fault fault) { faults_.push_back(fault); }
  // The next call of that kind (after skip of them) fails with error.
  void failNext(FileCall call, int error, int skip = 0) { inject({call, error, skip, false, std::nullopt}); }
  // The next write puts only fits bytes into the file.
  void shortenNextWrite(std::size_t fits, int error = 0) { inject({FileCall::write, error, 0, false, fits}); }
  // The next call of that kind (after skip of them) hangs.
  void stallNext(FileCall call, int skip = 0) { inject({call, 0, skip, false, std::nullopt, true}); }
  // Runs action right before the next call of that kind (after skip of them).
  void beforeNext(FileCall call, std::function<void()> action, int skip = 0) {
    Fault f{call, 0, skip, false, std::nullopt};
    f.before = std::move(action);
    inject(std::move(f));
  }
  void clearFaults() { faults_.clear(); }

  int calls(FileCall call) const { return calls_[static_cast<std::size_t>(call)]; }
  int totalCalls() const;
  const std::vector<std::size_t>& writeSizes() const { return writeSizes_; }  // asked
  const std::vector<std::string>& syncedDirectories() const { return synced_; }
  const std::vector<std::size_t>& readSizes() const { return readSizes_; }  // asked
  void resetCounts();

  Result<FileHandle> open(const std::string& path, OpenMode mode) override;
  Transfer read(FileHandle file, std::span<char> into) override;
  Transfer write(FileHandle file, std::span<const char> bytes) override;
  int truncate(FileHandle file, std::uint64_t length) override;
  int reserve(FileHandle file, std::uint64_t length) override;
  int seek(FileHandle file, std::uint64_t position) override;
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
  int syncDirectory(const std::string& directory) override;
  Result<std::vector<std::string>> list(const std::string& directory) override;
  int lock(int timeoutMs) override;
  int appendAtEnd(FileHandle file) override;
  Result<FolderVersion> version(const std::string& directory) override;
  int mayCreateIn(const std::string& directory) override;

 private:
  // Counts the call; the fault that strikes it, if any.
  std::optional<Fault> strike(FileCall call);

  std::vector<Fault> faults_;
  std::array<int, fileCallCount> calls_{};
  std::vector<std::size_t> writeSizes_;
  std::vector<std::size_t> readSizes_;
  std::vector<std::string> synced_;
};

}  // namespace npc::testing
