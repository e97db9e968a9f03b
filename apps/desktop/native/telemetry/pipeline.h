#pragma once

#include "native/telemetry/consent.h"
#include "native/telemetry/offload.h"
#include "native/telemetry/signals/counters.h"
#include "native/telemetry/signals/health.h"
#include "native/telemetry/signals/job_reports.h"
#include "native/telemetry/signals/measurements.h"

namespace vorlen::telemetry {

// All of the reporting, put together. Whatever the application tells it ends in silence unless the
// user has said yes and the build has somewhere to send it; nothing here waits for the network.
class Pipeline final : public TelemetryState, public reported::FailureReporter {
 public:
  Pipeline(App& app, Host host);

  bool capture(EventInput event) override;
  Sink reporter() override;
  void library_open_failed(const LibraryOpenFailure& failure) override;
  void content_failed(ContentStep step) override { errors.add_breadcrumb(step); }
  void cache_lookup(bool hit) override { health_.record_cache_lookup(hit); }
  void library_observed() override;

  std::function<void(SpanInput)> begin_span(TaskKind kind) override {
    return measurements.begin_span(kind);
  }
  void launch(Launch step) override { measurements.launch(step); }
  void import_started(std::string_view job_id) override { measurements.import_started(job_id); }
  void thumbnail_queued(std::string_view job_id, std::string_view image_uid) override {
    measurements.thumbnail_queued(job_id, image_uid);
  }

  void job_changed(sqlite::Connection& db, const jobs::DurableJob& job,
                   const jobs::Transition& transition) override {
    jobs_.durable(db, job, transition);
  }
  void all_jobs_changed(sqlite::Connection& db, const jobs::Transition& transition) override {
    jobs_.walk(db, transition);
  }
  std::function<void(const jobs::Transition&)> begin_job(JobKind kind) override {
    return jobs_.begin(kind);
  }

  void command_failed(std::string_view command, ErrorCode code) override;
  reported::EventId command_defect(std::string_view command, ErrorCode code) override;
  void panicked(std::optional<JobKind> job, bool fatal) override;

  // What is due every half minute: health, merged failures and histograms.
  void tick();
  // Stops the timer and ends the release-health session.
  void close(SessionStatus status);

  Standing standing;
  Analytics analytics{standing};
  ErrorReports errors{standing};
  Measurements measurements{standing, analytics};
  ConsentKeeper consent{standing, [this] { measurements.reset(); }};
  const CancellationToken closed;

 private:
  void epoch_changed(const Epoch& epoch);
  void take_surface_event(EventInput event, const std::string& epoch_id,
                          std::optional<std::uint32_t> span_epoch);

  Counters counters_{standing.app.clock()};
  Health health_{standing, [this](EventInput event) { capture(std::move(event)); }};
  jobs::JobReports jobs_{standing, analytics, errors};
  // Last, so that what they still hold is done before the rest goes.
  Offload host_events_{"telemetry-host", WorkerPool::unbounded};
  Offload surface_events_{"telemetry-emit", 20};
};

// Builds the pipeline as a state object, sends the application's reports to it and starts its
// timer.
void startup(App& app, Host host);
// After the library has closed, so that the ends of its jobs are still reported.
void shut_down(App& app);

}  // namespace vorlen::telemetry
