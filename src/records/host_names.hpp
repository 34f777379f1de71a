// Where a checked name lives on the host, whose names are case-sensitive:
// the entry that matches it without regard to the case of ASCII letters.
// Every opening and every reopening of a record file looks its name up
// here, so that one rule says which file a name stands for.
#pragma once

#include <optional>
#include <string>

#include "ports/file_system.hpp"

#include "records/slot_table.hpp"
#include "records/name_check.hpp"

namespace npc {

struct HostName {
  std::string directory;  // relative to the root; "" is the root
  std::string path;       // the matched entry, or the name to create
  bool exists = false;
  std::optional<FileStatus> entry;  // the entry itself (a link is not followed), when the exact spelling matched
};

// The exact spelling first, by its status; where it is missing, the
// folder's listing, where several entries match the first in byte order.
// The listing is skipped while the folder is unchanged since an earlier
// one for the same name, whose answer then still holds. A file is to be
// made only where exists is false. Returns no error once looked up, or
// Path not found for a missing directory, or the opening error of mode for
// a folder that cannot be listed.
ErrorNumber lookUp(Slots::Table& table, const CheckedName& name, FileMode mode, HostName& host);
HostName resolve(Slots::Table& table, const CheckedName& name, FileMode mode);  // raises what lookUp gives

}  // namespace npc
