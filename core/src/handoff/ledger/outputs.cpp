/*
 * Keeps the rows of `handoff_outputs` in step with the work on a job's files. Every UPDATE names
 * in its WHERE clause the state that it expects, so a row that has moved on is refused instead of
 * overwritten. A row usually goes from `planned` through `reading`, `rendering` and `verifying`,
 * gets a temporary file on the way, then takes its intent and is published; those last two steps
 * have their own durable writes and bypass `may_move`. Public methods borrow the connection
 * through the link, and because such a call must not use the link again, the helpers they share
 * take the connection as an argument.
 */
#include "handoff/ledger/outputs.h"

#include "base/text.h"
#include "catalog/store/connection_setup.h"

namespace vorlen::handoff::ledger {
namespace {

using Kind = LedgerError::Kind;

// Both halves must parse, or there is no identity at all: a device without its inode must not pass
// for a file.
std::optional<files::FileId> parse_id(const std::optional<std::string>& device_text,
                                      const std::optional<std::string>& inode_text) {
  // The columns hold decimal text, since these numbers are unsigned 64-bit and SQLite's integers
  // end at 2^63 - 1.
  const auto device = text::parse_integer<std::uint64_t>(device_text.value_or(""));
  const auto inode = text::parse_integer<std::uint64_t>(inode_text.value_or(""));
  if (!device || !inode) return std::nullopt;
  return files::FileId{*device, *inode};
}

// Runs `write` in a transaction that is on the disk when this returns, and that a refusal rolls
// back.
LedgerResult<void> durably(sqlite::Connection& db,
                           const std::function<LedgerResult<void>()>& write) {
  // The callback can only answer an SQL error, so the ledger's own refusal is carried out through
  // this variable.
  std::optional<LedgerError> refused;
  const SqlResult<void> written = catalog::write_durably(db, [&]() -> SqlResult<void> {
    LedgerResult<void> result = write();
    if (result) return {};
    refused = std::move(result).error();
    // Its only task is to make the transaction fail and roll back; the caller gets `refused`
    // instead.
    return fail(sqlite::Error{0, "the ledger refused the change"});
  });
  // Looked at before `written`, which has failed too in this case and would hide the kind of the
  // refusal.
  if (refused) return fail(std::move(*refused));
  TRY(written);
  return {};
}

// Tells which moves `set_state_in` may make. No state moves to itself, and `publishing` and
// `published` are never allowed as targets. For example, `reading` to `verifying` is allowed, for
// an output that needs no rendering step, but `planned` to `verifying` is not.
bool may_move(OutputState from, OutputState to) {
  using enum OutputState;
  // Both are final: even `plan_again` is refused for them.
  if (from == published || from == skipped) return false;
  // The way out is through `planned` alone, so a retry goes through the steps from the start.
  if (from == failed || from == blocked) return to == planned;
  switch (to) {
    case failed:
    // Reached from `planned` or any unfinished state, `publishing` included, for which these two
    // are the only moves.
    case blocked: return true;
    case reading:
    case skipped: return from == planned;
    case rendering: return from == planned || from == reading;
    case verifying: return from == reading || from == rendering;
    default: return false;
  }
}

}  // namespace

std::optional<files::FileId> OutputRecord::temp_id() const {
  return parse_id(temp_dev, temp_ino);
}

std::optional<files::FileId> OutputRecord::published_id() const {
  return parse_id(published_dev, published_ino);
}

// Pages by the last `seq` seen and not by an offset, so rows that change state between two pages
// neither shift nor repeat the others.
LedgerResult<std::vector<OutputRecord>> output_page(sqlite::Connection& db,
                                                    std::string_view job_uid,
                                                    std::int64_t after_seq, std::uint32_t limit) {
  if (limit < 1 || limit > 4096) return fail(LedgerError::invalid("page size"));
  // The columns stand in the order of the fields of `OutputRecord`; a new field needs its column
  // at the same place.
  return TRY(db.all<OutputRecord>(R"(
      SELECT seq, photo_id, group_seq, component, required, preset_uid, preset_version,
             destination_token_ref, destination_identity, final_name, temp_name, temp_dev, temp_ino,
             expected_hash, published_dev, published_ino, published_hash, durability_unconfirmed,
             state, error_code, partly_read
      FROM handoff_outputs WHERE job_uid = ?1 AND seq > ?2 ORDER BY seq LIMIT ?3)",
                                  job_uid, after_seq, limit));
}

