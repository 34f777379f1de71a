#include "base/text_storage.hpp"

#include "base/errors.hpp"

#include <utility>

namespace npc {

void TextStorage::checkRoom(std::size_t length) const {
  if (length > longestText || length > room_ - used_) raiseError(errors::outOfStringSpace);
}

void TextStorage::store(std::string& target, std::string&& value) {
  // The target's old value is given back. Every target of a run starts
  // empty and gets its values only through here, so its size is what it
  // holds of the storage (the count never goes below 0 all the same).
  std::size_t without = used_ >= target.size() ? used_ - target.size() : 0;
  if (value.size() > longestText || value.size() > room_ - without) raiseError(errors::outOfStringSpace);
  used_ = without + value.size();
  target = std::move(value);
}

}  // namespace npc
