/*
 * Merges entries of a cloud library's log into the catalog, one batch to a transaction.
 * apply_incoming_batch checks the batch and passes its entries to take_entry, which runs apply_one
 * inside a savepoint. When apply_one fails, that entry alone is undone and stored as held, and
 * later entries of its record and field wait behind it. The processed head counts entries applied
 * or held, while the cursor stops before a held one. apply_one weighs an entry against the field's
 * log version, writes the winner, then lets an unsent local edit show again if it still wins.
 */
#include "catalog/sync/apply.h"

#include <set>

#include "base/json/codec.h"
#include "base/uuid.h"
#include "catalog/card_decisions/card_decisions.h"
#include "catalog/sync/decision_order.h"
#include "catalog/sync/fields.h"
#include "catalog/sync/held.h"
#include "catalog/sync/hybrid_clock.h"
#include "catalog/sync/outgoing.h"
#include "catalog/sync/records.h"
#include "catalog/sync/values.h"

namespace vorlen::catalog::sync {
namespace {

constexpr std::size_t max_batch = 100;
constexpr std::size_t max_batch_bytes = 1'000'000;

// Entries for these fields are recorded as applied, but apply_one changes no value for them.
bool is_crop_field(std::string_view field) {
  return field.starts_with("crop:") || field == "retired_crop";
}

// Both already_applied and take_entry look for this row to recognise a repeat. It is written in
// the same savepoint as the entry's change, so that neither can stand without the other.
SqlResult<void> record_applied(sqlite::Connection& db, std::string_view library,
                               const LoggedOperation& entry) {
  TRY(db.execute(R"(
      INSERT INTO sync_applied_operations (operation_id, cloud_library_uid, log_seq, applied_at)
      VALUES (?1, ?2, ?3, datetime('now')))",
                 entry.op.id, library, entry.seq));
  return {};
}

// An operation of this catalog's own device, from the log, may be newer than the catalog: it was
// restored from a backup, or is a copy. Its next ids must still be new.
SqlResult<void> observe(sqlite::Connection& db, const Operation& op) {
  TRY(advance_clock(db, {op.wall, op.count}));
  return keep_order_past(db, op.device, op.ord);
}

// Whether this entry was applied already; an id that another entry used is refused.
SyncResult<bool> already_applied(sqlite::Connection& db, std::string_view library,
                                 const LoggedOperation& entry) {
  // The lookup is by id alone, across libraries: an id applied at sequence 5 is refused at
  // sequence 7, and also at sequence 5 of another library.
  const auto row = TRY(db.optional<std::pair<std::string, std::int64_t>>(
      "SELECT cloud_library_uid, log_seq FROM sync_applied_operations WHERE operation_id = ?1",
      entry.op.id));
  if (!row) return false;
  if (row->first == library && row->second == entry.seq) return true;
  return fail(SyncError::invalid("operation id reused"));
}

// True for a removal from a shoot that is being stopped or is not synced here. Its log version is
// still stored, but the photo stays in the shoot on this computer.
SqlResult<bool> is_suppressed(sqlite::Connection& db, const Operation& op) {
  const auto shoot = shoot_of_membership(op.field);
  if (op.kind != kinds::remove || !shoot) return false;
  return db.one<bool>(R"(
      SELECT EXISTS (SELECT 1 FROM sync_stop_requests WHERE shoot_uid = ?1
                     UNION ALL
                     SELECT 1 FROM sync_shoots WHERE shoot_uid = ?1 AND state = 'not_synced'))",
                      *shoot);
}