LedgerResult<void> each_output(sqlite::Connection& db, std::string_view job_uid,
                               const std::function<void(const OutputRecord&)>& visit) {
  // Starts below zero because the first output has `seq` 0, and the query asks for rows strictly
  // after `after`.
  for (std::int64_t after = -1;;) {
    const std::vector<OutputRecord> page = TRY(output_page(db, job_uid, after, 1024));
    if (page.empty()) return {};
    for (const OutputRecord& row : page) visit(row);
    // With 2500 rows the pages hold 1024, 1024 and 452, and a fourth, empty one ends the loop.
    after = page.back().seq;
  }
}

LedgerResult<OutputRecord> OutputLedger::row_in(sqlite::Connection& db, std::int64_t seq) const {
  // Also keeps `seq - 1` below from overflowing at the smallest integer.
  if (seq < 0) return fail(Kind::not_found);
  std::vector<OutputRecord> page = TRY(output_page(db, job_uid_, seq - 1, 1));
  // The page gives the next row there is, not the one asked for: with rows 4 and 6, asking for 5
  // finds 6, which must not be taken for it.
  if (page.empty() || page.front().seq != seq) return fail(Kind::not_found);
  return std::move(page.front());
}

LedgerResult<OutputRecord> OutputLedger::row(std::int64_t seq) const {
  return link_->with([&](sqlite::Connection& db) { return row_in(db, seq); });
}

LedgerResult<std::vector<std::string>> OutputLedger::temp_names() const {
  return link_->with([&](sqlite::Connection& db) -> LedgerResult<std::vector<std::string>> {
    return TRY(db.all<std::string>(
        "SELECT temp_name FROM handoff_outputs WHERE job_uid = ?1 AND temp_name IS NOT NULL",
        job_uid_));
  });
}

// Accepted only while the output is `planned`, so it has to come before the move to `reading`.
// Both values are written, so that a retry that reads the whole original clears an earlier mark.
LedgerResult<void> OutputLedger::record_partly_read(std::int64_t seq, bool partly_read) const {
  return link_->with([&](sqlite::Connection& db) {
    return changed_one(db.execute(R"(
        UPDATE handoff_outputs SET partly_read = ?3, updated_at = ?4
        WHERE job_uid = ?1 AND seq = ?2 AND state = 'planned')",
                                  job_uid_, seq, partly_read, now_),
                       Kind::conflict);
  });
}

// Reads the state, checks the move, then repeats the state that it read in the UPDATE. If another
// writer changes the row in between, no row matches and the answer is `conflict`, whereas a move
// that is not allowed answers `invalid_transition`.
LedgerResult<void> OutputLedger::set_state_in(sqlite::Connection& db, std::int64_t seq,
                                              OutputState state,
                                              std::optional<OutputCode> code) const {
  // These two need a hash or a file's identity beside the state, which this method has no way to
  // record.
  if (state == OutputState::publishing || state == OutputState::published) {
    return fail(LedgerError::invalid("output state"));
  }
  const OutputState current = TRY(row_in(db, seq)).state;
  if (!may_move(current, state)) return fail(Kind::invalid_transition);
  // The code is written even when there is none, so going back to `planned` wipes the reason of
  // the last failure.
  return changed_one(db.execute(R"(
      UPDATE handoff_outputs SET state = ?4, error_code = ?5, updated_at = ?6
      WHERE job_uid = ?1 AND seq = ?2 AND state = ?3)",
                                job_uid_, seq, current, state, code, now_),
                     Kind::conflict);
}

LedgerResult<void> OutputLedger::set_output_state(std::int64_t seq, OutputState state,
                                                  std::optional<OutputCode> code) const {
  return link_->with([&](sqlite::Connection& db) { return set_state_in(db, seq, state, code); });
}

// A `verifying` output takes two updates, to `failed` and then to `planned`; should the second
// fail, the row rests at `failed`, from where a later call goes on. The temporary file's columns
// are left alone, since `clear_temp_for_retry` has to match them afterwards.
LedgerResult<void> OutputLedger::plan_again(std::int64_t seq) const {
  return link_->with([&](sqlite::Connection& db) -> LedgerResult<void> {
    const OutputState current = TRY(row_in(db, seq)).state;
    // Asking twice is harmless: nothing is written, not even the timestamp.
    if (current == OutputState::planned) return {};
    if (current != OutputState::failed && current != OutputState::blocked) {
      TRY(set_state_in(db, seq, OutputState::failed, std::nullopt));
    }
    return set_state_in(db, seq, OutputState::planned, std::nullopt);
  });
}

