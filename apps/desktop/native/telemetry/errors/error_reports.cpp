/*
 * Decides whether a crash report may be sent, and drives the transport and the session record
 * behind it. The constructor makes no transport for a dev build or an unusable DSN, and without
 * one is_active is false and nothing is reported. report, report_panic and start all go through
 * capture, which checks the epoch and the consent, counts the error in the session and offers the
 * event to the transport. close records how the session ended before it flushes, so that the last
 * update can leave too.
 */
#include "native/telemetry/errors/error_reports.h"

#include "native/platform/system.h"

namespace vorlen::telemetry {
namespace {

constexpr std::size_t max_breadcrumbs = 20;

std::string panic_type() {
  // Rethrowing with no exception in flight would end the program, hence this test.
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
  // Sessions gets a bare pointer to the transport, or null. transport_ is declared before
  // sessions_ and so is destroyed after it.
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
  if (status != SessionStatus::crashed) {
    sessions_.lock()->value().close(status);
  } else if (const auto sessions = sessions_.try_lock()) {
    // A crash may have come while the sessions were held, even on this thread.
    (*sessions)->value().close(status);
  }
  transport_->flush(std::chrono::seconds(1));
}

reported::EventId ErrorReports::report(const ErrorEvent& event) {
  // is_active comes first, so that a report that cannot be sent uses up none of the budget.
  return is_active() && budget_.try_admit() ? capture(event) : std::nullopt;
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
  // Ties the two reports together: the outcome carries the id of the panic.
  outcome.tags["panic_event_id"] = panic.id.text();
  capture(panic);
  capture(outcome);
}

void ErrorReports::add_breadcrumb(ContentStep step) {
  if (!is_active()) return;
  const auto breadcrumbs = breadcrumbs_.lock();
  // Once 20 are held, later steps are dropped; the list is emptied only when the epoch changes.
  if (breadcrumbs->size() < max_breadcrumbs)
    breadcrumbs->push_back({step, standing_.app.clock().unix_millis()});
}

bool ErrorReports::is_active() const {
  if (!transport_) return false;
  const auto consent = standing_.consent.try_lock();
  return consent && (*consent)->error_reports;
}

// This runs wherever something went wrong, perhaps on a thread that holds a lock it would need, or
// while another thread that holds one waits for this thread: so it only ever tries a lock, and
// drops the report, or what it would have added, when one is busy.
reported::EventId ErrorReports::capture(const ErrorEvent& event) {
  const std::optional<Epoch> epoch = standing_.try_epoch();
  if (!epoch || !is_active() || !epoch->permissions.error_reports) return std::nullopt;
  // A vanished run is the last session's failure and must not count against this one.
  if (!event.vanished_release) {
    if (const auto sessions = sessions_.try_lock()) (*sessions)->value().count_error();
  }
  std::vector<Breadcrumb> breadcrumbs;
  if (const auto held = breadcrumbs_.try_lock()) breadcrumbs = **held;
  if (!transport_->offer("event", sanitize_event(event, breadcrumbs, standing_), *epoch))
    return std::nullopt;
  return event.id.text();
}

}  // namespace vorlen::telemetry
