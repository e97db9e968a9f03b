#pragma once

#include <memory>

#include "base/clock.h"
#include "native/telemetry/job_transition.h"
#include "native/telemetry/vocabulary/events.h"

namespace vorlen::telemetry {

// Takes events, from any thread, without waiting.
using Sink = std::function<void(EventInput)>;

// A library that would not open, for a reason that is no defect of ours.
struct LibraryOpenFailure {
  std::string_view open_failure;  // The name of the library error's code.
  ErrorCode error_code;
  LibraryOpenSite site;
  LibraryOpenSubreason subreason;
};

// Where the rest of this folder sends what the application tells it. Consent, identity, budgets and
// transport lie behind it; while none is installed, nothing is reported and nothing is kept.
class TelemetryState {
 public:
  // What happened at launch, which decides whether the start is worth timing.
  enum class Launch { reopening, reopened, not_plain };

  virtual ~TelemetryState() = default;

  // Answers whether the event was taken.
  virtual bool capture(EventInput event) = 0;
  // A sink that is bound to the identity and consent of this moment; empty without an identity.
  virtual Sink reporter() = 0;
  virtual void library_open_failed(const LibraryOpenFailure& failure) = 0;
  virtual void content_failed(ContentStep step) = 0;
  virtual void cache_lookup(bool hit) = 0;
  // The `PopulationCache` has new facts.
  virtual void library_observed() = 0;

  // What takes the span of a task that starts now; empty while timings are off.
  virtual std::function<void(SpanInput)> begin_span(TaskKind kind) = 0;
  virtual void launch(Launch step) = 0;
  virtual void import_started(std::string_view job_id) = 0;
  virtual void thumbnail_queued(std::string_view job_id, std::string_view image_uid) = 0;

  virtual void job_changed(sqlite::Connection& db, const jobs::DurableJob& job,
                           const jobs::Transition& transition) = 0;
  virtual void all_jobs_changed(sqlite::Connection& db, const jobs::Transition& transition) = 0;
  // What takes the transitions of a job that has no catalog row.
  virtual std::function<void(const jobs::Transition&)> begin_job(JobKind kind) = 0;
};

// Null takes the state away again.
void install(std::shared_ptr<TelemetryState> state);
std::shared_ptr<TelemetryState> installed_state();

}  // namespace vorlen::telemetry
