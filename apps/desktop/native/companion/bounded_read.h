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
template <class T>
class BoundedRead {
 public:
  // `read` runs on the read's own thread and must own all that it uses.
  BoundedRead(std::string thread_name, std::function<T()> read)
      : shared_(std::make_shared<Shared>()),
        thread_name_(std::move(thread_name)),
        read_(std::move(read)) {}

  // What a read answered within `limit` from now, or nothing when it did not. The read goes on
  // after that by itself, and its answer is for whoever asks while it is the last one.
  std::optional<T> get(Duration limit) {
    auto held = std::unique_lock(shared_->mutex);
    const std::uint64_t wanted = shared_->begun + (shared_->under_way ? 0 : 1);
    if (!shared_->under_way && !begin(held)) return std::nullopt;
    const bool answered = shared_->changed.wait_for(
        held, limit, [&] { return shared_->answered >= wanted && shared_->answer.has_value(); });
    if (!answered) return std::nullopt;
    return shared_->answer;
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool under_way = false;
    std::uint64_t begun = 0;     // Reads started.
    std::uint64_t answered = 0;  // The read whose answer `answer` is.
    std::optional<T> answer;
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
