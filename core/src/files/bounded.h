#pragma once

#include <memory>
#include <optional>

#include "base/clock.h"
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

// `run_with_deadline` with an answer; `work` must own all that it uses.
template <class Work>
auto with_deadline(Duration limit, Work work) -> std::optional<decltype(work())> {
  return detail::answer_within(limit, std::move(work), run_with_deadline);
}

}  // namespace vorlen::files
