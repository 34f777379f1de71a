// Line ends as a stream brings them: CR, LF, or CR LF, each one Enter.
#pragma once

#include "base/control_codes.hpp"

namespace npc {

class LineEnds {
 public:
  // Given each code in turn (-1 for a key that has none): true where it is
  // the LF of a CR LF, which belongs to the CR before it and is passed over.
  bool passOver(int code) noexcept {
    const bool afterCR = afterCR_;
    afterCR_ = code == control::carriageReturn;
    return afterCR && code == control::lineFeed;
  }

 private:
  bool afterCR_ = false;
};

}  // namespace npc
