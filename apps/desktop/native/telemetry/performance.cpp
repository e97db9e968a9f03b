/*
 * Measures spans, launch stages and thumbnails, and hands them to the installed telemetry state.
 * Only the stage times are kept here, behind a lock, so they can be noted and read without an
 * installed state.
 */
#include "native/telemetry/performance.h"

#include <algorithm>
#include <map>

#include "base/guarded.h"

namespace vorlen::telemetry::performance {
namespace {

using Launch = TelemetryState::Launch;

Guarded<std::map<StartupStage, std::uint32_t>> startup_stages;

void note_launch(Launch step) {
  if (const auto state = installed_state()) state->launch(step);
}

}  // namespace

Scope::Scope(TaskKind kind) : span{.task_kind = kind} {
  if (const auto state = installed_state()) submit_ = state->begin_span(kind);
}

Scope::~Scope() {
  // The time is taken even after `finish`, which sets only the outcome and the count, so the span
  // covers the whole scope.
  span.duration_ms = capped_millis(system_clock().now() - started_);
  if (submit_) submit_(span);
}

void Scope::finish(TelemetryOutcome outcome, std::int64_t count) {
  span.outcome = outcome;
  span.count_bucket = count_bucket(count);
}

std::uint32_t capped_millis(Duration elapsed) {
  // A negative time, as from a clock that was set back, becomes 0. A day is 86,400,000 ms, so the
  // cast to 32 bits cannot overflow.
  const Duration capped = std::clamp<Duration>(elapsed, Duration::zero(), std::chrono::days(1));
  return static_cast<std::uint32_t>(capped / std::chrono::milliseconds(1));
}

Instant process_start() {
  static const Instant start = system_clock().now();
  return start;
}

void startup_stage(StartupStage stage, Instant began) {
  // `try_emplace` leaves an earlier entry alone, which is what makes the first time count.
  startup_stages.lock()->try_emplace(stage, capped_millis(system_clock().now() - began));
}

std::optional<std::uint32_t> startup_stage_millis(StartupStage stage) {
  const auto stages = startup_stages.lock();
  const auto found = stages->find(stage);
  return found != stages->end() ? std::optional(found->second) : std::nullopt;
}

void automatic_open_started() {
  note_launch(Launch::reopening);
}

void automatic_open_completed(bool succeeded, Instant began) {
  // A failed reopening takes the launch out of the timing and leaves no `library_open` stage
  // behind.
  note_launch(succeeded ? Launch::reopened : Launch::not_plain);
  if (succeeded) startup_stage(StartupStage::library_open, began);
}

void exclude_startup() {
  note_launch(Launch::not_plain);
}

void start_import_thumbnail(std::string_view job_id) {
  if (const auto state = installed_state()) state->import_started(job_id);
}

void associate_thumbnail(std::string_view job_id, std::string_view image_uid) {
  if (const auto state = installed_state()) state->thumbnail_queued(job_id, image_uid);
}

}  // namespace vorlen::telemetry::performance
