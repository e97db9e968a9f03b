#include "base/cancellation.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace vorlen {

struct CancellationToken::State {
  std::atomic<bool> cancelled = false;
  std::mutex mutex;  // Only so that a sleeper cannot miss the wake-up.
  std::condition_variable changed;
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
  const std::scoped_lock lock(state_->mutex);
  state_->cancelled = true;
  state_->changed.notify_all();
}

bool CancellationToken::is_cancelled() const {
  return state_->cancelled;
}

bool CancellationToken::wait_for(std::chrono::nanoseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return is_cancelled(); });
}

}  // namespace vorlen
