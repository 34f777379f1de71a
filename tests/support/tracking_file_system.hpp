// A FileSystem that passes every call on and remembers which handles are
// open, so that a test or a fuzzer can tell a file the run forgot to close.
#pragma once

#include <set>

#include "support/forwarding_file_system.hpp"

namespace npc::testing {

class TrackingFileSystem final : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  const std::set<FileHandle>& open() const noexcept { return open_; }
  // Handles the run closed although they were not open (or closed twice).
  int strayCloses() const noexcept { return strayCloses_; }

  Result<FileHandle> open(const std::string& path, OpenMode mode) override {
    auto r = inner_.open(path, mode);
    if (r.ok()) open_.insert(r.value);
    return r;
  }
  // A refused close still gives the handle up, as on the host.
  int close(FileHandle file) override {
    if (open_.erase(file) == 0) ++strayCloses_;
    return inner_.close(file);
  }
  Result<Temporary> createTemporary(const std::string& directory) override {
    auto r = inner_.createTemporary(directory);
    if (r.ok()) open_.insert(r.value.handle);
    return r;
  }

 private:
  std::set<FileHandle> open_;
  int strayCloses_ = 0;
};

}  // namespace npc::testing
