#include "native/telemetry/errors/error_reports.h"

#include "native/platform/system.h"

namespace vorlen::telemetry {
namespace {

constexpr std::size_t max_breadcrumbs = 20;

std::string panic_type() {
  if (!std::current_exception()) return "OpaquePanic";
  try {
    throw;
  } catch (const std::exception&) {
    return "StringPanic";
  } catch (...) {
    return "OpaquePanic";
  }
}

}  // namespace

ErrorReports::ErrorReports(const Standing& standing)
    : standing_(standing), budget_(standing.app.clock(), 60) {
  if (!standing.identity) return;
  const std::optional<Dsn> dsn = Dsn::parse(standing.app.settings().crash_dsn);
  if (dsn && standing.channel != privacy::BuildChannel::dev)
    transport_ = std::make_unique<EpochTransport>(standing, *dsn);
  sessions_.lock()->emplace(standing, *standing.app.data_folder(), transport_.get());
}

void ErrorReports::start() {
  const std::optional<Epoch> epoch = standing_.epoch();
  if (!epoch) return;
  const bool allowed = is_active();
  const std::optional<std::string> vanished = sessions_.lock()->value().configure(allowed, *epoch);
  if (vanished) capture({.vanished_release = vanished});
}

void ErrorReports::epoch_changed(const Epoch& epoch) {
  breadcrumbs_.exchange({});
  sessions_.lock()->value().sync_epoch(epoch);
}

void ErrorReports::close(SessionStatus status) {
  if (!transport_) return;
  sessions_.lock()->value().close(status);
  transport_->flush(std::chrono::seconds(1));
}

reported::EventId ErrorReports::report(const ErrorEvent& event) {
  return is_active() && budget_.admit() ? capture(event) : std::nullopt;
}

void ErrorReports::report_panic(std::optional<JobKind> job, bool fatal) {
  ErrorEvent panic{.type = panic_type(),
                   .tags = {{"panic_kind", "unclassified"}},
                   .level = ErrorLevel::fatal,
                   .addresses = platform::last_throw_stack()};
  if (job) panic.tags["job_kind"] = name_of(*job);
  ErrorEvent outcome{fatal ? "FatalExit" : "PanicRecovered", panic.tags,
                     fatal ? ErrorLevel::fatal : ErrorLevel::error};
  outcome.tags["panic_kind"] = fatal ? "fatal_exit" : "panic_recovered";
  outcome.tags["panic_event_id"] = panic.id.text();
  capture(panic);
  capture(outcome);
}

void ErrorReports::add_breadcrumb(ContentStep step) {
  if (!is_active()) return;
  const auto breadcrumbs = breadcrumbs_.lock();
  if (breadcrumbs->size() < max_breadcrumbs)
    breadcrumbs->push_back({step, standing_.app.clock().unix_millis()});
}

bool ErrorReports::is_active() const {
  return transport_ && standing_.consent.copy().error_reports;
}

reported::EventId ErrorReports::capture(const ErrorEvent& event) {
  const std::optional<Epoch> epoch = standing_.epoch();
  if (!is_active() || !epoch->permissions.error_reports) return std::nullopt;
  if (!event.vanished_release) sessions_.lock()->value().count_error();
  transport_->send("event", sanitize_event(event, breadcrumbs_.copy(), standing_), *epoch);
  return event.id.text();
}

}  // namespace vorlen::telemetry