SyncResult<void> record_conflict(sqlite::Connection& db, std::string_view library,
                                 const LoggedOperation& entry, const FieldValue& previous,
                                 const std::optional<LogVersion>& logged, bool wins) {
  const Operation& op = entry.op;
  // Four nulls stand in when the field had no log version. The list fills ?7 to ?10, so its order
  // must match the previous_ columns: wall, counter, operation, device.
  std::vector<sqlite::Value> before(4, nullptr);
  if (logged) {
    before = {logged->version.wall, logged->version.count, logged->version.id, logged->device};
  }
  // Without a log version there is no other id to name, so the incoming one is recorded.
  const std::string winner = !logged || wins ? op.id : logged->version.id;
  TRY(db.execute(R"(
      INSERT INTO sync_conflicts
        (conflict_id, cloud_library_uid, record_uid, field, log_seq, previous_value_json,
         previous_hlc_wall_ms, previous_hlc_counter, previous_operation_id, previous_device_id,
         incoming_value_json, incoming_hlc_wall_ms, incoming_hlc_counter, incoming_operation_id,
         incoming_device_id, winner_operation_id, recorded_at)
      VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16,
              datetime('now')))",
                 new_uid(), library, op.record, op.field, entry.seq, json::write(previous), before,
                 json::write(op.value), op.wall, op.count, op.id, op.device, winner));
  return {};
}

// The log's own operation for a field: the remembered one, or one rebuilt from its version.
SyncResult<Operation> log_operation(sqlite::Connection& db, const Operation& op,
                                    const LogVersion& logged) {
  if (is_decision_field(op.field)) {
    auto remembered = TRY(decision_order::logged(db, op.record, op.field));
    // The remembered operation serves only while it is the one the log version came from;
    // otherwise it would bring back an older decision.
    if (remembered && remembered->id == logged.version.id) return std::move(*remembered);
  }
  std::string_view kind = kinds::set;
  // Membership has no plain set: a value means the photo was added, and null means it was removed.
  if (shoot_of_membership(op.field)) kind = logged.value ? kinds::add : kinds::remove;
  return rebuilt_from_log(op.record, op.field, logged, kind);
}

// An unsent local edit stays visible; an own operation that lost gives way to the log.
SyncResult<void> reassert_overlay(sqlite::Connection& db, std::string_view library,
                                  const Operation& incoming, bool won, bool own_lost,
                                  bool suppressed) {
  // Runs after apply_one has stored the winner and deleted the incoming operation from the queue,
  // so both reads see the state after the merge, and an own operation that just came back is not
  // taken for an unsent one.
  const auto queued = TRY(pending_operation(db, library, incoming.record, incoming.field));
  const auto logged = TRY(log_version(db, incoming.record, incoming.field));
  const auto version = logged ? std::optional(logged->version) : std::nullopt;
  if (queued && TRY(pending_overlay_wins(db, library, *queued, version))) {
    if (!suppressed) TRY(apply_value(db, library, *queued));
    return {};
  }
  // Nothing is left to do when the incoming value won, since it is in the catalog already, or when
  // no local edit was involved. Otherwise the catalog may still show a local value that lost, and
  // the log's value replaces it.
  if (won || !(queued || own_lost) || !logged || suppressed) return {};
  return apply_value(db, library, TRY(log_operation(db, incoming, *logged)));
}

// A batch that fails leaves nothing behind, the guard included.
class BatchTransaction {
 public:
  explicit BatchTransaction(sqlite::Connection& db) : db_(&db) {}
  ~BatchTransaction() {
    // SQLite ends the transaction itself on some errors, such as a full disk, and a ROLLBACK would
    // then fail.
    if (!committed_ && db_->in_transaction()) (void)db_->execute("ROLLBACK");
  }
  BatchTransaction(const BatchTransaction&) = delete;
  BatchTransaction& operator=(const BatchTransaction&) = delete;

  SqlResult<void> begin() {
    // Takes the write lock at once, so that the cursor and head read below cannot be changed by
    // another connection before they are saved.
    TRY(db_->execute("BEGIN IMMEDIATE"));
    return {};
  }
  SqlResult<void> commit() {
    TRY(db_->execute("COMMIT"));
    // Set only after COMMIT succeeds, so that a failed one is still rolled back.
    committed_ = true;
    return {};
  }

 private:
  sqlite::Connection* db_;
  bool committed_ = false;
};

