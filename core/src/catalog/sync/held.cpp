/*
 * Tracks how far each cloud library's log has been worked through, and finds and retries the
 * batches that had to be held back. The cursor has its own table; the processed head and the
 * markers live in `settings`, under keys that begin with the library and, for markers, end in a
 * sequence number. Those markers serve as an index from a record or field to the held sequences,
 * read back by key range. `reapply_held` follows that index from one batch to the next.
 */
#include "catalog/sync/held.h"

#include <fmt/core.h>

#include <charconv>
#include <limits>
#include <set>

#include "base/json/codec.h"
#include "catalog/sync/apply.h"

namespace vorlen::catalog::sync {
namespace {

// Padding to 20 digits makes text order equal to number order for sequences from zero up: 9 sorts
// before 10 only as "…09" and "…10".
std::string sequence_text(std::int64_t seq) {
  return fmt::format("{:020}", seq);
}

// The record's length goes before it, so a dot or colon inside cannot blur where it ends: "ab" in
// library L gives "sync.missing.L.2:ab.".
std::string missing_record_prefix(std::string_view library, std::string_view record) {
  return fmt::format("sync.missing.{}.{}:{}.", library, record.size(), record);
}

std::string head_key(std::string_view library) {
  return fmt::format("sync.processed_head.{}", library);
}

SyncResult<std::vector<LoggedOperation>> parse_batch(std::string_view text) {
  auto batch = json::read<std::vector<LoggedOperation>>(text).ok();
  if (!batch) return fail(SyncError::invalid("held batch JSON"));
  return std::move(*batch);
}

// Answers at most 100 sequences, lowest first. The upper bound works because "~" sorts after the
// digits and the plus sign that can follow the prefix.
SyncResult<std::vector<std::int64_t>> sequences_between(sqlite::Connection& db,
                                                        const std::string& low,
                                                        const std::string& prefix) {
  const auto keys = TRY(db.all<std::string>(
      "SELECT key FROM settings WHERE key >= ?1 AND key < ?2 ORDER BY key LIMIT 100", low,
      prefix + "~"));
  std::vector<std::int64_t> sequences;
  for (const std::string& key : keys) {
    const auto dot = key.rfind('.');
    if (dot == std::string::npos) return fail(SyncError::invalid("held operation index"));
    std::string_view tail = std::string_view(key).substr(dot + 1);
    // `std::from_chars` does not accept a leading plus sign, so it is removed first.
    if (tail.starts_with('+')) tail.remove_prefix(1);
    std::int64_t seq = 0;
    const auto [end, error] = std::from_chars(tail.data(), tail.data() + tail.size(), seq);
    // The whole tail must be a number that fits; one malformed key fails the call instead of being
    // skipped.
    if (tail.empty() || error != std::errc() || end != tail.data() + tail.size()) {
      return fail(SyncError::invalid("held operation index"));
    }
    sequences.push_back(seq);
  }
  return sequences;
}

}  // namespace

// Ends in a dot, so that it serves both as the start of a full key and as the lower bound of a
// range over the field's markers.
std::string held_field_prefix(std::string_view library, std::string_view record,
                              std::string_view field) {
  return fmt::format("sync.held.{}.{}:{}.{}:{}.", library, record.size(), record, field.size(),
                     field);
}

std::string held_field_key(std::string_view library, const Operation& entry, std::int64_t seq) {
  return held_field_prefix(library, entry.record, entry.field) + sequence_text(seq);
}

std::string missing_record_key(std::string_view library, std::string_view record,
                               std::int64_t seq) {
  return missing_record_prefix(library, record) + sequence_text(seq);
}

// A library without a row starts at 0.
SqlResult<std::int64_t> log_cursor(sqlite::Connection& db, std::string_view library) {
  return db.one<std::int64_t>(
      "SELECT COALESCE((SELECT last_seq FROM sync_log_cursors WHERE cloud_library_uid = ?1), 0)",
      library);
}

// Stores the value as given, even if it is lower than the one already there.
SqlResult<void> save_log_cursor(sqlite::Connection& db, std::string_view library,
                                std::int64_t cursor) {
  TRY(db.execute(R"(
      INSERT INTO sync_log_cursors (cloud_library_uid, last_seq) VALUES (?1, ?2)
      ON CONFLICT (cloud_library_uid) DO UPDATE SET last_seq = excluded.last_seq)",
                 library, cursor));
  return {};
}

// A held batch counts once, however many operations it contains, while applied operations past the
// cursor count one by one.
SqlResult<std::int64_t> unresolved_count(sqlite::Connection& db, std::string_view library,
                                         std::int64_t cursor) {
  return db.one<std::int64_t>(R"(
      SELECT (SELECT COUNT(*) FROM sync_applied_operations
              WHERE cloud_library_uid = ?1 AND log_seq > ?2)
           + (SELECT COUNT(*) FROM sync_held_batches
              WHERE cloud_library_uid = ?1 AND first_seq > ?2))",
                              library, cursor);
}

// Moves over applied operations until the first gap: from 5, with 6, 7 and 9 applied, it answers
// 7. The result is not saved here. The limit check comes first so that `cursor + 1` cannot
// overflow.
SqlResult<std::int64_t> sweep_cursor(sqlite::Connection& db, std::string_view library,
                                     std::int64_t cursor) {
  while (cursor < std::numeric_limits<std::int64_t>::max() &&
         TRY(db.one<bool>(R"(
             SELECT EXISTS (SELECT 1 FROM sync_applied_operations
                            WHERE cloud_library_uid = ?1 AND log_seq = ?2))",
                          library, cursor + 1))) {
    ++cursor;
  }
  return cursor;
}

