// Where a checked name lives on the host, whose names are case-sensitive:
// the entry that matches it without regard to the case of ASCII letters.
#pragma once

#include <string>

#include "records/name_check.hpp"
#include "records/slots.hpp"

namespace npc {

class FileSystem;

struct HostName {
  std::string directory;  // relative to the root; "" is the root
  std::string path;       // the matched entry, or the name to create
  bool exists = false;
};

// Where several entries match, the exact spelling wins, else the first in
// byte order. Raises 76 for a missing directory, or the opening error of mode
// for a folder that cannot be listed.
HostName resolve(FileSystem& files, const CheckedName& name, FileMode mode);

}  // namespace npc
