// A FileSystem that passes every call on to another one: the base of the
// test file systems, which override only the calls they watch or fail.
#pragma once

#include "ports/file_system.hpp"

namespace npc::testing {

// Arguments and results pass through unchanged, failures included. The inner file system's calls
// to its own methods do not come back through this object, so an override sees only calls made on
// the wrapper.
class ForwardingFileSystem : public FileSystem {
 public:
  // The inner file system is borrowed and must outlive this object. It may itself be a forwarding
  // one, so several can be stacked.
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

  // The handle is the inner file system's own, so later calls with it must reach that same one.
  Result<FileHandle> open(const std::string& path, OpenMode mode) override { return inner_.open(path, mode); }
  Transfer read(FileHandle file, std::span<char> into) override { return inner_.read(file, into); }
  Transfer write(FileHandle file, std::span<const char> bytes) override { return inner_.write(file, bytes); }
  int truncate(FileHandle file, std::uint64_t length) override { return inner_.truncate(file, length); }
  int reserve(FileHandle file, std::uint64_t length) override { return inner_.reserve(file, length); }
  int seek(FileHandle file, std::uint64_t position) override { return inner_.seek(file, position); }
  int appendAtEnd(FileHandle file) override { return inner_.appendAtEnd(file); }
  Result<FileStatus> status(FileHandle file) override { return inner_.status(file); }
  // Overriding one status overload leaves the other forwarding; a test that watches both lookups
  // by handle and by path must override both.
  Result<FileStatus> status(const std::string& path, bool followLinks) override {
    return inner_.status(path, followLinks);
  }
  int flush(FileHandle file) override { return inner_.flush(file); }
  int close(FileHandle file) override { return inner_.close(file); }
  int changeMode(FileHandle file, unsigned mode) override { return inner_.changeMode(file, mode); }
  int changeOwner(FileHandle file, unsigned owner, unsigned group) override {
    return inner_.changeOwner(file, owner, group);
  }
  int copyAttributes(FileHandle from, FileHandle to) override { return inner_.copyAttributes(from, to); }
  Result<Temporary> createTemporary(const std::string& directory) override { return inner_.createTemporary(directory); }
  // The caller's own Temporary goes on by reference, so any change the inner call makes to it is
  // seen by the caller.
  int publish(Temporary& temporary, const std::string& target, bool replace) override {
    return inner_.publish(temporary, target, replace);
  }
  int removeMade(FileHandle file) override { return inner_.removeMade(file); }
  Result<std::string> directoryOf(FileHandle file) override { return inner_.directoryOf(file); }
  void discard(Temporary& temporary) override { inner_.discard(temporary); }
  int syncDirectory(const std::string& directory) override { return inner_.syncDirectory(directory); }
  Result<std::vector<std::string>> list(const std::string& directory) override { return inner_.list(directory); }
  Result<FolderVersion> version(const std::string& directory) override { return inner_.version(directory); }
  int mayCreateIn(const std::string& directory) override { return inner_.mayCreateIn(directory); }
  int lock(int timeoutMs) override { return inner_.lock(timeoutMs); }
  // This reaches the inner file system even when a derived class made lock() fail without
  // forwarding it.
  void unlock() override { inner_.unlock(); }

 protected:
  // Protected so that an override can still do the real operation before or after its own work.
  FileSystem& inner_;
};

}  // namespace npc::testing
