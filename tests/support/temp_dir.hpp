// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace npc::testing {

// Where the directories are made: TMPDIR, or else /tmp.
std::string tempBase();

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Makes the directories of name as needed.
  void write(const std::string& name, std::string_view bytes) const;
  std::string read(const std::string& name) const;  // throws for a missing file
  bool exists(const std::string& name) const;       // a dangling link exists too
  std::vector<std::string> names() const;           // sorted
  void clear() const;                               // everything in it goes

 private:
  std::string path_;
};

// No temporary file of a rewrite is left in the directory.
bool noTemporaryLeft(const TempDir& dir);

// Whether another run could take the folder's lock now.
bool folderIsFree(const TempDir& dir);

}  // namespace npc::testing
