// A file handle that closes itself at the end of its scope, unless it has
// been handed on with release(); and the quiet close it uses, for handles
// given up after a failure that is already being reported.
#pragma once

#include <utility>

#include "ports/file_system.hpp"

namespace npc {

inline void closeQuietly(FileSystem& files, FileHandle& handle) noexcept {
  if (handle >= 0) static_cast<void>(files.close(handle));
  handle = -1;
}

class OwnedHandle {
 public:
  OwnedHandle(FileSystem& files, FileHandle handle) noexcept : files_(&files), handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : files_(other.files_), handle_(std::exchange(other.handle_, -1)) {}
  OwnedHandle& operator=(OwnedHandle&&) = delete;
  ~OwnedHandle() { closeQuietly(*files_, handle_); }

  FileHandle get() const noexcept { return handle_; }
  // The handle, now the caller's to close.
  FileHandle release() noexcept { return std::exchange(handle_, -1); }

 private:
  FileSystem* files_;
  FileHandle handle_;
};

}  // namespace npc
