// Work that must run when a scope is left, by a return or an exception,
// unless it is dismissed first: the undoing of a step that did not finish.
#pragma once

#include <utility>

namespace npc {

template <class Work>
class OnScopeEnd {
 public:
  explicit OnScopeEnd(Work work) : work_(std::move(work)) {}
  OnScopeEnd(const OnScopeEnd&) = delete;
  OnScopeEnd& operator=(const OnScopeEnd&) = delete;
  ~OnScopeEnd() {
    if (active_) work_();
  }
  void dismiss() noexcept { active_ = false; }

 private:
  Work work_;
  bool active_ = true;
};

}  // namespace npc
