/*
 * Gives each test a directory of its own, with helpers to fill, read, list and empty it by names
 * relative to it. The constructor makes the directory and the destructor removes it. Two free
 * functions check what a run left behind: its temporary files and its lock on the folder.
 */
#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace npc::testing {

std::string tempBase() {
  const char* base = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset.
  return base && *base ? base : "/tmp";
}

TempDir::TempDir() {
  std::string pattern = tempBase() + "/npcedit-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so the pattern must be a writable
  // string.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code form does not report a failed removal by throwing, which in a destructor would
  // end the test process.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, std::string_view bytes) const {
  const std::filesystem::path p = file(name);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file(name));
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool TempDir::exists(const std::string& name) const {
  struct stat st;
  return lstat(file(name).c_str(), &st) == 0;
}

std::vector<std::string> TempDir::names() const {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) out.push_back(entry.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

void TempDir::clear() const {
  for (const auto& entry : std::filesystem::directory_iterator(path_)) std::filesystem::remove_all(entry.path());
}

bool noTemporaryLeft(const TempDir& dir) {
  for (const std::string& name : dir.names())
    if (name.starts_with(".npcedit")) return false;
  return true;
}

bool folderIsFree(const TempDir& dir) {
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The lock belongs to the description opened just above, so a lock held through another open of
  // the folder conflicts even within this process. LOCK_NB answers at once, and the close gives
  // the lock back.
  const bool taken = folder >= 0 && ::flock(folder, LOCK_EX | LOCK_NB) == 0;
  if (folder >= 0) ::close(folder);
  return taken;
}

}  // namespace npc::testing
