// The check that turns a file name given to openSlot into its canonical,
// upper-case eight-plus-three form. The host's current directory stands in
// for the root of drive C:, the only drive there is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace npc {

struct CheckedName {
  std::string canonical;             // "C:\NPCS.TXT"
  std::vector<std::string> spelled;  // the components below the root as written, shortened: {"npcs.txt"}
};

// Raises 52 (empty), 64 (bad name) or 68 (another drive).
CheckedName checkName(std::string_view name);

}  // namespace npc