// Has to come before `record_temp` on a retry, which takes only a row without a temporary file.
// Name, device and inode are all compared in the UPDATE, so a caller that dealt with another file
// of the same name cannot make the ledger forget the recorded one.
LedgerResult<void> OutputLedger::clear_temp_for_retry(std::int64_t seq, std::string_view name,
                                                      std::string_view device,
                                                      std::string_view inode) const {
  if (!is_printable(name, 255) || !is_printable(device, 128) || !is_printable(inode, 128)) {
    return fail(LedgerError::invalid("temp identity"));
  }
  return link_->with([&](sqlite::Connection& db) {
    return changed_one(db.execute(R"(
        UPDATE handoff_outputs
        SET temp_name = NULL, temp_dev = NULL, temp_ino = NULL, expected_hash = NULL,
          updated_at = ?6
        WHERE job_uid = ?1 AND seq = ?2 AND state = 'planned' AND temp_name = ?3
          AND temp_dev = ?4 AND temp_ino = ?5 AND published_hash IS NULL)",
                                  job_uid_, seq, name, device, inode, now_),
                       Kind::invalid_transition);
  });
}

LedgerResult<void> OutputLedger::record_temp(std::int64_t seq, std::string_view name,
                                             files::FileId id) const {
  // The name must be a single path component, and a backslash, which separates paths on Windows,
  // is refused as well.
  if (!is_printable(name, 255) || !files::is_component(name) || name.contains('\\')) {
    return fail(LedgerError::invalid("temp identity"));
  }
  // `temp_name IS NULL` allows one temporary file at a time: a second would replace the only
  // record of the first, which would then stay on the disk with no row naming it.
  return link_->with([&](sqlite::Connection& db) {
    return changed_one(
        db.execute(R"(
        UPDATE handoff_outputs SET temp_name = ?3, temp_dev = ?4, temp_ino = ?5, updated_at = ?6
        WHERE job_uid = ?1 AND seq = ?2 AND temp_name IS NULL
          AND state IN ('planned', 'reading', 'rendering', 'verifying'))",
                   job_uid_, seq, name, std::to_string(id.device), std::to_string(id.inode), now_),
        Kind::invalid_transition);
  });
}

LedgerResult<void> OutputLedger::record_publish_intent(std::int64_t seq,
                                                       std::string_view expected_hash) const {
  const PublishIntent intent{seq, std::string(expected_hash)};
  return record_publish_intents(std::span(&intent, 1));
}

LedgerResult<void> OutputLedger::record_publish_intents(
    std::span<const PublishIntent> intents) const {
  // All hashes are checked before the connection is taken, so a malformed one refuses the batch
  // before any row is touched.
  for (const PublishIntent& intent : intents) {
    if (!is_hash_text(intent.expected_hash)) return fail(LedgerError::invalid("expected hash"));
  }
  // On the disk before the rename, so that no power cut leaves our file under its name unexplained.
  return link_->with([&](sqlite::Connection& db) {
    return durably(db, [&]() -> LedgerResult<void> {
      for (const PublishIntent& intent : intents) {
        // A refusal here undoes the whole batch: if the second of three outputs is not
        // `verifying`, the first goes back to `verifying` too and the third is never tried.
        TRY(changed_one(db.execute(R"(
            UPDATE handoff_outputs
            SET state = 'publishing', expected_hash = ?3, error_code = NULL, updated_at = ?4
            WHERE job_uid = ?1 AND seq = ?2 AND state = 'verifying' AND temp_name IS NOT NULL)",
                                   job_uid_, intent.seq, intent.expected_hash, now_),
                        Kind::invalid_transition));
      }
      return {};
    });
  });
}

LedgerResult<void> OutputLedger::record_published(std::int64_t seq, const Publication& file) const {
  const PublishedOutput output{seq, file};
  return record_published(std::span(&output, 1));
}

LedgerResult<void> OutputLedger::record_published(std::span<const PublishedOutput> outputs) const {
  // Whatever the next run finds of these outputs must be what the ledger says, published included.
  return link_->with([&](sqlite::Connection& db) {
    return durably(db, [&]() -> LedgerResult<void> {
      for (const auto& [seq, file] : outputs) {
        // The hash of the published file must equal the one in the intent, and the temporary
        // file's identity must still be there. An output that failed and was planned again is
        // refused, as its state is no longer one of the two.
        TRY(changed_one(
            db.execute(R"(
            UPDATE handoff_outputs SET state = 'published', published_dev = ?4, published_ino = ?5,
              published_hash = ?3, durability_unconfirmed = ?6, error_code = NULL, updated_at = ?7
            WHERE job_uid = ?1 AND seq = ?2 AND state IN ('publishing', 'failed')
              AND expected_hash = ?3 AND temp_dev IS NOT NULL AND temp_ino IS NOT NULL)",
                       job_uid_, seq, file.hash, std::to_string(file.id.device),
                       std::to_string(file.id.inode), file.durability_unconfirmed, now_),
            Kind::invalid_transition));
        // In the same transaction as the state, so no output is recorded here as published without
        // its signature.
        TRY(store_signature(db, seq, file.signature));
      }
      return {};
    });
  });
}

