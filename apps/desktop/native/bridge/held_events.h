#pragma once

#include <deque>
#include <functional>

#include "base/thread.h"
#include "native/bridge/app.h"
#include "native/bridge/commands.h"

// Events that a page must act on even when it was not listening as they were sent: a link that
// opened the application, a card that was connected, a folder that was dropped, a request to
// quit. Each waits until a page says that it listens for its kind. A page that begins to load
// listens for nothing until it says so again.
namespace vorlen::bridge {

NAMED_ENUM(Listener, links, cards, drops, quit);

class HeldEvents {
 public:
  explicit HeldEvents(App& app) : app_(app) {}

  // Sends `payload` now if a page listens for `listener`, or holds it until one does. `key` names
  // it for `forget`. Answers false when the oldest event held for `listener` made room for it.
  template <json::IsRecord Payload>
  bool send(Listener listener, const Payload& payload, std::string key = {}) {
    return run_or_hold(listener, std::move(key), [&app = app_, payload] { app.emit(payload); });
  }
  // The same for work that ends in such an event, which must not wait for anything: it runs now,
  // under the lock that keeps events in order, or once a page listens.
  bool run_or_hold(Listener listener, std::string key, std::function<void()> work);
  // Drops what is held under `key`; answers whether there was such an event, which no page has
  // then heard of.
  bool forget(Listener listener, std::string_view key);

  // A page listens for `listener`: it gets what is waiting, in order.
  void listen(Listener listener);
  // It no longer does, as when it shows no library; what comes is held again.
  void ignore(Listener listener);
  // The page is loading and would miss an event. Answers the step to run in order with the
  // commands, after those that the old page sent: until then a late word from it that it listens
  // counts for nothing.
  Task hold();

 private:
  struct Held {
    Listener listener;
    std::string key;
    std::function<void()> work;
  };
  struct Pending {
    std::deque<Held> queue;
    std::vector<Listener> listening;
    std::uint64_t loads = 0;   // Pages that began to load.
    std::uint64_t passed = 0;  // Of those, the ones whose old page can say no more.
  };

  App& app_;
  Guarded<Pending> pending_;
};

void add_commands(CommandTable& table);

}  // namespace vorlen::bridge