// Stores the entry as a batch of one, keyed by library and sequence. An entry that is held again
// replaces its row, with the new reason and time.
SyncResult<void> hold(sqlite::Connection& db, std::string_view library,
                      const LoggedOperation& entry, const std::string& reason) {
  const std::string batch = json::write(std::vector{entry});
  TRY(db.execute(R"(
      INSERT INTO sync_held_batches (cloud_library_uid, first_seq, batch_json, reason, held_at)
      VALUES (?1, ?2, ?3, ?4, datetime('now'))
      ON CONFLICT (cloud_library_uid, first_seq) DO UPDATE
        SET batch_json = excluded.batch_json, reason = excluded.reason, held_at = excluded.held_at)",
                 library, entry.seq, batch, reason));
  // Later entries of the same record and field find this marker and wait, in later batches too.
  TRY(set_marker(db, held_field_key(library, entry.op, entry.seq)));
  const std::string missing = missing_record_key(library, entry.op.record, entry.seq);
  if (reason == missing_record_reason) {
    TRY(set_marker(db, missing));
  } else {
    // An entry can be held again for another reason, and must then no longer be listed as waiting
    // for its record.
    TRY(clear_marker(db, missing));
  }
  return {};
}

// What a batch has done so far.
struct BatchProgress {
  // The cursor from before the batch; it stays the same while entries are taken.
  std::int64_t cursor;
  std::int64_t unresolved;
  std::int64_t limit;
  // Record and field of each entry held in this batch.
  std::set<std::pair<std::string, std::string>> held_fields = {};
  std::optional<Held> first_held = {};
  std::uint64_t conflicts = 0;
};

// Skips an entry seen before, holds one that must wait, and applies the rest.
SyncResult<void> take_entry(sqlite::Connection& db, std::string_view library,
                            const LoggedOperation& entry, BatchProgress& progress) {
  // An entry counts as seen when the cursor has passed it or its sequence has a row.
  if (entry.seq <= progress.cursor || TRY(db.one<bool>(R"(
          SELECT EXISTS (SELECT 1 FROM sync_applied_operations
                         WHERE cloud_library_uid = ?1 AND log_seq = ?2))",
                                                       library, entry.seq))) {
    const auto seen = TRY(db.optional<std::int64_t>(
        "SELECT log_seq FROM sync_applied_operations WHERE cloud_library_uid = ?1 AND "
        "operation_id = ?2",
        library, entry.op.id));
    // A seen sequence must carry the same id as before. If sequence 1 was applied as phone:1 and
    // comes again as phone:99, seen is empty, which differs from 1, and the whole batch fails.
    if (seen != entry.seq) return fail(SyncError::invalid("duplicate sequence differs"));
    return {};
  }
  // Equality is enough: the count starts at or below the limit and rises by one at a time. Repeats
  // have returned above, so they pass even when the limit is reached.
  if (progress.unresolved == progress.limit) {
    return fail(SyncError::invalid("unresolved log limit"));
  }

  const std::string prefix = held_field_prefix(library, entry.op.record, entry.op.field);
  const std::string key = held_field_key(library, entry.op, entry.seq);
  // Looks for a marker of an earlier held entry of this field. The keys sort by sequence, and the
  // upper bound leaves out the entry's own marker, so that a retry does not wait for itself.
  const bool waits = TRY(db.one<bool>(
      "SELECT EXISTS (SELECT 1 FROM settings WHERE key >= ?1 AND key < ?2)", prefix, key));
  ++progress.unresolved;

  std::optional<std::string> reason;
  if (waits || progress.held_fields.contains({entry.op.record, entry.op.field})) {
    reason = std::string(waits_for_held_reason);
  } else {
    // The savepoint lets one entry fail without losing those before it in the batch.
    TRY(db.execute("SAVEPOINT sync_operation"));
    auto applied = apply_one(db, library, entry);
    if (!applied) {
      // ROLLBACK TO undoes the writes but keeps the savepoint open, hence the RELEASE.
      TRY(db.execute_batch("ROLLBACK TO sync_operation; RELEASE sync_operation"));
      reason = applied.error().message;
    } else {
      TRY(db.execute("RELEASE sync_operation"));
      if (const auto hash = card_hash(entry.op.record)) {
        // Outside the savepoint: a failure here fails the batch instead of holding the entry.
        TRY(card_decisions::reconcile_hash_in(db, library, *hash));
      }
      // On a retry the markers from the earlier hold are still there, and would keep later entries
      // of the field waiting.
      TRY(clear_marker(db, key));
      TRY(clear_marker(db, missing_record_key(library, entry.op.record, entry.seq)));
      if (*applied) ++progress.conflicts;
    }
  }
  if (reason) {
    progress.held_fields.insert({entry.op.record, entry.op.field});
    if (!progress.first_held) progress.first_held = Held{*reason, entry.seq};
    TRY(hold(db, library, entry, *reason));
  }
  return {};
}

}  // namespace

