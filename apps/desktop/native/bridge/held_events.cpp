/*
 * Queues work by listener kind until a page says that it listens for that kind, then runs it in
 * the order it came. One lock guards the queue, the list of listeners and the load counters, and
 * it stays held while work runs, so slow work delays every other sender. A page load clears the
 * listeners, and `listen` has no effect until the step returned by `hold` has run.
 */
#include "native/bridge/held_events.h"

#include <algorithm>

namespace vorlen::bridge {
namespace {

constexpr std::ptrdiff_t max_held_of_a_kind = 16;

void page_listens(HeldEvents& held, Listener listener, bool listening) {
  if (listening) {
    held.listen(listener);
  } else {
    held.ignore(listener);
  }
}

bool listens(const std::vector<Listener>& listening, Listener listener) {
  return std::ranges::find(listening, listener) != listening.end();
}

}  // namespace

bool HeldEvents::run_or_hold(Listener listener, std::string key, std::function<void()> work) {
  // Sent under the lock, which keeps events in order across threads.
  const auto pending = pending_.lock();
  if (listens(pending->listening, listener)) {
    work();
    return true;
  }
  const auto same_kind = [&](const Held& held) { return held.listener == listener; };
  const bool full = std::ranges::count_if(pending->queue, same_kind) >= max_held_of_a_kind;
  // Only the oldest of this kind goes: with 16 drops held, the next pushes out the first, and
  // other kinds keep their places.
  if (full) pending->queue.erase(std::ranges::find_if(pending->queue, same_kind));
  pending->queue.push_back({listener, std::move(key), std::move(work)});
  return !full;
}

bool HeldEvents::forget(Listener listener, std::string_view key) {
  const auto pending = pending_.lock();
  return std::erase_if(pending->queue, [&](const Held& held) {
           return held.listener == listener && held.key == key;
         }) > 0;
}

void HeldEvents::listen(Listener listener) {
  const auto pending = pending_.lock();
  // A load has begun whose step has not run, as with `loads` 1 and `passed` 0: the queue must stay
  // for the new page.
  if (pending->passed != pending->loads) return;
  if (!listens(pending->listening, listener)) pending->listening.push_back(listener);
  std::deque<Held> kept;
  for (Held& held : std::exchange(pending->queue, {})) {
    if (held.listener == listener) {
      held.work();
    } else {
      kept.push_back(std::move(held));
    }
  }
  pending->queue = std::move(kept);
}

void HeldEvents::ignore(Listener listener) {
  std::erase(pending_.lock()->listening, listener);
}

Task HeldEvents::hold() {
  const auto pending = pending_.lock();
  pending->listening.clear();
  return [this, load = ++pending->loads] {
    const auto now = pending_.lock();
    // After two loads, the first step sets `passed` to 1 while `loads` is 2, so listening is still
    // refused; `max` keeps a late step from lowering it.
    now->passed = std::max(now->passed, load);
  };
}

void add_commands(CommandTable& table) {
  COMMAND(table, sync, page_listens, "listener", "listening");
  table.document("page_listens",
                 "Whether the interface listens for the events of `listener`. Once it does, those "
                 "that waited for it are sent to it, in order; until it does again, they wait. "
                 "Called again after every reload.");
}

}  // namespace vorlen::bridge
