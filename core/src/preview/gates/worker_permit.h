#pragma once

#include <optional>
#include <utility>

#include "base/cancellation.h"

// Two process-wide pools bound how much preview work runs at once. A permit stays on the thread
// that took it.
namespace vorlen::preview {

// The worker permits that a thread has given back. It takes them again when this ends, ahead of
// any new request.
class [[nodiscard]] WorkerSuspension {
 public:
  WorkerSuspension(WorkerSuspension&& other) noexcept : count_(std::exchange(other.count_, 0)) {}
  ~WorkerSuspension();

 private:
  friend class WorkerPermit;
  explicit WorkerSuspension(std::size_t count) : count_(count) {}

  std::size_t count_;
};

// Leave to do background work.
class [[nodiscard]] WorkerPermit {
 public:
  static constexpr std::size_t limit = 4;

  // Waits for one; nothing when `cancel` comes first.
  static std::optional<WorkerPermit> acquire_cancel(const CancellationToken& cancel);
  // Lets others work while this thread waits for, or has, its turn at something else.
  static WorkerSuspension suspend_current();

  WorkerPermit(WorkerPermit&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  ~WorkerPermit();

 private:
  WorkerPermit() = default;

  bool held_ = true;
};

// Leave to work on what the user is looking at, which never queues behind background work.
class [[nodiscard]] VisiblePermit {
 public:
  static constexpr std::size_t limit = 3;

  // Waits for one; nothing when `cancel` comes first.
  static std::optional<VisiblePermit> acquire_cancel(const CancellationToken& cancel);

  VisiblePermit(VisiblePermit&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  ~VisiblePermit();

 private:
  VisiblePermit() = default;

  bool held_ = true;
};

}  // namespace vorlen::preview
