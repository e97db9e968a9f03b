/*
 * Carries job transitions from the callers to analytics, by one of two ways. A durable job has its
 * record in its database row, which is read, advanced and written back in one transaction; other
 * jobs keep theirs in the closure that `begin` returns. Both ways report defects first, then pass
 * the events to `send`, which queues them for capture. `walk` applies one transition to each
 * stored job that has a record, for instance after a restart.
 */
#include "native/telemetry/signals/job_reports.h"

#include <fmt/core.h>

#include "base/semver.h"
#include "base/sqlite/connection.h"
#include "native/telemetry/jobs.h"

namespace vorlen::telemetry::jobs {
namespace {

// The name and key are formatted straight into SQL text, so they must be constants like the two
// below. Values are bound as parameters instead.
struct JobTable {
  JobKind kind;
  std::string_view name;
  std::string_view key;
};

constexpr JobTable imports{JobKind::import, "import_jobs", "id"};
constexpr JobTable handoffs{JobKind::handoff, "handoff_jobs", "uid"};

struct JobRow {
  std::optional<std::string> telemetry;
  std::string state;
};

// A text that does not parse, or whose release is over 80 bytes or no version, counts as no
// record, so the job is then treated as one not met before.
std::optional<Record> read_record(const std::optional<std::string>& text) {
  std::optional<Record> record = json::read<Record>(text.value_or("")).ok();
  return record && record->release.size() <= 80 && Version::parse(record->release) ? record
                                                                                   : std::nullopt;
}

// Nothing means that the job is not over. The state does not tell why a job failed, so a failure
// found this way is given as an expected io error.
std::optional<Transition> outcome_of(std::string_view state) {
  if (state == "completed") return Completed();
  if (state == "cancelled") return Cancelled();
  if (state == "discarded") return Discarded();
  if (state == "failed") return Failed{Failure::expected(ErrorCode::io)};
  return std::nullopt;
}

// A job that is found after a restart may have ended without that being reported; it is reported
// now, under the release that ran it. One that is over is never taken up anew.
std::vector<Emission> advance_row(std::optional<Record>& record, std::string_view state,
                                  const Transition& transition, Moment moment) {
  const std::optional<Transition> outcome = outcome_of(state);
  // The ordinary way: any transition but Interrupted, or an interruption of a job that neither its
  // row nor its record calls finished.
  if (!std::holds_alternative<Interrupted>(transition) ||
      !(outcome || (record && record->terminal))) {
    return advance(record, transition, moment);
  }
  // Checked here because `advance` would replace an outdated record with a new, adopted one and so
  // announce a job that is long over.
  if (record && !moment.continues(*record)) record.reset();
  if (!record || !outcome) return {};
  // `advance` stamps the outcome with the moment's release, which would otherwise be the one
  // running now. If the record is already terminal, the call gives no events.
  moment.release = record->release;
  return advance(record, *outcome, moment);
}

SqlResult<std::vector<Emission>> advance_stored(sqlite::Connection& db, const JobTable& table,
                                                const sqlite::Value& key,
                                                const Transition& transition,
                                                const Moment& moment) {
  const std::string select =
      fmt::format("SELECT telemetry, state FROM {} WHERE {} = ?1", table.name, table.key);
  // While jobs are not reported there is nothing to write, and so no need for the write lock.
  if (!moment.job_epoch && !TRY(db.one<JobRow>(select, key)).telemetry) return {};

  sqlite::Transaction transaction = TRY(db.begin_immediate());
  // Read again under the write lock, since the row may have changed after the first look.
  const JobRow row = TRY(db.one<JobRow>(select, key));
  std::optional<Record> record = read_record(row.telemetry);
  std::vector<Emission> emissions = advance_row(record, row.state, transition, moment);
  // No record writes NULL, which also takes the row out of later walks.
  const std::optional<std::string> written =
      record ? std::optional(json::write(*record)) : std::nullopt;
  if (written != row.telemetry) {
    TRY(db.execute(fmt::format("UPDATE {} SET telemetry = ?2 WHERE {} = ?1", table.name, table.key),
                   key, written));
  }
  // An error here or above returns in place of the emissions, so the caller has none to send.
  TRY(transaction.commit());
  return emissions;
}

// Hands each job that has a record to `visit`, reading a page at a time.
template <class Job, class Key>
SqlResult<void> for_each_recorded(sqlite::Connection& db, const JobTable& table,
                                  const std::function<void(const DurableJob&)>& visit) {
  // Paging by rowid rather than by offset stays right while `visit` clears records, which would
  // shift an offset. With 600 recorded jobs the pages hold 256, 256 and 88, and a fourth, empty
  // one ends the loop.
  const std::string page = fmt::format(
      "SELECT rowid, {} FROM {} WHERE rowid > ?1 AND telemetry IS NOT NULL ORDER BY rowid LIMIT "
      "256",
      table.key, table.name);
  for (std::int64_t last = 0;;) {
    const auto rows = TRY(db.all<std::pair<std::int64_t, Key>>(page, last));
    if (rows.empty()) return {};
    for (const auto& [rowid, key] : rows) visit(Job{key});
    last = rows.back().first;
  }
}

}  // namespace

void JobReports::durable(sqlite::Connection& db, const DurableJob& job,
                         const Transition& transition) {
  if (!standing_.host.is_users_job(db, job)) return;
  const auto* import_job = std::get_if<ImportJob>(&job);
  const JobTable& table = import_job != nullptr ? imports : handoffs;
  const sqlite::Value key =
      import_job != nullptr ? sqlite::Value(import_job->id) : std::get<HandoffJob>(job).uid;
  // Stands before the storing, so a defect is reported even if the database then fails.
  report_defect(table.kind, transition);
  if (auto emissions = advance_stored(db, table, key, transition, moment(table.kind)))
    send(std::move(*emissions));
}

void JobReports::walk(sqlite::Connection& db, const Transition& transition) {
  const auto walk_table = [&](const JobTable& table, auto for_each) {
    const Instant started = standing_.app.clock().now();
    (void)for_each(db, table, [&](const DurableJob& job) { durable(db, job, transition); });
    if (std::holds_alternative<Interrupted>(transition))
      timing(table.kind, TaskKind::job_recover, standing_.app.clock().now() - started);
  };
  // The key type has to fit the table's key column: a number for imports, a text for handoffs.
  walk_table(imports, for_each_recorded<ImportJob, std::int64_t>);
  walk_table(handoffs, for_each_recorded<HandoffJob, std::string>);
}

std::function<void(const Transition&)> JobReports::begin(JobKind kind) {
  // The record lives in the closure, one for each call of `begin`, and `mutable` lets it change
  // between transitions. Nothing locks it, so the transitions of one run must come one at a time,
  // and this object must outlive the closure.
  return [this, kind, record = std::optional<Record>()](const Transition& transition) mutable {
    report_defect(kind, transition);
    send(advance(record, transition, moment(kind)));
  };
}

Moment JobReports::moment(JobKind kind) const {
  const std::optional<Uuid> epoch = standing_.analytics_enabled() && standing_.identity
                                        ? standing_.identity->job_epoch()
                                        : std::nullopt;
  return {
      kind, epoch ? std::optional(epoch->text()) : std::nullopt,
      static_cast<std::uint64_t>(std::max<std::int64_t>(standing_.app.clock().unix_millis(), 0)),
      std::string(bridge::app_version)};
}

void JobReports::report_defect(JobKind kind, const Transition& transition) {
  const auto* failed = std::get_if<Failed>(&transition);
  // A panic has been reported where it was caught.
  if (failed == nullptr || failed->failure.error_class != ErrorClass::defect ||
      failed->failure.code == ErrorCode::panic)
    return;
  errors_.report({"JobDefect",
                  {{"job_kind", std::string(name_of(kind))},
                   {"error_code", std::string(name_of(failed->failure.code))}}});
}

// A job's step is not held up by its report, which goes in the epoch in which the step was taken.
void JobReports::send(std::vector<Emission> emissions) {
  // Taken now and not in the queued task, so a change of epoch in between does not move the event.
  // Without an epoch the events are dropped.
  const std::optional<Epoch> epoch = standing_.epoch();
  if (!epoch) return;
  for (auto& [event, stamp] : emissions) {
    (void)captures_.submit([this, event = std::move(event), stamp, epoch_id = epoch->id] {
      (void)analytics_.capture(event, epoch_id, stamp);
    });
  }
}

}  // namespace vorlen::telemetry::jobs
