/*
 * Puts a decision in front of the inner file system: an override asks strike() whether an injected
 * fault applies, then reports that fault's error or passes the call on. Faults wait in one list in
 * the order of injection, and strike() uses them up as calls arrive. Calls are counted whether or
 * not they are struck, so tests can check attempts as well as successes.
 */
#include "support/faulty_file_system.hpp"

#include <cerrno>

#include "platform/signals.hpp"

namespace npc::testing {

int FaultyFileSystem::totalCalls() const {
  int all = 0;
  for (int n : calls_) all += n;
  return all;
}

// Faults still waiting, and what is left of their skips, are kept; clearFaults() drops those.
void FaultyFileSystem::resetCounts() {
  calls_ = {};
  writeSizes_.clear();
  readSizes_.clear();
  synced_.clear();
}

// The first matching fault with no skip left wins, and later ones are not looked at. A call uses
// up one skip of each matching fault it passes: with two write faults of skip 1, the first write
// lowers both to 0 and passes, the second write takes the first fault, and the third takes the
// other.
std::optional<Fault> FaultyFileSystem::strike(FileCall call) {
  ++calls_[static_cast<std::size_t>(call)];
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->call != call && it->call != FileCall::count) continue;
    if (it->skip > 0) {
      --it->skip;
      continue;
    }
    // A copy, because erase destroys the element and before() may inject more faults, which can
    // move the list.
    Fault fault = *it;
    // Erased before the action runs, so an action that uses this file system does not set itself
    // off again. A repeating fault stays with its skip at 0.
    if (!fault.repeat) faults_.erase(it);
    if (fault.before) {
      fault.before();
      return std::nullopt;
    }
    if (fault.stall) {
      if (waitFor(-1, 0, fault.stallMs) != Wake::signal) return std::nullopt;
      fault.error = EINTR;
      // An interrupted write must report EINTR with nothing written, so a partial length is
      // dropped.
      fault.fits.reset();
    }
    return fault;
  }
  return std::nullopt;
}

Result<FileHandle> FaultyFileSystem::open(const std::string& path, OpenMode mode) {
  if (auto f = strike(FileCall::open)) return {-1, f->error};
  return inner_.open(path, mode);
}

Transfer FaultyFileSystem::read(FileHandle file, std::span<char> into) {
  // Noted before the fault is looked up, so refused reads are listed too.
  readSizes_.push_back(into.size());
  if (auto f = strike(FileCall::read)) return {0, f->error};
  return inner_.read(file, into);
}

Transfer FaultyFileSystem::write(FileHandle file, std::span<const char> bytes) {
  writeSizes_.push_back(bytes.size());
  if (auto f = strike(FileCall::write)) {
    if (!f->fits) return {0, f->error};
    // The lesser of the two lengths keeps the span in range. With fits 30 and error 0, a write of
    // 100 bytes puts 30 in the file and reports no error, as a short write does; with fits 200 all
    // 100 go through.
    Transfer done = inner_.write(file, bytes.first(std::min(*f->fits, bytes.size())));
    // A real error from the inner write takes precedence over the injected one.
    if (done.error == 0) done.error = f->error;
    return done;
  }
  return inner_.write(file, bytes);
}

int FaultyFileSystem::truncate(FileHandle file, std::uint64_t length) {
  if (auto f = strike(FileCall::truncate)) {
    // The result of the real cut is dropped, since the caller is to see the fault's error.
    if (f->cutsTo) static_cast<void>(inner_.truncate(file, *f->cutsTo));
    return f->error;
  }
  return inner_.truncate(file, length);
}

int FaultyFileSystem::reserve(FileHandle file, std::uint64_t length) {
  // A fault with error 0 returns success here although the inner call is never made; the other
  // overrides that return a plain error code before their inner call act alike.
  if (auto f = strike(FileCall::reserve)) return f->error;
  return inner_.reserve(file, length);
}

