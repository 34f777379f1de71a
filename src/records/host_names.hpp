// Where a checked name lives on the host, whose names are case-sensitive:
// the entry that matches it without regard to the case of ASCII letters.
#pragma once

#include <optional>
#include <string>

#include "ports/file_system.hpp"

#include "records/name_check.hpp"
#include "records/slots.hpp"

namespace npc {

struct HostName {
  std::string directory;  // relative to the root; "" is the root
  std::string path;       // the matched entry, or the name to create
  bool exists = false;
  std::optional<FileStatus> entry;  // the entry itself (a link is not followed), when the exact spelling matched
};

// What a missing exact spelling of the file's own name costs.
enum class Lookup {
  anyCase,  // the folder is listed for an entry in another case
  exact,    // the name is taken as spelled: a file that must not exist yet,
            // whose case variants were refused before and are again at its naming
};

// Where several entries match, the exact spelling wins, else the first in
// byte order; the folder is listed only where the exact spelling is missing.
// Raises 76 for a missing directory, or the opening error of mode for a
// folder that cannot be listed.
HostName resolve(FileSystem& files, const CheckedName& name, FileMode mode, Lookup lookup = Lookup::anyCase);

}  // namespace npc