// Base and order number keep their defaults.
Operation rebuilt_from_log(std::string_view record, std::string_view field,
                           const LogVersion& logged, std::string_view kind) {
  Operation op;
  op.id = logged.version.id;
  op.device = logged.device;
  op.record = record;
  op.field = field;
  op.kind = kind;
  op.value = logged.value;
  op.wall = logged.version.wall;
  op.count = logged.version.count;
  return op;
}

SyncResult<ApplyOutcome> apply_incoming_batch(sqlite::Connection& db, std::string_view library,
                                              std::span<const LoggedOperation> entries) {
  TRY(upgrade::require(db, upgrade::TrialFeature::sync));
  if (entries.empty() || entries.size() > max_batch) {
    return fail(SyncError::invalid("batch size"));
  }
  std::size_t bytes = 0;
  // Only records, fields and values count towards the limit, not ids or devices.
  for (const LoggedOperation& entry : entries) {
    bytes += entry.op.record.size() + entry.op.field.size() + entry.op.value.value_or("").size();
  }
  if (bytes > max_batch_bytes) return fail(SyncError::invalid("batch bytes"));

  BatchTransaction transaction(db);
  TRY(transaction.begin());
  // The row marks the connection as applying. It lives in a temp table, which no other connection
  // sees, and a rollback removes it with the rest.
  TRY(db.execute_batch(R"(
      CREATE TEMP TABLE IF NOT EXISTS sync_apply_guard (active INTEGER);
      INSERT INTO temp.sync_apply_guard VALUES (1);)"));
  std::int64_t cursor = TRY(log_cursor(db, library));
  // IS NOT also matches a shoot whose library is null, which <> would let through.
  if (TRY(db.one<bool>(R"(
          SELECT EXISTS (SELECT 1 FROM sync_shoots
                         WHERE state <> 'not_synced' AND cloud_library_uid IS NOT ?1))",
                       library))) {
    return fail(SyncError::ambiguous_library());
  }
  const std::int64_t first = entries.front().seq;
  const std::int64_t head = TRY(processed_head(db, library, cursor));
  // A batch may overlap what was processed but may not skip any of it: with the head at 1, a batch
  // from 2 is taken, and one from 3 fails with expected 2, got 3.
  if (head + 1 < first) return fail(SyncError::log_gap(head + 1, first));

  // A retry brings a held entry back at the front of a batch. Its row goes first, and hold writes
  // it anew if the entry must still wait; if the batch fails, the rollback restores the row.
  TRY(db.execute("DELETE FROM sync_held_batches WHERE cloud_library_uid = ?1 AND first_seq = ?2",
                 library, first));
  const std::int64_t unresolved = TRY(unresolved_count(db, library, cursor));
  // The limit is never below what is already unresolved, as the equality check in take_entry
  // needs.
  BatchProgress progress{cursor, unresolved, std::max(unresolved, max_unresolved)};
  for (std::size_t k = 0; k < entries.size(); ++k) {
    // Sequences must be consecutive: for 2 and 4, k = 1 expects 3. Entries taken before the break
    // are rolled back too.
    if (entries[k].seq != first + static_cast<std::int64_t>(k)) {
      return fail(SyncError::invalid("batch sequence"));
    }
    TRY(take_entry(db, library, entries[k], progress));
  }

  TRY(db.execute("DELETE FROM temp.sync_apply_guard"));
  // The larger of the two, because a batch of old entries must not move the head back.
  TRY(save_processed_head(db, library, std::max(head, entries.back().seq)));
  // The cursor can move only if the batch reaches the entry right behind it. With the cursor at
  // 100 and entry 101 held, a batch from 102 leaves it there.
  if (first <= cursor + 1) cursor = TRY(sweep_cursor(db, library, cursor));
  TRY(save_log_cursor(db, library, cursor));
  TRY(transaction.commit());
  // Held is no failure: the batch is committed, and its other entries are in the catalog.
  if (progress.first_held) return ApplyOutcome(std::move(*progress.first_held));
  return ApplyOutcome(Applied{cursor, progress.conflicts});
}

