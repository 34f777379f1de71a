// The one storage that all text values of a run share. It only keeps count:
// the values themselves are ordinary strings owned by their targets.
#pragma once

#include <cstddef>
#include <string>

namespace npc {

class TextStorage {
 public:
  static constexpr std::size_t capacity = 60064;
  static constexpr std::size_t longestText = 32767;

  explicit TextStorage(std::size_t room = capacity) : room_(room) {}

  // Stores value into target, whose old value is given up; raises 14
  // "Out of string space" when the value cannot be placed (target unchanged).
  void store(std::string& target, std::string&& value);

  // Raises 14 when a text still being collected, of the given length, would
  // not fit beside the stored values.
  void checkRoom(std::size_t length) const;

  std::size_t used() const noexcept { return used_; }

 private:
  std::size_t room_;
  std::size_t used_ = 0;
};

}  // namespace npc
