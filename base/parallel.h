#pragma once

#include <cstddef>
#include <functional>

namespace vorlen {

// Calls `work` once with each index below `count`, on up to `max_threads` threads of which the
// caller's is one, and returns when all are done. An exception in `work` reaches the caller.
void parallel_for(std::size_t count, std::size_t max_threads,
                  const std::function<void(std::size_t)>& work);

}  // namespace vorlen
