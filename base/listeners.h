#pragma once

#include <functional>
#include <vector>

#include "base/guarded.h"

namespace vorlen {

// Lets code higher up act on something that happens lower down, without being known there.
// Listeners run in the order in which they were added, on the notifying thread.
template <class... Args>
class Listeners {
 public:
  void add(std::function<void(Args...)> listener) {
    listeners_.lock()->push_back(std::move(listener));
  }

  void notify(Args... args) const {
    for (const auto& listener : listeners_.copy()) listener(args...);
  }

 private:
  Guarded<std::vector<std::function<void(Args...)>>> listeners_;
};

}  // namespace vorlen
