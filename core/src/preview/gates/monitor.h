#pragma once

#include <chrono>

#include "base/guarded.h"

namespace vorlen::preview {

// How long a waiter sleeps before it looks at its cancellation token again.
constexpr std::chrono::milliseconds wait_slice{20};

// The state of a gate, and the signal that it has changed.
template <class State>
struct Monitor {
  Guarded<State> state;
  std::condition_variable changed;

  // The process's own. It is never destroyed, since threads may still wait on it at exit.
  static Monitor& instance() {
    static Monitor& monitor = *new Monitor;
    return monitor;
  }

  template <class Change>
  void update(Change change) {
    change(*state.lock());
    changed.notify_all();
  }

  // Waits until `ready` holds, unless `give_up` does first or by then. Nobody signals `give_up`.
  template <class Ready, class GiveUp>
  bool wait(Locked<State>& locked, Ready ready, GiveUp give_up) {
    while (!give_up()) {
      if (locked.wait_for(changed, wait_slice, ready)) return !give_up();
    }
    return false;
  }
};

}  // namespace vorlen::preview
