#pragma once

#include "base/sqlite/error.h"
#include "native/telemetry/errors/error_reports.h"
#include "native/telemetry/offload.h"
#include "native/telemetry/signals/job_record.h"

namespace vorlen::telemetry::jobs {

// Forgets all that was noted of the open library's jobs.
constexpr std::string_view clear_records_sql =
    "UPDATE import_jobs SET telemetry = NULL WHERE telemetry IS NOT NULL;"
    "UPDATE handoff_jobs SET telemetry = NULL WHERE telemetry IS NOT NULL;";

// Keeps the jobs' records and sends their events. Every failure here is silent.
class JobReports {
 public:
  JobReports(const Standing& standing, Analytics& analytics, ErrorReports& errors)
      : standing_(standing), analytics_(analytics), errors_(errors) {}

  void durable(sqlite::Connection& db, const DurableJob& job, const Transition& transition);
  void walk(sqlite::Connection& db, const Transition& transition);
  // For a job whose record is kept in memory.
  std::function<void(const Transition&)> begin(JobKind kind);

 private:
  Moment moment(JobKind kind) const;
  void report_defect(JobKind kind, const Transition& transition);
  void send(std::vector<Emission> emissions);

  const Standing& standing_;
  Analytics& analytics_;
  ErrorReports& errors_;
  Offload captures_{"telemetry-jobs", 20};
};

}  // namespace vorlen::telemetry::jobs
