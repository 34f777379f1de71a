// Paths inside the run's folder, relative to it: "" is the folder itself.
#pragma once

#include <string>
#include <string_view>

namespace npc {

inline std::string joinedPath(std::string_view directory, std::string_view entry) {
  std::string path(directory);
  if (!path.empty()) path += '/';
  path += entry;
  return path;
}

}  // namespace npc