int FaultyFileSystem::copyAttributes(FileHandle from, FileHandle to) {
  if (auto f = strike(FileCall::copyAttributes)) return f->error;
  return inner_.copyAttributes(from, to);
}

int FaultyFileSystem::seek(FileHandle file, std::uint64_t position) {
  if (auto f = strike(FileCall::seek)) return f->error;
  return inner_.seek(file, position);
}

Result<FileStatus> FaultyFileSystem::status(FileHandle file) {
  if (auto f = strike(FileCall::status)) return {{}, f->error};
  return inner_.status(file);
}

Result<FileStatus> FaultyFileSystem::status(const std::string& path, bool followLinks) {
  // Both forms of status share one count and one set of faults.
  if (auto f = strike(FileCall::status)) return {{}, f->error};
  return inner_.status(path, followLinks);
}

int FaultyFileSystem::flush(FileHandle file) {
  if (auto f = strike(FileCall::flush)) return f->error;
  return inner_.flush(file);
}

int FaultyFileSystem::close(FileHandle file) {
  // The file is released all the same, so a refused close leaks nothing.
  int error = inner_.close(file);
  // Asked after the real close, so a stall or a before action on close finds the file already
  // closed.
  if (auto f = strike(FileCall::close)) return f->error;
  return error;
}

int FaultyFileSystem::changeMode(FileHandle file, unsigned mode) {
  if (auto f = strike(FileCall::changeMode)) return f->error;
  return inner_.changeMode(file, mode);
}

int FaultyFileSystem::changeOwner(FileHandle file, unsigned owner, unsigned group) {
  if (auto f = strike(FileCall::changeOwner)) return f->error;
  return inner_.changeOwner(file, owner, group);
}

Result<Temporary> FaultyFileSystem::createTemporary(const std::string& directory) {
  if (auto f = strike(FileCall::createTemporary)) return {{}, f->error};
  return inner_.createTemporary(directory);
}

int FaultyFileSystem::publish(Temporary& temporary, const std::string& target, bool replace) {
  // A refused publish leaves the temporary and the target as they were, so the caller's cleanup
  // has real work to do.
  if (auto f = strike(FileCall::publish)) return f->error;
  return inner_.publish(temporary, target, replace);
}

int FaultyFileSystem::removeMade(FileHandle file) {
  if (auto f = strike(FileCall::removeMade)) return f->error;
  return inner_.removeMade(file);
}

Result<std::string> FaultyFileSystem::directoryOf(FileHandle file) {
  if (auto f = strike(FileCall::directoryOf)) return {{}, f->error};
  return inner_.directoryOf(file);
}

int FaultyFileSystem::syncDirectory(const std::string& directory) {
  // Lists directories asked for, including those whose sync then fails.
  synced_.push_back(directory);
  if (auto f = strike(FileCall::syncDirectory)) return f->error;
  return inner_.syncDirectory(directory);
}

int FaultyFileSystem::lock(int timeoutMs) {
  // An injected error comes back at once, without waiting out timeoutMs.
  if (auto f = strike(FileCall::lock)) return f->error;
  return inner_.lock(timeoutMs);
}

Result<std::vector<std::string>> FaultyFileSystem::list(const std::string& directory) {
  // The list is empty on a fault, so only the error tells it from an empty directory.
  if (auto f = strike(FileCall::list)) return {{}, f->error};
  return inner_.list(directory);
}

int FaultyFileSystem::appendAtEnd(FileHandle file) {
  if (auto f = strike(FileCall::appendAtEnd)) return f->error;
  return inner_.appendAtEnd(file);
}

Result<FolderVersion> FaultyFileSystem::version(const std::string& directory) {
  if (auto f = strike(FileCall::version)) return {{}, f->error};
  return inner_.version(directory);
}

int FaultyFileSystem::mayCreateIn(const std::string& directory) {
  if (auto f = strike(FileCall::mayCreateIn)) return f->error;
  return inner_.mayCreateIn(directory);
}

}  // namespace npc::testing
