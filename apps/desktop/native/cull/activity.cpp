/*
 * A ping raises the flag and sets a deadline; one detached thread sleeps until then and lowers it,
 * all under one lock.
 */
#include "native/cull/activity.h"

#include "base/thread.h"

namespace vorlen::cull {

void CullActivity::ping() const {
  const auto state = timer_->state.lock();
  state->deadline = timer_->clock.now() + idle_window;
  if (!state->running) {
    // The captured pointer keeps the timer alive after its CullActivity is gone.
    auto thread = Thread::spawn("cull-activity", [timer = timer_] { timer->run(); });
    if (!thread) return;  // Nothing would ever lower the flag again.
    thread->detach();
    state->running = true;
  }
  timer_->flag.set_active(true);
}

void CullActivity::stop() const {
  const auto state = timer_->state.lock();
  state->deadline.reset();
  timer_->flag.set_active(false);
}

void CullActivity::Timer::run() {
  const auto time_left = [this]() -> std::optional<Duration> {
    const auto held = state.lock();
    const Instant now = clock.now();
    // With pings at 0 s and 3 s, the thread wakes at 4 s and sleeps 3 s more. An empty deadline
    // compares less than any instant, so after stop() it ends on waking.
    if (held->deadline > now) return *held->deadline - now;
    *held = {};
    flag.set_active(false);
    return std::nullopt;
  };
  while (const std::optional<Duration> left = time_left()) clock.sleep_for(*left);
}

}  // namespace vorlen::cull
