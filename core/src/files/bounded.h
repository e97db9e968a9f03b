#pragma once

#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/thread.h"

namespace vorlen::files {

// Runs `task` on a thread of its own and answers whether it ended within `limit`. If not, it is
// left to end by itself. While eight such tasks hang, no further one is started.
bool run_bounded(Duration limit, Task task);

// The same for a look at a drive that may not answer; `look` must own all that it uses.
template <class Look>
auto bounded(Duration limit, Look look) -> std::optional<decltype(look())> {
  const auto result = std::make_shared<std::optional<decltype(look())>>();
  const bool ended =
      run_bounded(limit, [result, look = std::move(look)]() mutable { result->emplace(look()); });
  if (!ended) return std::nullopt;
  return std::move(*result);
}

}  // namespace vorlen::files