// Unlike `sweep_cursor`, this counts held operations as dealt with. With cursor 10, 11 and 13
// applied and 12 and 15 held, the head is 13. The scan runs only while no head is stored; later
// calls answer the larger of the stored head and the cursor.
SyncResult<std::int64_t> processed_head(sqlite::Connection& db, std::string_view library,
                                        std::int64_t cursor) {
  const std::string key = head_key(library);
  if (const auto stored = TRY(db.optional<std::int64_t>(
          "SELECT CAST(value AS INTEGER) FROM settings WHERE key = ?1", key))) {
    return std::max(*stored, cursor);
  }
  std::set<std::int64_t> dealt_with;
  for (const std::int64_t seq :
       TRY(db.all<std::int64_t>("SELECT log_seq FROM sync_applied_operations WHERE "
                                "cloud_library_uid = ?1 AND log_seq > ?2",
                                library, cursor))) {
    dealt_with.insert(seq);
  }
  const auto held = TRY(db.all<std::pair<std::string, std::string>>(
      "SELECT reason, batch_json FROM sync_held_batches WHERE cloud_library_uid = ?1", library));
  for (const auto& [reason, text] : held) {
    for (const LoggedOperation& entry : TRY(parse_batch(text))) {
      dealt_with.insert(entry.seq);
      // The scan also writes the markers of batches already held, without which the lookups by
      // field and record would not find them. Markers that exist are left alone.
      TRY(set_marker(db, held_field_key(library, entry.op, entry.seq)));
      if (reason == missing_record_reason) {
        TRY(set_marker(db, missing_record_key(library, entry.op.record, entry.seq)));
      }
    }
  }
  std::int64_t head = cursor;
  while (dealt_with.contains(head + 1)) ++head;
  // A plain insert is enough, as the lookup above found no such key.
  TRY(db.execute("INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, datetime('now'))",
                 key, std::to_string(head)));
  return head;
}

SyncResult<void> save_processed_head(sqlite::Connection& db, std::string_view library,
                                     std::int64_t head) {
  TRY(db.execute(R"(
      INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, datetime('now'))
      ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at)",
                 head_key(library), std::to_string(head)));
  return {};
}

// An absent batch is an empty optional, whereas a stored batch that cannot be parsed is an error.
SyncResult<std::optional<HeldBatch>> held_batch_at(sqlite::Connection& db, std::string_view library,
                                                   std::int64_t first_seq) {
  const auto row = TRY(db.optional<std::pair<std::string, std::string>>(
      "SELECT reason, batch_json FROM sync_held_batches WHERE cloud_library_uid = ?1 AND first_seq "
      "= ?2",
      library, first_seq));
  if (!row) return std::optional<HeldBatch>();
  return std::optional(HeldBatch{first_seq, row->first, TRY(parse_batch(row->second))});
}

SyncResult<std::vector<std::int64_t>> held_missing_record_sequences(sqlite::Connection& db,
                                                                    std::string_view library,
                                                                    std::string_view record) {
  const std::string prefix = missing_record_prefix(library, record);
  // The prefix is its own lower bound, being shorter than any key that begins with it, so the
  // search starts at the first marker.
  return sequences_between(db, prefix, prefix);
}

SyncResult<std::vector<std::int64_t>> held_following_field_sequences(sqlite::Connection& db,
                                                                     std::string_view library,
                                                                     std::string_view record,
                                                                     std::string_view field,
                                                                     std::int64_t after) {
  const std::string prefix = held_field_prefix(library, record, field);
  // The search is strictly after `after`, so 7 starts at 8. The largest value is kept as it is,
  // since adding one would overflow.
  const std::int64_t from = after == std::numeric_limits<std::int64_t>::max() ? after : after + 1;
  return sequences_between(db, prefix + sequence_text(from), prefix);
}

// Applies the held batch at `first_seq`, then the next one held for the field of its last
// operation, and so on. With batches at 5 and 9 for one field, applying 5 leads to 9. It stops
// without an error when no batch starts at the sequence or one is still not applied, leaving later
// ones waiting. Each step moves to a higher sequence.
SyncResult<void> reapply_held(sqlite::Connection& db, std::string_view library,
                              std::int64_t first_seq) {
  std::optional<std::int64_t> next = first_seq;
  while (next) {
    const auto held = TRY(held_batch_at(db, library, *next));
    if (!held || held->operations.empty()) return {};
    const auto outcome = TRY(apply_incoming_batch(db, library, held->operations));
    if (!std::holds_alternative<Applied>(outcome)) return {};
    const Operation& op = held->operations.back().op;
    const auto following =
        TRY(held_following_field_sequences(db, library, op.record, op.field, *next));
    next = following.empty() ? std::nullopt : std::optional(following.front());
  }
  return {};
}

// An existing key keeps its value and time, so setting a marker twice is harmless.
SqlResult<void> set_marker(sqlite::Connection& db, std::string_view key) {
  TRY(db.execute(
      "INSERT OR IGNORE INTO settings (key, value, updated_at) VALUES (?1, '1', datetime('now'))",
      key));
  return {};
}

// Succeeds as well when the key is not there.
SqlResult<void> clear_marker(sqlite::Connection& db, std::string_view key) {
  TRY(db.execute("DELETE FROM settings WHERE key = ?1", key));
  return {};
}

}  // namespace vorlen::catalog::sync
