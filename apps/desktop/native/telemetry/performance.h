#pragma once

#include "native/telemetry/telemetry_state.h"

// Times native tasks, the launch, and an import's way to its first thumbnail.
namespace vorlen::telemetry::performance {

// Times a task until the end of the scope. It counts as failed unless `span` says otherwise by
// then.
class Scope {
 public:
  explicit Scope(TaskKind kind);
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope();

  // The usual way to fill the span.
  void finish(TelemetryOutcome outcome, std::int64_t count = 1);

  SpanInput span;

 private:
  std::function<void(SpanInput)> submit_;
  Instant started_ = system_clock().now();
};

// Whole milliseconds, and at most a day.
std::uint32_t capped_millis(Duration elapsed);

// The moment of its first call, which is the first thing that the program does.
Instant process_start();
// Notes how long a stage of the launch took. Only the first time counts.
void startup_stage(StartupStage stage, Instant began);
std::optional<std::uint32_t> startup_stage_millis(StartupStage stage);

// Only a launch that reopens the last library by itself is timed.
void automatic_open_started();
void automatic_open_completed(bool succeeded, Instant began);
void exclude_startup();

void start_import_thumbnail(std::string_view job_id);
void associate_thumbnail(std::string_view job_id, std::string_view image_uid);

}  // namespace vorlen::telemetry::performance
