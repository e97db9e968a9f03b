#pragma once

#include "base/worker_pool.h"
#include "native/net/url.h"
#include "native/telemetry/standing.h"

namespace vorlen::telemetry {

NAMED_ENUM_AS(CaptureError, (invalid_input, "invalid telemetry event"),
              (unavailable, "telemetry unavailable"));

// What a job's events carry besides their own keys.
struct JobStamp {
  std::string release;
  std::string record_id;
  std::string job_epoch;
  std::uint64_t active_ms = 0;
  std::uint64_t wall_ms = 0;
};

// Whether an event goes by the `timings` switch instead of `analytics`.
bool is_timing(const EventInput& event);

// Posts analytics events, one request each, in the background. Nothing is retried or kept.
class Analytics {
 public:
  explicit Analytics(const Standing& standing);

  // Most reasons not to send, such as consent or the budget, are silent. With `expected_epoch` the
  // event is sent only in that epoch.
  Result<void, CaptureError> capture(EventInput event,
                                     const std::optional<std::string>& expected_epoch = {},
                                     const std::optional<JobStamp>& job = {});
  // Stops the timings that are on their way.
  void cancel_timings() { timings_.exchange({}).cancel(); }

 private:
  bool is_allowed(const EventInput& event) const;
  bool is_in_job_epoch(const JobStamp& job) const;
  std::optional<EventInput> with_library_size(EventInput event) const;
  std::string body_of(const EventInput& event, const Epoch& epoch,
                      const std::optional<JobStamp>& job) const;
  void post(std::string body, const Epoch& epoch, const CancellationToken& cancellation);

  const Standing& standing_;
  std::optional<net::Url> endpoint_;
  Budget budget_;
  Guarded<CancellationToken> timings_;
  WorkerPool senders_{"telemetry", 2, 60};
};

}  // namespace vorlen::telemetry
