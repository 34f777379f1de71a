// A fresh directory per test, the real file system rooted in it behind the
// counting and failing layer, and one slot table over both.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/faulty_file_system.hpp"
#include "platform/posix_file_system.hpp"
#include "records/slots.hpp"
#include "base/errors.hpp"
#include "base/text_storage.hpp"

namespace npc::test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/npc-records-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }

  void put(const std::string& name, const std::string& bytes) const {
    fs::create_directories((path_ / name).parent_path());
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }
  std::string get(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  bool has(const std::string& name) const { return fs::exists(fs::symlink_status(path_ / name)); }
  // Every entry of the top directory, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path path_;
};

// The run-time error number that body raises; 0 when it raises none.
template <class F>
int errorOf(F&& body) {
  try {
    body();
  } catch (const RunTimeError& e) {
    return e.number();
  }
  return 0;
}

class RecordsTest : public ::testing::Test {
 protected:
  TempDir dir;
  PosixFileSystem disk{dir.path().string()};
  FaultyFileSystem files{disk};
  TextStorage texts;
  Slots slots{files, texts};

  void writeFile(const std::string& name, FileMode mode, std::vector<Field> fields, int slot = 1) {
    openSlot(slots, slot, name, mode);
    writeRecordLine(slots, slot, fields);
    closeSlot(slots, slot);
  }
};

}  // namespace npc::test
