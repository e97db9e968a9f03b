#include "native/library/lifecycle/first_screen.h"

#include <algorithm>

namespace vorlen::library {
namespace {

// Short enough that the work follows the paint closely, long enough to cost nothing meanwhile.
constexpr std::chrono::milliseconds poll(10);

}  // namespace

void FirstScreen::served() {
  if (const auto served_at = served_at_.lock(); !*served_at) *served_at = clock_.now();
}

bool FirstScreen::wait(Duration settle, Duration ceiling,
                       const std::function<bool()>& is_wanted) const {
  const Instant deadline = clock_.now() + ceiling;
  while (is_wanted()) {
    const std::optional<Instant> served_at = served_at_.copy();
    const Instant until = served_at ? std::min(deadline, *served_at + settle) : deadline;
    const Instant now = clock_.now();
    if (now >= until) return true;
    clock_.sleep_for(std::min<Duration>(poll, until - now));
  }
  return false;
}

}  // namespace vorlen::library
