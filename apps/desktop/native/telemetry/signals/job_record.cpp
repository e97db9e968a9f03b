/*
 * Works out which events a job's transition gives rise to, and changes its record to match.
 * `advance` first drops a record that no longer counts, then makes one if needed, and lets a Step
 * apply the transition and collect the events. It does no storing or sending; the caller has to
 * keep the record for the next call.
 */
#include "native/telemetry/signals/job_record.h"

#include "base/overloaded.h"

namespace vorlen::telemetry::jobs {
namespace {

// The suffix keeps the product, 2,592,000,000, out of int, where it would overflow.
constexpr std::uint64_t max_age_ms = 30ULL * 24 * 3600 * 1000;

// A clock that went back gives no time.
std::uint64_t since(std::uint64_t start_ms, std::uint64_t now_ms) {
  return now_ms > start_ms ? now_ms - start_ms : 0;
}

// Changes a record and collects the events that say so.
struct Step {
  Record& record;
  const Moment& moment;
  std::vector<Emission> emissions = {};

  // The stamp is a snapshot of the record at this moment, so fields must be changed before the
  // event that should show them.
  void emit(EventInput event) {
    emissions.push_back({std::move(event),
                         {record.release, record.id, record.epoch, record.active_ms,
                          since(record.created_ms, moment.now_ms)}});
  }

  void start_attempt(AttemptReason reason) {
    // Comes before the release is replaced, so the superseded attempt ends under the release it
    // ran in. It does nothing if no attempt is open.
    end_attempt(AttemptEndReason::superseded);
    if (record.attempt < UINT32_MAX) ++record.attempt;
    record.ended = false;
    record.attempt_ms = moment.now_ms;
    record.release = moment.release;
    emit(events::job_attempt_started(moment.kind, count_bucket(record.attempt),
                                     record.attempt == 1 ? AttemptReason::first : reason));
  }

  void end_attempt(AttemptEndReason reason) {
    // A second end is ignored, and so is one before the first attempt, since a new record starts
    // out as ended.
    if (std::exchange(record.ended, true)) return;
    // Nobody knows when an interrupted attempt stopped.
    if (reason != AttemptEndReason::interrupted)
      record.active_ms += since(record.attempt_ms, moment.now_ms);
    // An attempt from 1,000 to 4,000 ms has added 3,000 by now, so its own end event includes that
    // time.
    emit(events::job_attempt_ended(moment.kind, reason));
  }

  void end_run(EventInput outcome) {
    // Closes an open attempt first, so that its end precedes the outcome of the run.
    end_attempt(AttemptEndReason::finished);
    record.terminal = true;
    record.release = moment.release;
    emit(std::move(outcome));
  }

  void apply(const Transition& transition) {
    std::visit(
        Overloaded{
            [](Started) {},
            [&](AttemptStarted started) { start_attempt(started.reason); },
            [&](AttemptEnded ended) { end_attempt(ended.reason); },
            [&](Interrupted) { end_attempt(AttemptEndReason::interrupted); },
            [&](Resumed) { end_attempt(AttemptEndReason::interrupted); },
            [&](Completed) { end_run(events::job_completed(moment.kind)); },
            [&](Failed failed) { end_run(events::job_failed(moment.kind, failed.failure.code)); },
            [&](Cancelled) { end_run(events::job_cancelled(moment.kind)); },
            [&](Discarded) { end_run(events::job_discarded(moment.kind)); },
        },
        transition);
  }
};

}  // namespace

bool Moment::continues(const Record& record) const {
  // With no job epoch this is false, so a record is dropped once jobs are no longer reported. An
  // age of exactly 30 days is already too old.
  return record.epoch == job_epoch && since(record.created_ms, now_ms) < max_age_ms;
}

std::vector<Emission> advance(std::optional<Record>& record, const Transition& transition,
                              const Moment& moment) {
  const bool starts = std::holds_alternative<Started>(transition);
  const bool outdated = record && !moment.continues(*record);
  // Must precede the return below, so that the caller sees the record gone even when there are no
  // events.
  if (outdated || (record && record->terminal && starts)) record.reset();
  if (!moment.job_epoch || (!record && std::holds_alternative<AttemptEnded>(transition))) return {};

  const bool is_new = !record;
  if (is_new) {
    record = Record{.id = Uuid::v4().text(),
                    .epoch = *moment.job_epoch,
                    .created_ms = moment.now_ms,
                    .attempt_ms = moment.now_ms,
                    .release = moment.release};
  }
  Step step{*record, moment};
  if (is_new)
    step.emit(events::job_started(
        moment.kind, starts && !outdated ? JobStartReason::new_ : JobStartReason::adopted));
  // A finished run takes no further transitions, so a repeated completion adds no event.
  if (!record->terminal) step.apply(transition);
  return std::move(step.emissions);
}

}  // namespace vorlen::telemetry::jobs
