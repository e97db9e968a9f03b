/*
 * Copies of a token share one `State`; cancelling sets its flag, wakes its sleepers and then
 * cancels its followers, which are held weakly.
 */
#include "base/cancellation.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace vorlen {

struct CancellationToken::State {
  std::atomic<bool> cancelled = false;
  std::mutex mutex;  // Only so that a sleeper cannot miss the wake-up.
  std::condition_variable changed;
  std::vector<std::weak_ptr<State>> followers;  // Under `mutex`.
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
  std::vector<std::weak_ptr<State>> followers;
  {
    const std::scoped_lock lock(state_->mutex);
    state_->cancelled = true;
    state_->changed.notify_all();
    // Taken out so that followers are cancelled without this lock. Two tokens that forward to each
    // other thus neither deadlock nor loop, as the second visit finds no followers.
    followers = std::move(state_->followers);
  }
  for (const std::weak_ptr<State>& follower : followers) {
    if (const std::shared_ptr<State> alive = follower.lock()) {
      CancellationToken token;
      token.state_ = alive;
      token.cancel();
    }
  }
}

void CancellationToken::forward_to(const CancellationToken& other) const {
  {
    const std::scoped_lock lock(state_->mutex);
    // Tested under the mutex that `cancel` holds, so a follower is either on the list in time or
    // cancelled below.
    if (!state_->cancelled) {
      std::erase_if(state_->followers, [](const auto& follower) { return follower.expired(); });
      state_->followers.push_back(other.state_);
      return;
    }
  }
  other.cancel();
}

bool CancellationToken::is_cancelled() const {
  return state_->cancelled;
}

bool CancellationToken::wait_for(std::chrono::nanoseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return is_cancelled(); });
}

}  // namespace vorlen
