#pragma once

#include <set>

#include "native/telemetry/analytics.h"
#include "native/telemetry/offload.h"
#include "native/telemetry/population.h"

namespace vorlen::telemetry {

// Turns timed tasks into events: most one by one, the frequent kinds as histograms. Each belongs to
// a span epoch, which changes with the library and with consent, and is dropped outside it.
class Measurements {
 public:
  Measurements(const Standing& standing, Analytics& analytics)
      : standing_(standing), analytics_(analytics) {}

  // Forgets all that was measured. Only a launch with timings already on is itself timed.
  void reset(bool time_this_launch = false);
  // Nothing while timings are off.
  std::optional<std::uint32_t> span_epoch();

  std::function<void(SpanInput)> begin_span(TaskKind kind);
  // A span of the interface; the error is for it.
  Result<void, std::string_view> record_interface_span(SpanInput span, std::uint32_t epoch);
  // Sends the spans that were waiting for the size of their library.
  void population_observed();
  // Sends those and the histograms; when `due_only`, at most every five minutes.
  void flush(bool due_only);

  void launch(TelemetryState::Launch step);
  void app_painted(std::optional<std::uint32_t> epoch);

  void import_started(std::string_view job_id);
  void thumbnail_queued(std::string_view job_id, std::string_view image_uid);
  // Answers how many imports still wait for their first thumbnail.
  std::uint32_t thumbnail_visible(const std::string& image_uid, std::uint32_t epoch);

 private:
  struct PendingSample {
    std::uint64_t library_generation;
    SpanInput span;
  };
  struct Thumbnail {
    std::string job_id;
    Instant started;
    std::optional<LibrarySizeBucket> library_size_bucket;
    std::set<std::string, std::less<>> image_uids;
  };
  struct State {
    std::uint32_t epoch = 0;
    std::uint32_t consent_changes = 0;
    std::uint64_t library_generation = 0;
    Instant last_flush;
    bool startup_armed = false;
    bool automatic_open = false;
    std::vector<PendingSample> pending;
    std::vector<HistogramInput> histograms;
    std::vector<Thumbnail> thumbnails;
  };

  // The state, in the span epoch of the library that is open now.
  Locked<State> current();
  bool is_on() const { return standing_.consent.copy().timings; }
  std::optional<LibrarySizeBucket> library_size() const;
  // The span that is to be sent now, if any.
  Result<std::optional<SpanInput>, std::string_view> ingest(SpanInput span, std::uint32_t epoch);
  void dispatch(const SpanInput& span, std::uint32_t epoch);
  // For the spans of opening a library, whose size is counted only afterwards.
  void ingest_when_counted(SpanInput span);
  Result<void, CaptureError> send(const SpanInput& span);

  const Standing& standing_;
  Analytics& analytics_;
  Guarded<State> state_;
  Offload sends_{"telemetry-timings", 16};
};

}  // namespace vorlen::telemetry
