#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace vorlen {

// Access to guarded data for as long as this lives.
template <class T>
class [[nodiscard]] Locked {
 public:
  Locked(std::unique_lock<std::mutex> lock, T& data) : lock_(std::move(lock)), data_(&data) {}

  T& operator*() const { return *data_; }
  T* operator->() const { return data_; }

  // Lets go of the lock until `ready` holds; whoever changes the data notifies `changed`.
  template <class Ready>
  void wait(std::condition_variable& changed, Ready ready) {
    changed.wait(lock_, ready);
  }
  // The same for a limited time. Answers whether `ready` holds.
  template <class Ready>
  bool wait_for(std::condition_variable& changed, std::chrono::nanoseconds limit, Ready ready) {
    return changed.wait_for(lock_, limit, ready);
  }

 private:
  std::unique_lock<std::mutex> lock_;
  T* data_;
};

// Data that can only be reached through its mutex: `jobs.lock()->push_back(job)`.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T data) : data_(std::move(data)) {}

  Locked<T> lock() { return {std::unique_lock(mutex_), data_}; }
  Locked<const T> lock() const { return {std::unique_lock(mutex_), data_}; }

  std::optional<Locked<T>> try_lock() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock) return std::nullopt;
    return Locked<T>(std::move(lock), data_);
  }
  std::optional<Locked<const T>> try_lock() const {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock) return std::nullopt;
    return Locked<const T>(std::move(lock), data_);
  }

  T copy() const { return *lock(); }
  // Puts `data` in and hands the old data out, to be used or destroyed outside the lock.
  T exchange(T data) { return std::exchange(*lock(), std::move(data)); }

 private:
  mutable std::mutex mutex_;
  T data_{};
};

}  // namespace vorlen
