#pragma once

#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/guarded.h"
#include "base/thread.h"

namespace vorlen::files {

// Runs `task` on a thread of its own and answers whether it ended within `limit`. If not, it is
// left to end by itself. While eight such tasks hang, no further one is started.
bool run_bounded(Duration limit, Task task);

// The same, but on a thread that the eight do not count, for a deadline over work whose own looks
// are bounded: however many of those hang, such work can still start.
bool run_with_deadline(Duration limit, Task task);

namespace detail {

template <class Work, class Runner>
auto answer_within(Duration limit, Work work, Runner run) -> std::optional<decltype(work())> {
  const auto result = std::make_shared<std::optional<decltype(work())>>();
  const bool ended =
      run(limit, [result, work = std::move(work)]() mutable { result->emplace(work()); });
  if (!ended) return std::nullopt;
  return std::move(*result);
}

}  // namespace detail

// `run_bounded` for a look at a drive that may not answer; `look` must own all that it uses.
template <class Look>
auto bounded(Duration limit, Look look) -> std::optional<decltype(look())> {
  return detail::answer_within(limit, std::move(look), run_bounded);
}

// `bounded`, but what a look finds after its caller gave up on it is handed to `late(found)` on
// the look's thread instead of being thrown away: either the caller has it or `late` does, never
// both and never neither, once the look ends. `late` is destroyed with the look, after it ran.
template <class Look, class Late>
auto bounded_or_late(Duration limit, Look look, Late late) -> std::optional<decltype(look())> {
  using Found = decltype(look());
  struct Handoff {
    std::optional<Found> found;
    bool given_up = false;
  };
  const auto handoff = std::make_shared<Guarded<Handoff>>();
  (void)run_bounded(limit, [handoff, look = std::move(look), late = std::move(late)]() mutable {
    Found found = look();
    if (const auto waiting = handoff->lock(); !waiting->given_up) {
      waiting->found.emplace(std::move(found));
      return;
    }
    late(std::move(found));
  });
  // A look that ended since the limit passed is still the caller's.
  const auto taken = handoff->lock();
  if (taken->found) return std::exchange(taken->found, std::nullopt);
  taken->given_up = true;
  return std::nullopt;
}

// `run_with_deadline` with an answer; `work` must own all that it uses.
template <class Work>
auto with_deadline(Duration limit, Work work) -> std::optional<decltype(work())> {
  return detail::answer_within(limit, std::move(work), run_with_deadline);
}

}  // namespace vorlen::files
