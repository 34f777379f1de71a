#include "run/text_storage.hpp"

#include "run/errors.hpp"

#include <utility>

namespace npc {

void TextStorage::checkRoom(std::size_t length) const {
  if (length > longestText || length > room_ - used_) raiseError(14);
}

void TextStorage::store(std::string& target, std::string&& value) {
  // A target that never went through the storage holds nothing of it.
  std::size_t without = used_ >= target.size() ? used_ - target.size() : used_;
  if (value.size() > longestText || value.size() > room_ - without) raiseError(14);
  used_ = without + value.size();
  target = std::move(value);
}

}  // namespace npc
