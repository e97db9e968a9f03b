#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/log.h"
#include "base/thread.h"

namespace vorlen::companion_ipc {

// A read that may wait long on a service outside, such as the keyring while it asks the user to
// unlock it, made on a thread of its own so that its caller waits for it no longer than its limit.
// At most one read is under way: a caller that finds one waits for that one instead of starting
// another, so a service that does not answer keeps one thread, however often it is asked.
// A service that is slow but answers is still heard: an answer that came after its caller had
// stopped waiting is kept a while for the next caller, who may go by it while it still holds.
template <class T>
class BoundedRead {
 public:
  // Whether an answer that came earlier still holds now.
  using StillHolds = std::function<bool(const T&)>;

  // `read` runs on the read's own thread and must own all that it uses.
  BoundedRead(std::string thread_name, std::function<T()> read)
      : shared_(std::make_shared<Shared>()),
        thread_name_(std::move(thread_name)),
        read_(std::move(read)) {}

  // What a read answered within `limit` from now. The read goes on after that by itself, and its
  // answer is for whoever asks while it is the last one. Where it did not answer in time, the
  // answer of an earlier read that came no more than `kept_for` ago and that `still_holds`, or
  // else nothing. A caller that has such an answer to fall back on waits only a tenth of `limit`
  // for a newer one, so that a slow service holds up none of its callers for long once it has
  // answered.
  std::optional<T> get(Duration limit, Duration kept_for = Duration::zero(),
                       const StillHolds& still_holds = nullptr) {
    std::optional<T> kept;
    {
      const std::scoped_lock held(shared_->mutex);
      if (shared_->answer && system_clock().now() - shared_->answered_at <= kept_for) {
        kept = shared_->answer;
      }
    }
    // Asked with the shared state let go: what it asks may take a lock of its own.
    if (kept && still_holds && !still_holds(*kept)) kept.reset();
    auto held = std::unique_lock(shared_->mutex);
    const std::uint64_t wanted = shared_->begun + (shared_->under_way ? 0 : 1);
    if (!shared_->under_way && !begin(held)) return kept;
    const bool answered = shared_->changed.wait_for(held, kept ? limit / 10 : limit, [&] {
      return shared_->answered >= wanted && shared_->answer.has_value();
    });
    if (answered) return shared_->answer;
    return kept;
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool under_way = false;
    std::uint64_t begun = 0;     // Reads started.
    std::uint64_t answered = 0;  // The read whose answer `answer` is.
    std::optional<T> answer;
    Instant answered_at;
  };

  // Starts the next read, with `held` on the shared state.
  bool begin(std::unique_lock<std::mutex>& held) {
    const std::uint64_t number = ++shared_->begun;
    shared_->under_way = true;
    held.unlock();
    IoResult<Thread> thread =
        Thread::spawn(thread_name_, [shared = shared_, read = read_, number]() mutable {
          T answer = read();
          const std::scoped_lock done(shared->mutex);
          shared->under_way = false;
          shared->answered = number;
          shared->answer = std::move(answer);
          shared->answered_at = system_clock().now();
          shared->changed.notify_all();
        });
    held.lock();
    if (!thread) {
      log_line("a read of {} could not be started", thread_name_);
      shared_->under_way = false;
      return false;
    }
    thread->detach();
    return true;
  }

  std::shared_ptr<Shared> shared_;
  std::string thread_name_;
  std::function<T()> read_;
};

}  // namespace vorlen::companion_ipc