// Filled from one query, in the order of its columns. `in_flight` takes in `failed` outputs, and
// `planned` ones that still have a temporary file.
struct GroupCounts {
  std::int64_t all;
  std::int64_t untouched;
  std::int64_t in_flight;
};

// Published, skipped and already blocked outputs do not stand in the way and stay as they are. A
// group with one published, one blocked and one untouched output counts 3, 1 and 0, and the answer
// is 1.
LedgerResult<std::uint64_t> OutputLedger::block_group_for_publish_collision(
    std::int64_t group_seq) const {
  if (!is_printable(now_, 128)) return fail(LedgerError::invalid("timestamp"));
  return link_->with([&](sqlite::Connection& db) -> LedgerResult<std::uint64_t> {
    // Takes SQLite's write lock before counting, so no other connection can start an output
    // between the count and the update.
    sqlite::Transaction transaction = TRY(db.begin_immediate());
    const auto counts = TRY(db.one<GroupCounts>(R"(
        SELECT count(*), count(*) FILTER (WHERE state = 'planned' AND temp_name IS NULL),
               count(*) FILTER (WHERE state NOT IN ('planned', 'published', 'blocked', 'skipped')
                                   OR (state = 'planned' AND temp_name IS NOT NULL))
        FROM handoff_outputs WHERE job_uid = ?1 AND group_seq = ?2)",
                                                job_uid_, group_seq));
    // A group without outputs is refused, not answered with 0, which is kept for a group with
    // nothing left to block.
    if (counts.all == 0 || counts.in_flight > 0) return fail(Kind::invalid_transition);
    const std::int64_t blocked =
        TRY(db.execute(R"(
        UPDATE handoff_outputs SET state = 'blocked', error_code = ?3, updated_at = ?4
        WHERE job_uid = ?1 AND group_seq = ?2 AND state = 'planned' AND temp_name IS NULL)",
                       job_uid_, group_seq, OutputCode::name_taken_at_publish, now_));
    // The update has the same condition as `untouched`, so the two numbers must agree before
    // anything is committed.
    if (blocked != counts.untouched) return fail(Kind::conflict);
    TRY(transaction.commit());
    return static_cast<std::uint64_t>(blocked);
  });
}

// An output without a stored signature is no failure: the answer is an empty optional.
LedgerResult<std::optional<PublishedSignature>> OutputLedger::published_signature(
    std::int64_t seq) const {
  return link_->with(
      [&](sqlite::Connection& db) -> LedgerResult<std::optional<PublishedSignature>> {
        return TRY(db.optional<PublishedSignature>(R"(
            SELECT bytes, modified_seconds, modified_nanos FROM handoff_published_signatures
            WHERE job_uid = ?1 AND seq = ?2)",
                                                   job_uid_, seq));
      });
}

LedgerResult<void> OutputLedger::record_published_check(
    std::int64_t seq, const std::optional<PublishedSignature>& signature, bool changed) const {
  if (!is_printable(now_, 128)) return fail(LedgerError::invalid("published check timestamp"));
  // No code means unchanged, and writing it clears a mark left by an earlier check.
  const auto code = changed ? std::optional(OutputCode::published_final_changed) : std::nullopt;
  return link_->with([&](sqlite::Connection& db) -> LedgerResult<void> {
    sqlite::Transaction transaction = TRY(db.begin_immediate());
    // Comes before the signature, so an output that is not `published` is refused before one is
    // stored for it.
    TRY(changed_one(db.execute(R"(
        UPDATE handoff_outputs SET error_code = ?3, updated_at = ?4
        WHERE job_uid = ?1 AND seq = ?2 AND state = 'published')",
                               job_uid_, seq, code, now_),
                    Kind::invalid_transition));
    // Without a new signature the stored one is kept.
    if (signature) TRY(store_signature(db, seq, *signature));
    TRY(transaction.commit());
    return {};
  });
}

// Takes the connection, so that it runs inside the transaction of its caller, and leaves the
// commit to it. The three values are read back by `published_signature` in this same order.
SqlResult<std::int64_t> OutputLedger::store_signature(sqlite::Connection& db, std::int64_t seq,
                                                      const PublishedSignature& signature) const {
  return db.execute(R"(
      INSERT OR REPLACE INTO handoff_published_signatures
        (job_uid, seq, bytes, modified_seconds, modified_nanos) VALUES (?1, ?2, ?3, ?4, ?5))",
                    job_uid_, seq, signature.length, signature.modified.seconds,
                    signature.modified.nanos);
}

}  // namespace vorlen::handoff::ledger
