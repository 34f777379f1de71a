/*
 * Cuts a name into components, resolving "." and ".." as it goes, and builds two lists in step:
 * the shortened spelling, used to search the host's folders, and its upper-case form, joined into
 * the canonical name. A name that leaves no component, such as "C:\", stands for the root.
 */
#include "records/name_check.hpp"

#include "base/ascii.hpp"
#include "base/errors.hpp"

namespace npc {

namespace {

constexpr std::string_view refused = "\"+,:;<=>[]|*?";
constexpr std::size_t longestCanonical = 129;

std::string upperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upperAscii(c);
  return out;
}

// Eight characters, a point, three characters; the case is kept.
std::string shortened(std::string_view component) {
  std::string out;
  std::size_t base = 0, extension = 0;
  bool inExtension = false;
  for (char c : component) {
    if (c == '.') {
      // A point after an inserted one lies past the three characters anyway.
      if (!inExtension) out += '.';
      inExtension = true;
      continue;
    }
    if (!inExtension) {
      if (base < 8) {
        out += c;
        ++base;
        continue;
      }
      // A ninth character opens the extension itself: "longfilename.txt" becomes "longfile.nam",
      // its own point and "txt" being dropped.
      out += '.';
      inExtension = true;
    }
    if (extension < 3) {
      out += c;
      ++extension;
    }
  }
  return out;
}

}  // namespace

CheckedName checkName(std::string_view name) {
  if (name.empty()) raiseError(errors::badFileNameOrNumber);
  std::string_view rest = name;
  if (name.size() >= 2 && name[1] == ':') {
    if (upperAscii(name[0]) != 'C') raiseError(errors::deviceUnavailable);
    // The drive goes before the check below, which refuses a colon anywhere else.
    rest.remove_prefix(2);
  }
  // Without the cast, bytes from 80h up would be negative where char is signed, and refused as
  // control codes.
  for (char c : rest)
    if (static_cast<unsigned char>(c) < 0x20 || refused.find(c) != std::string_view::npos)
      raiseError(errors::badFileName);

  // The current directory of C: is its root, so a relative name and an
  // absolute one lead to the same place.
  CheckedName checked;
  std::vector<std::string> canonical;
  while (!rest.empty()) {
    std::size_t cut = rest.find_first_of("\\/");
    std::string_view component = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    // Doubled and trailing separators leave empty components, which count for nothing.
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      // Climbing above the root is an error; otherwise both lists lose their last entry together.
      if (canonical.empty()) raiseError(errors::badFileName);
      canonical.pop_back();
      checked.spelled.pop_back();
      continue;
    }
    // Tested after "." and "..", which also begin with a point.
    if (component.front() == '.') raiseError(errors::badFileName);
    if (component.find('.') != component.rfind('.')) raiseError(errors::badFileName);
    checked.spelled.push_back(shortened(component));
    canonical.push_back(upperCase(checked.spelled.back()));
  }

  checked.canonical = "C:\\";
  for (std::size_t i = 0; i < canonical.size(); ++i) {
    if (i > 0) checked.canonical += '\\';
    checked.canonical += canonical[i];
  }
  // The limit counts the shortened components and the leading "C:\", not the name as given.
  if (checked.canonical.size() > longestCanonical) raiseError(errors::badFileName);
  return checked;
}

}  // namespace npc
