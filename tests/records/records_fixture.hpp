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
#include "support/temp_dir.hpp"
#include "platform/posix_file_system.hpp"
#include "records/slots.hpp"
#include "base/errors.hpp"
#include "base/text_storage.hpp"

namespace npc::testing {

namespace fs = std::filesystem;

// The run-time error number that body raises; 0 when it raises none.
template <class F>
int errorOf(F&& body) {
  try {
    body();
  } catch (const RunTimeError& e) {
    return e.number().value();
  }
  return 0;
}

// The program's own wait for another run's hold of the folder.
inline constexpr int folderWaitMs = 5000;

class RecordsTest : public ::testing::Test {
 protected:
  TempDir dir;
  PosixFileSystem disk{dir.path()};
  FaultyFileSystem files{disk};
  TextStorage texts;
  Slots slots{files, texts, folderWaitMs};

  void writeFile(const std::string& name, FileMode mode, std::vector<Field> fields, int slot = 1) {
    openSlot(slots, slot, name, mode);
    writeRecordLine(slots, slot, fields);
    closeSlot(slots, slot);
  }
};

}  // namespace npc::testing
