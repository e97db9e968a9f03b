#pragma once

#include "native/handoff/diagnostic.h"
#include "native/handoff/jobs/classify.h"
#include "native/handoff/wire_error.h"

namespace vorlen::handoff {

// `destination_cannot_rename_safely`: a folder that the job would write into, be it beside the
// originals, the shoot's Selects folder or one chosen, is on a drive that cannot rename a file
// without replacing another, such as exFAT, so no file can be put there safely.
// `destination_not_answering`: a folder's drive is there but did not answer the start's looks in
// time.
NAMED_ENUM(HandoffJobError, no_catalog_open, invalid_request, photo_unavailable,
           shoot_root_unavailable, destination_required, destination_refused,
           destination_cannot_rename_safely, destination_not_answering, consent_required,
           plan_changed, job_unavailable, job_busy, writer_failed, not_supported_yet);

Failure classify(HandoffJobError code);

using JobError = WireError<HandoffJobError>;

template <class T>
using JobResult = Result<T, JobError>;

// Turns a failure from below into one code, which keeps the failure's classification, and writes a
// diagnostic line. A folder on a drive that cannot rename without replacing is told as such at
// every step, since no other folder there would do either.
class JobFail {
 public:
  JobFail(HandoffJobError code, Site site) : code_(code), site_(site) {}

  JobError operator()(const LedgerError& error) const { return as("LedgerError", cause_of(error)); }
  JobError operator()(const WriterError& error) const { return as("WriterError", cause_of(error)); }
  JobError operator()(const SnapshotError& error) const {
    return as("SnapshotError", cause_of(error));
  }
  JobError operator()(const DestinationError& error) const;
  JobError operator()(const sqlite::Error& error) const { return as("Error", classify(error)); }
  JobError operator()(const IoError& error) const { return as("Error", vorlen::classify(error)); }
  JobError as(std::string_view detail, std::optional<Failure> cause = std::nullopt) const;

 private:
  HandoffJobError code_;
  Site site_;
};

//   TRY(ledger::get_job(db, uid).map_error(job_fail(job_unavailable)));
inline JobFail job_fail(HandoffJobError code, Site site = Site::here()) {
  return {code, site};
}

JobResult<library::Writer> lock_catalog(library::CatalogState& catalog, Site site = Site::here());
// A connection of the caller's own, for long reads that must leave the writer free.
JobResult<catalog::CatalogConnection> own_reader(library::CatalogState& catalog,
                                                 Site site = Site::here());

// Runs the body of a command that works in the background, so that a panic in it ends the command
// as a hand-off failure: `writer_failed`, reported as the defect that it is, after a diagnostic
// line that names the command.
template <class Body>
auto without_panic(std::string_view command, Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    return fail(job_fail(HandoffJobError::writer_failed, {command, __LINE__})
                    .as("join_panicked", Failure::defect(ErrorCode::panic)));
  }
}

}  // namespace vorlen::handoff
