#pragma once

#include "handoff/destinations/destinations.h"
#include "handoff/ledger/error.h"

// The durable record of every hand-off. Rows are never deleted, and what was planned never changes.
// `now` is always an RFC 3339 time. An operation that fails has changed nothing.
namespace vorlen::handoff::ledger {

NAMED_ENUM(JobState, planned, running, paused, completed, cancelled, failed);

struct NewJob {
  std::string uid;
  std::string target;
  std::string plan_hash;
  std::int64_t catalog_revision = 0;
  Token destination_token_ref;
  std::string started_at;
};

struct NewOutput {
  std::int64_t seq = 0;
  std::int64_t photo_id = 0;
  std::int64_t group_seq = 0;
  std::string component;
  std::optional<std::string> preset_uid;
  std::optional<std::uint32_t> preset_version;
  Token destination_token_ref;
  std::string final_name;
};

struct JobRecord {
  std::string uid;
  std::string target;
  std::string plan_hash;
  std::uint32_t plan_version;
  std::int64_t catalog_revision;
  std::int64_t manifest_cursor;  // How many of the manifest's outputs have a row.
  Token destination_token_ref;
  std::string destination_identity;
  JobState state;
  std::uint32_t offline_attempts;
  std::optional<std::string> first_offline_at;
  std::string started_at;
  std::optional<std::string> finished_at;
  std::optional<std::string> error_code;
};

// A job that was started and has neither completed nor been cancelled: it can be resumed or
// discarded, whatever a page remembers of it.
struct UnfinishedJob {
  std::string uid;
  std::string target;
  JobState state = JobState::running;
  std::int64_t photos = 0;  // That it hands off.
  std::string started_at;
};

bool is_hash_text(std::string_view text);

// Passes the job's token through the start gate, adds the job as `planned` and binds the token.
// Looks at no folder: whoever starts the job has probed it beforehand (`probe_start`).
LedgerResult<void> create_job(sqlite::Connection& db, Destinations& destinations,
                              const NewJob& job);
// Adds the outputs that follow the first `cursor`, while the job is still `planned`.
LedgerResult<void> append_outputs(sqlite::Connection& db, const Destinations& destinations,
                                  std::string_view job_uid, std::int64_t cursor,
                                  std::span<const NewOutput> outputs, std::string_view now);

LedgerResult<JobRecord> get_job(sqlite::Connection& db, std::string_view job_uid);
// The oldest first.
LedgerResult<std::vector<UnfinishedJob>> unfinished_jobs(sqlite::Connection& db);
// A job is `completed` only when all its outputs are published or skipped.
LedgerResult<void> set_job_state(sqlite::Connection& db, std::string_view job_uid, JobState state,
                                 std::string_view now,
                                 std::optional<std::string_view> error_code = {});
// Pauses a job whose drive is gone, at most five times within a day. Answers how often so far.
LedgerResult<std::uint32_t> record_offline_attempt(sqlite::Connection& db, std::string_view job_uid,
                                                   std::string_view now);

}  // namespace vorlen::handoff::ledger
