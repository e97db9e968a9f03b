#pragma once

#include <functional>
#include <optional>

#include "base/clock.h"
#include "base/guarded.h"

namespace vorlen::library {

// The first screen of photos after a launch. The background work that a launch starts waits for
// it, so that it takes no processor from the read and the paint that the user is waiting for.
class FirstScreen {
 public:
  explicit FirstScreen(const Clock& clock) : clock_(clock) {}

  // A page of the grid has been served. Only the first one counts.
  void served();

  // Returns once `settle` has passed since the first page was served, or `ceiling` since the call,
  // so that a page that never asks holds nothing back for long. Returns false, at once, when
  // `is_wanted` stops holding.
  bool wait(Duration settle, Duration ceiling, const std::function<bool()>& is_wanted) const;

 private:
  const Clock& clock_;
  Guarded<std::optional<Instant>> served_at_;
};

}  // namespace vorlen::library
