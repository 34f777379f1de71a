#include "records/host_names.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "ports/file_system.hpp"
#include "records/host_errors.hpp"
#include "base/ascii.hpp"
#include "base/errors.hpp"

namespace npc {

namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upperAscii(x) == upperAscii(y); });
}

std::string joined(const std::string& directory, const std::string& entry) {
  return directory.empty() ? entry : directory + "/" + entry;
}

// The entry of directory that stands for the component: the exact spelling
// if there is one, else the first match in byte order.
std::optional<std::string> matchEntry(FileSystem& files, const std::string& directory, const std::string& spelled,
                                      FileMode mode, Lookup lookup, std::optional<FileStatus>& found) {
  // One look at the exact spelling spares the listing of a large folder.
  if (auto exact = files.status(joined(directory, spelled), false); exact.ok()) {
    found = exact.value;
    return spelled;
  }
  if (lookup == Lookup::exact) return std::nullopt;
  auto listing = files.list(directory);
  if (!listing.ok()) {
    if (listing.error == ENOENT || listing.error == ENOTDIR) raiseError(76);
    raiseError(openErrorNumber(listing.error, mode));
  }
  std::optional<std::string> best;
  for (std::string& entry : listing.value) {
    if (!sameIgnoringCase(entry, spelled)) continue;
    if (entry == spelled) return entry;
    if (!best || entry < *best) best = std::move(entry);
  }
  return best;
}

}  // namespace

HostName resolve(FileSystem& files, const CheckedName& name, FileMode mode, Lookup lookup) {
  HostName host;
  if (name.spelled.empty()) {
    host.exists = true;  // the root directory itself
    return host;
  }
  for (std::size_t i = 0; i + 1 < name.spelled.size(); ++i) {
    std::optional<FileStatus> found;
    auto entry = matchEntry(files, host.directory, name.spelled[i], mode, Lookup::anyCase, found);
    if (!entry) raiseError(76);
    host.directory = joined(host.directory, *entry);
  }
  auto entry = matchEntry(files, host.directory, name.spelled.back(), mode, lookup, host.entry);
  host.exists = entry.has_value();
  host.path = joined(host.directory, entry ? *entry : name.spelled.back());
  return host;
}

}  // namespace npc