SyncResult<bool> apply_one(sqlite::Connection& db, std::string_view library,
                           const LoggedOperation& entry) {
  const Operation& op = entry.op;
  TRY(validate(op));
  if (is_crop_field(op.field)) {
    if (TRY(already_applied(db, library, entry))) return false;
    TRY(record_applied(db, library, entry));
    TRY(observe(db, op));
    return false;
  }
  const bool card = card_hash(op.record).has_value();
  // Every photo field must name the photo's canonical record, so that its files share one log
  // version. A name and a card are exempt.
  if (op.field != "name" && !card && TRY(canonical_record(db, op.record)) != op.record) {
    return fail(SyncError::invalid("noncanonical logical photo"));
  }
  if (card) {
    // The card gets its content hash before any of its values is read or written.
    TRY(card_decisions::apply_field(db, library, op.record, "content_hash",
                                    std::string(*card_hash(op.record))));
  }
  if (TRY(already_applied(db, library, entry))) return false;

  const auto logged = TRY(log_version(db, op.record, op.field));
  FieldValue previous;
  std::optional<Version> previous_version;
  if (!logged) {
    // The sender built on a version of this card that the log here does not hold. Failing makes
    // take_entry hold the entry.
    if (op.base && op.field != "shoot:cards" && card) {
      return fail(SyncError::missing_card_version());
    }
    // Kept for the conflict's record only; merge_step still sees no previous version.
    previous = TRY(current_value(db, op.record, op.field));
  } else {
    previous = logged->value;
    previous_version = logged->version;
  }

  // The log version is this very operation, so the value must agree. If the current decision is
  // only a snapshot of it, the full operation takes its place.
  if (card && is_decision_field(op.field) && previous_version == op.version()) {
    if (previous != op.value) return fail(SyncError::invalid("decision identity reused"));
    const auto decision = TRY(decision_order::current(db, op.record, op.field));
    if (decision && decision->kind == kinds::snapshot && decision->id == op.id) {
      TRY(decision_order::remember(db, op.record, op));
    }
  }
  const bool suppressed = TRY(is_suppressed(db, op));
  const Merge merge = merge_step(op, previous_version);
  if (merge.conflict) TRY(record_conflict(db, library, entry, previous, logged, merge.wins));
  if (merge.wins) {
    if (is_decision_field(op.field)) TRY(decision_order::remember_log(db, op));
    // Stored even when suppressed, so that later entries are weighed against the right version.
    TRY(store_log_version(db, op));
    if (!suppressed) TRY(apply_value(db, library, op));
  }

  TRY(record_applied(db, library, entry));
  // A deleted row means that the operation came from this catalog's queue. The delete must stand
  // before the test of merge.wins, or a winning operation would stay queued.
  const bool own_lost =
      TRY(db.execute("DELETE FROM sync_outgoing_operations WHERE operation_id = ?1", op.id)) != 0 &&
      !merge.wins;
  TRY(observe(db, op));
  TRY(reassert_overlay(db, library, op, merge.wins, own_lost, suppressed));
  return merge.conflict;
}

}  // namespace vorlen::catalog::sync
