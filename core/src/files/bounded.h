#pragma once

#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/thread.h"

namespace vorlen::files {

// Runs `task` on a thread of its own and answers whether it ended within `limit`. If not, it is
// left to end by itself. For a deadline over work whose own looks go through their drives, so it
// counts against no drive: however many of those do not answer, such work can still start.
bool run_with_deadline(Duration limit, Task task);

// `run_with_deadline` with an answer; `work` must own all that it uses.
template <class Work>
auto with_deadline(Duration limit, Work work) -> std::optional<decltype(work())> {
  const auto result = std::make_shared<std::optional<decltype(work())>>();
  const bool ended = run_with_deadline(
      limit, [result, work = std::move(work)]() mutable { result->emplace(work()); });
  if (!ended) return std::nullopt;
  return std::move(*result);
}

}  // namespace vorlen::files
