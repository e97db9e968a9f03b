/*
 * Turns stored JSON records back into live destinations and ties them to the jobs they belong to.
 * A record is parsed, its folder is verified, and only then does its entry join `entries_`;
 * resuming a job also compares the entry with what the ledger recorded. The free functions at the
 * end read a record without adding an entry, and of these only `verified_stored_path` looks at the
 * folder.
 */
#include "handoff/destinations/folders.h"
#include "handoff/destinations/probes.h"

namespace vorlen::handoff {
namespace {

using Kind = DestinationError::Kind;

// The caller picks the error for an unreadable record, since it means a bad token in one place and
// a job that can't be resumed in another.
DestinationResult<StoredDestination> parse(std::string_view record, Kind unreadable) {
  return json::read<StoredDestination>(record).or_error(DestinationError(unreadable));
}

bool job_was_started_with(sqlite::Connection& db, std::string_view job_uid, const Token& token,
                          std::string_view identity) {
  return db
      .one<bool>(R"(
        SELECT CASE WHEN destination_token_ref = ?2 THEN destination_identity = ?3
          ELSE EXISTS (SELECT 1 FROM handoff_outputs
            WHERE job_uid = ?1 AND destination_token_ref = ?2 AND destination_identity = ?3) END
        FROM handoff_jobs WHERE uid = ?1)",
                 job_uid, token, identity)
      .value_or(false);
}

}  // namespace

DestinationResult<DestinationLabel> Destinations::restore_record(const Token& token,
                                                                 std::string_view record,
                                                                 Sweep sweep) {
  // A token that is already held is refused, so restoring can't replace a live entry.
  if (entries_.contains(token) || token.empty() || token.size() > 128) {
    return fail(Kind::unknown_token);
  }
  const StoredDestination stored = TRY(parse(record, Kind::unknown_token));
  if (stored.version != 1 || stored.sources.size() > max_destinations) {
    return fail(Kind::unknown_token);
  }
  if (sweep == Sweep::probe_leftovers) {
    TRY(sweep_probe_leftovers(TRY(files::verify_location(stored.pin)).dir));
  }
  // Verified in a separate object, so that a folder that fails leaves `entries_` as it was. The
  // token was checked above to be new here, so `merge` moves the entry over.
  Destinations restored;
  restored.entries_.emplace(token, Entry{stored});
  const files::VerifiedLocation folder = TRY(restored.verify_unconfirmed(token));
  entries_.merge(restored.entries_);
  return folders::label_of(token, folder.path, stored.kind, folder.network);
}

DestinationResult<DestinationLabel> Destinations::restore_preference(std::string_view record) {
  DestinationLabel label = TRY(restore_record(folders::new_name(), record, Sweep::no));
  // A group of its own keeps `part` from taking this destination along with others that share the
  // recorded group.
  entries_.at(label.token).consent_group = folders::new_name();
  return label;
}

DestinationResult<void> Destinations::bind_resumed_job(sqlite::Connection& db, const Token& token,
                                                       const std::string& job_uid) {
  // The ledger is asked first, so a mismatch leaves the token's binding unchanged.
  TRY(require_started_with(db, token, job_uid));
  return bind_resumed(token, job_uid);
}

DestinationResult<void> Destinations::require_started_with(sqlite::Connection& db,
                                                           const Token& token,
                                                           const std::string& job_uid) const {
  if (!job_was_started_with(db, job_uid, token, TRY(identity_json(token)))) {
    return fail(Kind::resume_job_mismatch);
  }
  return {};
}

DestinationResult<void> Destinations::bind_resumed(const Token& token, const std::string& job_uid) {
  const Entry& entry = *TRY(find(token));
  // A token already bound to this job needs only its confirmation and a fresh check of the folder.
  // Any other goes through the same start check as a new job before it is bound.
  if (entry.job == job_uid) {
    if (!entry.is_confirmed()) return fail(Kind::consent_required);
    TRY(verify(token, job_uid));
  } else {
    TRY(check_start({token}));
  }
  bind_job({token}, job_uid);
  return {};
}

DestinationResult<Path> verified_stored_path(std::string_view record) {
  const StoredDestination stored = TRY(parse(record, Kind::resume_job_mismatch));
  return TRY(files::verify_location(stored.pin)).path;
}

// Reads the path without checking that the folder is still there.
DestinationResult<Path> recorded_path(std::string_view record) {
  return Path(TRY(parse(record, Kind::unknown_token)).pin.path);
}

DestinationResult<DestinationLabel> stored_destination_label(const Token& token,
                                                             std::string_view record) {
  const StoredDestination stored = TRY(parse(record, Kind::resume_job_mismatch));
  // The folder is not looked at, so this works while it is missing; the network flag is simply
  // false.
  return folders::label_of(token, stored.pin.path, stored.kind, false);
}

}  // namespace vorlen::handoff
