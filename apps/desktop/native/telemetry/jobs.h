#pragma once

#include "native/telemetry/telemetry_state.h"

// Reports the life of jobs. None of this can fail, as far as its caller is concerned.
namespace vorlen::telemetry::jobs {

// These three write through `db`, which must not be in a transaction.
void durable(sqlite::Connection& db, const DurableJob& job, const Transition& transition);
// The same transition for every job that has been reported on.
void walk(sqlite::Connection& db, const Transition& transition);
void end_for_quit(sqlite::Connection& db);

// How long a job waited, or took to resume or recover.
void timing(JobKind job, TaskKind task, Duration elapsed);

// A short job without a row, which starts with its first attempt. One that is dropped before it
// is finished was ended by a quit.
class JobScope {
 public:
  explicit JobScope(JobKind kind);
  JobScope(const JobScope&) = delete;
  JobScope& operator=(const JobScope&) = delete;
  ~JobScope();

  // No failure means that it completed.
  void finish(std::optional<Failure> failure = std::nullopt);

 private:
  void step(const Transition& transition) const;

  std::function<void(const Transition&)> record_;
};

}  // namespace vorlen::telemetry::jobs
