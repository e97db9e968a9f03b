#include "native/telemetry/pipeline.h"

#include <algorithm>

#include "native/platform/system.h"

namespace vorlen::telemetry {
namespace {

constexpr std::chrono::seconds tick_interval(30);

template <NamedEnum E>
std::string tag(E value) {
  return std::string(name_of(value));
}

}  // namespace

Pipeline::Pipeline(App& app, Host host) : standing(app, std::move(host)) {
  measurements.reset(standing.consent.copy().timings);
  errors.start();
  // The epochs of start-up have passed unheard: the last run's job epoch must survive them.
  if (standing.identity)
    standing.identity->on_epoch.add([this](const Epoch& epoch) { epoch_changed(epoch); });
}

void Pipeline::epoch_changed(const Epoch& epoch) {
  if (standing.identity->end_job_epoch() && epoch.permissions.analytics)
    standing.identity->open_job_epoch();
  errors.epoch_changed(epoch);
  measurements.reset();
  counters_.reset();
  health_.reset();
}

bool Pipeline::capture(EventInput event) {
  // The native side's timings also wait for a yes to analytics, besides the one to timings.
  if (!standing.analytics_enabled()) return false;
  const std::optional<Epoch> epoch = standing.epoch();
  // Checking an event against the catalogue and scanning its body is no work for the caller.
  return host_events_.submit(
      [this, event = std::move(event), epoch_id = epoch ? std::optional(epoch->id) : std::nullopt] {
        if (epoch_id && !standing.is_current(*epoch_id)) return;
        (void)analytics.capture(event, epoch_id);
      });
}

Sink Pipeline::reporter() {
  // This is asked for every picture that is served, so it costs nothing while all is off.
  const Consent allowed = standing.consent.copy();
  if (!allowed.analytics && !allowed.error_reports && !allowed.timings) return nullptr;
  return [this, epoch_id = standing.identity->epoch().id, span_epoch = measurements.span_epoch()](
             EventInput event) { take_surface_event(std::move(event), epoch_id, span_epoch); };
}

void Pipeline::take_surface_event(EventInput event, const std::string& epoch_id,
                                  std::optional<std::uint32_t> span_epoch) {
  if (!standing.is_current(epoch_id)) return;
  if (const std::optional<ErrorEvent> defect = defect_in(event)) errors.report(*defect);
  if (is_timing(event)) {
    if (!span_epoch || span_epoch != measurements.span_epoch() || !counters_.admit_timing()) return;
  } else if (!event["occurrences"].is_null()) {
    if (standing.analytics_enabled()) counters_.record(std::move(event));
    return;
  }
  (void)surface_events_.submit([this, event = std::move(event), epoch_id, span_epoch] {
    if (is_timing(event) && span_epoch != measurements.span_epoch()) return;
    (void)analytics.capture(event, epoch_id);
  });
}

void Pipeline::library_open_failed(const LibraryOpenFailure& failure) {
  // A failure that is not one of the library's own codes says something that is not ours to send.
  if (std::ranges::count(standing.host.open_failures, failure.open_failure) == 0) return;
  const bool drive_is_away = failure.subreason == LibraryOpenSubreason::volume_unmounted &&
                             failure.error_code == ErrorCode::file_missing;
  errors.report({"StartupError",
                 {{"startup_stage", tag(Stage::library_open)},
                  {"open_failure", std::string(failure.open_failure)},
                  {"error_code", tag(failure.error_code)},
                  {"open_call_site", tag(failure.site)},
                  {"open_subreason", tag(failure.subreason)}},
                 drive_is_away ? ErrorLevel::warning : ErrorLevel::error});
}

void Pipeline::library_observed() {
  measurements.population_observed();
  health_.library_observed();
}

void Pipeline::command_failed(std::string_view command, ErrorCode code) {
  if (const auto known = from_name<Command>(command)) capture(events::command_failed(*known, code));
}

reported::EventId Pipeline::command_defect(std::string_view command, ErrorCode code) {
  ErrorEvent defect{"CommandDefect",
                    {{"command", std::string(command)}, {"error_code", tag(code)}}};
  if (code == ErrorCode::panic) defect.addresses = platform::last_throw_stack();
  return errors.report(defect);
}

void Pipeline::panicked(std::optional<JobKind> job, bool fatal) {
  errors.report_panic(job, fatal);
  if (fatal) close(SessionStatus::crashed);
}

void Pipeline::tick() {
  const std::optional<Epoch> epoch = standing.epoch();
  if (!epoch) return;
  health_.tick(platform::time_since_boot());
  for (EventInput& merged : counters_.drain())
    (void)analytics.capture(std::move(merged), epoch->id);
  measurements.flush(true);
}

void Pipeline::close(SessionStatus status) {
  closed.cancel();
  errors.close(status);
}

void startup(App& app, Host host) {
  auto& pipeline = app.add_state<Pipeline>(app, std::move(host));
  // It lives until the process ends, so these need not own it.
  const std::shared_ptr<Pipeline> borrowed(std::shared_ptr<void>(), &pipeline);
  telemetry::install(borrowed);
  reported::install(borrowed);
  if (!pipeline.standing.has_analytics()) return;
  (void)reported::spawn_detached("health-signals", std::nullopt, [&pipeline] {
    while (!pipeline.closed.wait_for(tick_interval)) pipeline.tick();
  });
}

void shut_down(App& app) {
  app.state<Pipeline>().close(SessionStatus::exited);
  reported::uninstall();
  install(nullptr);
}

}  // namespace vorlen::telemetry
