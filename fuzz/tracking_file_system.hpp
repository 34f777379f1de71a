// A FileSystem that passes every call on and remembers which handles are
// open, so that a fuzzer can tell a file the run forgot to close.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"

namespace npc::fuzz {

class TrackingFileSystem final : public FileSystem {
 public:
  explicit TrackingFileSystem(FileSystem& inner) : inner_(inner) {}

  const std::set<FileHandle>& open() const noexcept { return open_; }
  // Handles the run closed although they were not open (or closed twice).
  int strayCloses() const noexcept { return strayCloses_; }

  Result<FileHandle> open(const std::string& path, OpenMode mode) override {
    auto r = inner_.open(path, mode);
    if (r.ok()) open_.insert(r.value);
    return r;
  }
  Transfer read(FileHandle file, std::span<char> into) override { return inner_.read(file, into); }
  Transfer write(FileHandle file, std::span<const char> bytes) override { return inner_.write(file, bytes); }
  int truncate(FileHandle file, std::uint64_t length) override { return inner_.truncate(file, length); }
  int seek(FileHandle file, std::uint64_t position) override { return inner_.seek(file, position); }
  Result<FileStatus> status(FileHandle file) override { return inner_.status(file); }
  Result<FileStatus> status(const std::string& path, bool followLinks) override {
    return inner_.status(path, followLinks);
  }
  int flush(FileHandle file) override { return inner_.flush(file); }
  // A refused close still gives the handle up, as on the host.
  int close(FileHandle file) override {
    if (open_.erase(file) == 0) ++strayCloses_;
    return inner_.close(file);
  }
  int changeMode(FileHandle file, unsigned mode) override { return inner_.changeMode(file, mode); }
  int changeOwner(FileHandle file, unsigned owner, unsigned group) override {
    return inner_.changeOwner(file, owner, group);
  }
  Result<Temporary> createTemporary(const std::string& directory) override {
    auto r = inner_.createTemporary(directory);
    if (r.ok()) open_.insert(r.value.handle);
    return r;
  }
  int publish(Temporary& temporary, const std::string& target, bool replace) override {
    return inner_.publish(temporary, target, replace);
  }
  void discard(Temporary& temporary) override { inner_.discard(temporary); }
  int syncDirectory(const std::string& directory) override { return inner_.syncDirectory(directory); }
  Result<std::vector<std::string>> list(const std::string& directory) override { return inner_.list(directory); }
  int lock(int timeoutMs) override { return inner_.lock(timeoutMs); }
  void unlock() override { inner_.unlock(); }

 private:
  FileSystem& inner_;
  std::set<FileHandle> open_;
  int strayCloses_ = 0;
};

}  // namespace npc::fuzz
