#include "records/host_names.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "ports/file_system.hpp"
#include "records/host_errors.hpp"
#include "base/ascii.hpp"
#include "base/paths.hpp"
#include "base/errors.hpp"

namespace npc {

namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upperAscii(x) == upperAscii(y); });
}

ErrorNumber listingErrorNumber(int error, FileMode mode) {
  return error == ENOENT || error == ENOTDIR ? errors::pathNotFound : openErrorNumber(error, mode);
}

// The entry of directory that stands for the component: the exact spelling
// if there is one, else the first match in byte order. canonical, where
// given, names the file whose listing the table may remember.
ErrorNumber matchEntry(Slots::Table& table, const std::string& directory, const std::string& spelled, FileMode mode,
                       const std::string* canonical, std::optional<std::string>& match,
                       std::optional<FileStatus>& found) {
  FileSystem& files = table.files;
  // One look at the exact spelling spares the listing of a large folder.
  if (auto exact = files.status(joinedPath(directory, spelled), false); exact.ok()) {
    found = exact.value;
    match = spelled;
    return {};
  }
  auto& listed = table.listed;
  const bool remembered = canonical && listed && listed->canonical == *canonical && listed->directory == directory;
  // Taken before the listing, so that a change during it shows later; only
  // a name's last part has its answer kept.
  auto before = canonical ? files.version(directory) : Result<FolderVersion>{{}, ENOENT};
  if (remembered && before.ok() && listed->before.unchangedAt(before.value)) {
    match = listed->match;
    return {};
  }
  auto listing = files.list(directory);
  if (!listing.ok()) return listingErrorNumber(listing.error, mode);
  for (std::string& entry : listing.value) {
    if (!sameIgnoringCase(entry, spelled)) continue;
    // The exact spelling, missing a moment ago, has just been made.
    if (entry == spelled) {
      match = std::move(entry);
      return {};
    }
    if (!match || entry < *match) match = std::move(entry);
  }
  // An answer kept with the version before it stays true for that version.
  if (canonical && before.ok()) listed = Slots::Table::Listed{*canonical, directory, before.value, match};
  return {};
}

}  // namespace

ErrorNumber lookUp(Slots::Table& table, const CheckedName& name, FileMode mode, HostName& host) {
  host = HostName{};
  if (name.spelled.empty()) {
    host.exists = true;  // the root directory itself
    return {};
  }
  for (std::size_t i = 0; i + 1 < name.spelled.size(); ++i) {
    std::optional<std::string> entry;
    std::optional<FileStatus> found;
    if (ErrorNumber number = matchEntry(table, host.directory, name.spelled[i], mode, nullptr, entry, found))
      return number;
    if (!entry) return errors::pathNotFound;
    host.directory = joinedPath(host.directory, *entry);
  }
  std::optional<std::string> entry;
  if (ErrorNumber number =
          matchEntry(table, host.directory, name.spelled.back(), mode, &name.canonical, entry, host.entry))
    return number;
  host.exists = entry.has_value();
  host.path = joinedPath(host.directory, entry ? *entry : name.spelled.back());
  return {};
}

HostName resolve(Slots::Table& table, const CheckedName& name, FileMode mode) {
  HostName host;
  if (ErrorNumber number = lookUp(table, name, mode, host)) raiseError(number);
  return host;
}

}  // namespace npc
