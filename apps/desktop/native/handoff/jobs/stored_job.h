#pragma once

#include "handoff/ledger/jobs.h"
#include "handoff/writer/manifest.h"
#include "native/bridge/app.h"
#include "native/handoff/jobs/error.h"

// A job as the library keeps it: a record in the ledger, and a manifest beside the catalog.
namespace vorlen::handoff {

struct HandoffJobRequest {
  std::string job_uid;  // The token of its plan.
};
JSON_RECORD(HandoffJobRequest, job_uid);

struct StoredJob {
  ledger::JobRecord record;
  JobManifest manifest;
};

JobResult<Path> manifest_store(const sqlite::Connection& db);
JobResult<ledger::JobRecord> job_record(sqlite::Connection& db, std::string_view job_uid);
JobResult<StoredJob> load_job(sqlite::Connection& db, std::string_view job_uid);

// The stored destination behind one of the job's tokens.
SqlResult<std::string> stored_identity(sqlite::Connection& db, const ledger::JobRecord& job,
                                       const Token& token);

// An output's number, as the interface sends it.
JobResult<std::int64_t> parse_sequence(std::string_view text);

// The time as the ledger spells it.
std::string now(const App& app);

}  // namespace vorlen::handoff
