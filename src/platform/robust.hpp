// The one retry policy of platform/ for a call interrupted by a signal.
#pragma once

#include <cerrno>

#include "platform/signals.hpp"

namespace npc {

// Runs call again after EINTR, unless an ending signal came: then it fails
// with EINTR and the run ends. Only the ending signal is looked at: a wait
// that must see a break, a resize or a continue returns on EINTR itself.
// Not for close: after EINTR the descriptor is gone, and a retry could close
// another.
template <class Call>
auto robust(Call call) {
  for (;;) {
    auto r = call();
    if (r >= 0 || errno != EINTR || pendingEndSignal() != 0) return r;
  }
}

}  // namespace npc
