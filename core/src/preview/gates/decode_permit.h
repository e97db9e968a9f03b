#pragma once

#include "base/clock.h"
#include "base/result.h"
#include "preview/gates/worker_permit.h"

namespace vorlen::preview {

enum class NotGranted { cancelled, deadline_passed };

// The turn at a large decode, of which the whole process runs one at a time, first come, first
// served. A thread's worker permits are suspended while it waits for the turn or has it.
class [[nodiscard]] DecodePermit {
 public:
  static Result<DecodePermit, NotGranted> acquire_until(const CancellationToken& cancel,
                                                        std::optional<Instant> deadline = {},
                                                        const Clock& clock = system_clock());

  DecodePermit(DecodePermit&& other) noexcept
      : suspension_(std::move(other.suspension_)), held_(std::exchange(other.held_, false)) {}
  ~DecodePermit();

 private:
  explicit DecodePermit(WorkerSuspension suspension) : suspension_(std::move(suspension)) {}

  WorkerSuspension suspension_;
  bool held_ = true;
};

}  // namespace vorlen::preview
