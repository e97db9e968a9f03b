/*
 * Ties card decisions to library photos by content and hands their cull and rotation on to the
 * photo's record. The work starts from either side: `receive_snapshot` stores a decision and has
 * `reconcile_hash_in` look for its file on disk, while `match_imported` takes a photo and looks
 * for waiting decisions. Both ways end in `apply_values`. The state they share is
 * `matched_photo_uid`, empty while a decision waits and then the photo's record, by which
 * `apply_matched` finds it again. Rows with `cleared` set are neither matched nor listed.
 */
#include <charconv>

#include "base/hash.h"
#include "base/json/codec.h"
#include "catalog/card_decisions/card_decisions.h"
#include "catalog/sync/decision_order.h"
#include "catalog/sync/emit.h"
#include "catalog/sync/fields.h"
#include "catalog/sync/records.h"
#include "catalog/sync/snapshot.h"
#include "files/library_roots.h"
#include "files/protected_library.h"

namespace vorlen::catalog::card_decisions {
namespace {

using sync::SyncError;
using sync::SyncResult;

// The most that one read asks for while hashing, so that a large file is not held in memory whole.
constexpr std::size_t chunk = 1 << 20;
// Fingerprints are compared as text, so this must be the prefix length that the stored ones were
// made with, or none would match.
constexpr std::uint64_t quick_prefix = 65536;
// Rows in one query. The loops below go on after the last id they saw until a page comes back
// empty.
constexpr std::int64_t candidate_page = 16;

// The file under its root, if it is still the regular file of `size` bytes that was catalogued.
std::optional<files::File> open_candidate(const RawRecheckCandidate& candidate,
                                          std::uint64_t size) {
  // Never a file of the protected library, nor one reached through it.
  if (files::touches_protected(candidate.root)) return std::nullopt;
  auto root = files::open_root(candidate.root);
  // Asks about the opened handle too, since the path check above was made before anything was
  // opened.
  if (!root || !files::guard_handle(*root, candidate.root)) return std::nullopt;
  // "/a/b" becomes "a/b", so that the path is taken from the root's handle and not as an absolute
  // one.
  std::string_view path = candidate.rel_path;
  while (path.starts_with('/')) path.remove_prefix(1);
  auto file = root->open_file(path, files::Links::refuse);
  if (!file) return std::nullopt;
  // Comparing sizes first turns away a replaced file without reading it.
  const auto info = file->metadata();
  if (!info || !info->is_file() || info->size != size) return std::nullopt;
  return std::move(*file);
}

// The whole file's hash, if it did not change while it was read.
std::optional<std::string> content_hash_of(const files::File& file, std::uint64_t size) {
  // Compared with the metadata after the last read, to notice a write that left the size as it
  // was.
  const auto before = file.metadata();
  if (!before) return std::nullopt;
  Blake3 hasher;
  Bytes buffer(chunk);
  std::uint64_t done = 0;
  while (done < size) {
    const auto read = file.read_at(done, buffer);
    // Reads may be short, so the loop goes by the bytes received. Getting none before `size` means
    // that the file was cut short.
    if (!read || *read == 0) return std::nullopt;
    hasher.update(ByteView(buffer.data(), *read));
    done += *read;
  }
  const auto after = file.metadata();
  // A file that grew can give more than `size` bytes in the last read, so `done` must match
  // exactly and not merely reach it.
  if (!after || done != size || after->size != size || after->modified != before->modified) {
    return std::nullopt;
  }
  return hasher.hex();
}

// The size, a colon and the hash of the first bytes: a file of 100000 bytes gives "100000:" and
// the hash of its first 65536, while one of 500 bytes is hashed whole.
std::optional<std::string> quick_fingerprint_of(const files::File& file, std::uint64_t size) {
  Bytes prefix(std::min(size, quick_prefix));
  if (!file.read_exact_at(0, prefix)) return std::nullopt;
  return std::to_string(size) + ":" + blake3_hex(prefix);
}

// Trusts the catalog's hash only to choose files; the caller hashes each one again. Continuing by
// id rather than by offset keeps the pages right if rows change between them.
SqlResult<std::vector<RawRecheckCandidate>> raw_candidates(sqlite::Connection& db,
                                                           std::string_view hash,
                                                           std::int64_t after) {
  return db.all<RawRecheckCandidate>(R"(
      SELECT i.id, i.uid, r.path, i.rel_path, m.file_size
      FROM images i JOIN roots r ON r.id = i.root_id JOIN image_meta m ON m.image_id = i.id
      WHERE i.file_type = 'raw' AND m.content_hash = ?1 AND i.id > ?2 AND NOT i.set_aside
      ORDER BY i.id LIMIT ?3)",
                                     hash, after, candidate_page);
}

// Takes files of any type and does not ask for a catalogued hash, so it also finds those that were
// never hashed.
SqlResult<std::vector<RawRecheckCandidate>> sized_candidates(sqlite::Connection& db,
                                                             std::int64_t size,
                                                             std::int64_t after) {
  return db.all<RawRecheckCandidate>(R"(
      SELECT i.id, i.uid, r.path, i.rel_path, m.file_size
      FROM images i JOIN roots r ON r.id = i.root_id JOIN image_meta m ON m.image_id = i.id
      WHERE m.file_size = ?1 AND i.id > ?2 AND NOT i.set_aside ORDER BY i.id LIMIT ?3)",
                                     size, after, candidate_page);
}

// For a decision that names its raw file. Stops at the first file whose content matches and to
// which some decision applied, and answers 0 if the candidates run out.
SyncResult<std::int64_t> reconcile_raw_hash(sqlite::Connection& db, std::string_view library,
                                            std::string_view hash) {
  // A decision with neither cull nor rotation still counts if a version of its cull is recorded:
  // the cull was then emptied on purpose, which is itself a decision.
  const auto raw = TRY(db.optional<std::string>(R"(
      SELECT raw_content_hash FROM card_decisions
      WHERE cloud_library_uid = ?1 AND content_hash = ?2 AND cleared = 0
        AND (cull IS NOT NULL OR rotation IS NOT NULL
             OR EXISTS (SELECT 1 FROM sync_field_versions v
                        WHERE v.record_uid = card_decisions.uid AND v.field = 'cull')))",
                                                library, hash));
  if (!raw) return std::int64_t{0};
  for (std::int64_t after = 0;;) {
    const auto page = TRY(raw_candidates(db, *raw, after));
    if (page.empty()) return std::int64_t{0};
    for (const RawRecheckCandidate& candidate : page) {
      // Moved on before any check can skip the file. Otherwise a page of skipped files would be
      // read again without end.
      after = candidate.id;
      if (!candidate.size || *candidate.size < 0) continue;
      const auto size = static_cast<std::uint64_t>(*candidate.size);
      const auto file = open_candidate(candidate, size);
      // A file that could not be read to the end gives no hash, which differs from `*raw` and so
      // is skipped as well.
      if (!file || content_hash_of(*file, size) != *raw) continue;
      const std::int64_t applied = TRY(apply_matched(db, library, candidate.uid, hash)) +
                                   TRY(match_imported(db, candidate.uid, std::nullopt, raw));
      if (applied > 0) return applied;
    }
  }
}

// For a decision without a raw hash. The size in its fingerprint chooses the files, the hash of
// the prefix thins them out, and the full hash settles it, so that few files are read whole. A
// decision without a fingerprint finds nothing here and waits for `match_imported`.
SyncResult<std::int64_t> reconcile_quick(sqlite::Connection& db, std::string_view library,
                                         std::string_view hash) {
  const auto quick = TRY(db.optional<std::optional<std::string>>(R"(
      SELECT quick_fp FROM card_decisions
      WHERE cloud_library_uid = ?1 AND content_hash = ?2 AND cleared = 0)",
                                                                 library, hash));
  // The outer optional is empty when there is no such row, the inner one when the row has no
  // fingerprint.
  if (!quick || !*quick) return std::int64_t{0};
  const std::string& fingerprint = **quick;
  const auto colon = fingerprint.find(':');
  std::int64_t size = 0;
  const auto [end, error] = std::from_chars(fingerprint.data(), fingerprint.data() + colon, size);
  if (colon == std::string::npos || colon == 0 || error != std::errc() ||
      end != fingerprint.data() + colon || size < 0) {
    return fail(SyncError::invalid("card quick fingerprint"));
  }
  for (std::int64_t after = 0;;) {
    const auto page = TRY(sized_candidates(db, size, after));
    if (page.empty()) return std::int64_t{0};
    for (const RawRecheckCandidate& candidate : page) {
      after = candidate.id;
      const auto file = open_candidate(candidate, static_cast<std::uint64_t>(size));
      if (!file || quick_fingerprint_of(*file, size) != fingerprint) continue;
      if (content_hash_of(*file, size) != hash) continue;
      // Hashing can take long, so the path must still lead to a regular file of that size before
      // the decision is applied.
      if (!open_candidate(candidate, static_cast<std::uint64_t>(size))) continue;
      const std::int64_t applied =
          TRY(apply_matched(db, library, candidate.uid, hash)) +
          TRY(match_imported(db, candidate.uid, fingerprint, std::string(hash)));
      if (applied > 0) return applied;
    }
  }
}

}  // namespace

// What concerns the record as a whole is checked before the transaction begins; a bad field found
// later returns before the commit.
SyncResult<void> receive_snapshot(sqlite::Connection& db, std::string_view library,
                                  std::string_view uid, const json::Value& snapshot) {
  TRY(upgrade::require(db, upgrade::TrialFeature::sync));
  const auto hash = sync::card_hash(uid);
  if (!hash) return fail(SyncError::invalid("card uid"));
  const json::Value* content = snapshot.find("content_hash");
  if (!content || !content->as_string() || *content->as_string() != *hash) {
    return fail(SyncError::invalid("card snapshot hash"));
  }
  const json::Value* versions = snapshot.find("_versions");
  if (!versions || !versions->as_object()) {
    return fail(SyncError::invalid("card snapshot versions are missing"));
  }

  sqlite::Transaction transaction = TRY(db.begin_immediate());
  for (const std::string_view field :
       {"content_hash", "raw_content_hash", "quick_fp", "captured_at", "filename", "card_label",
        "cull", "rotation", "cleared"}) {
    const json::Value* value = snapshot.find(field);
    // A field that the snapshot leaves out is not installed, which differs from a null cull,
    // installed as having no value.
    if (!value) continue;
    sync::FieldValue text;
    if (value->as_string()) {
      text = *value->as_string();
    } else if (!(field == "cull" && value->is_null())) {
      // Values travel as text, so a rotation must come as "90" and not as the number 90.
      return fail(SyncError::invalid("card snapshot value"));
    }
    const json::Value* version_json = versions->find(field);
    if (!version_json) return fail(SyncError::invalid("card snapshot version is missing"));
    const auto version = json::read<sync::Version>(json::write(*version_json)).ok();
    if (!version) return fail(SyncError::invalid("card snapshot version"));
    TRY(sync::install_card_snapshot_field(db, library, uid, field, text, *version));
  }
  // Done before the commit, so that the fields and what they change on a photo are stored
  // together.
  TRY(reconcile_hash_in(db, library, *hash));
  TRY(transaction.commit());
  return {};
}

// A known raw hash decides the way: the file is then sought by that hash alone, with no falling
// back to the fingerprint.
SyncResult<std::int64_t> reconcile_hash_in(sqlite::Connection& db, std::string_view library,
                                           std::string_view content_hash) {
  if (!sync::hash64(content_hash)) return fail(SyncError::invalid("card content hash"));
  if (TRY(db.one<bool>(R"(
          SELECT EXISTS (SELECT 1 FROM card_decisions
                         WHERE cloud_library_uid = ?1 AND content_hash = ?2
                           AND raw_content_hash IS NOT NULL AND cleared = 0))",
                       library, content_hash))) {
    return reconcile_raw_hash(db, library, content_hash);
  }
  return reconcile_quick(db, library, content_hash);
}

SyncResult<std::int64_t> match_imported(sqlite::Connection& db, std::string_view photo,
                                        const std::optional<std::string>& quick_fp,
                                        const std::optional<std::string>& content_hash) {
  // Without a full hash nothing is matched, even if the fingerprint would fit.
  if (!content_hash || !sync::hash64(*content_hash)) return std::int64_t{0};
  using Files = std::tuple<std::string, std::optional<std::string>, std::optional<std::string>>;
  const auto files = TRY(db.optional<Files>(R"(
      SELECT i.file_type, p.file_type, m.content_hash
      FROM images i LEFT JOIN images p ON p.id = i.pair_image_id
      LEFT JOIN image_meta m ON m.image_id = p.id WHERE i.uid = ?1)",
                                            photo));
  if (!files) return std::int64_t{0};
  const auto& [own_type, partner_type, partner_hash] = *files;

  // A decision with a raw hash fits a raw file of that content. One without fits by its own hash,
  // and its fingerprint must be equal or absent; when `quick_fp` is none, SQL's comparison with
  // NULL leaves just those without a fingerprint.
  const auto candidates = TRY(db.all<MatchCandidate>(R"(
      SELECT uid, content_hash, raw_content_hash, cull, rotation FROM card_decisions
      WHERE cloud_library_uid = (SELECT json_extract(value, '$.library') FROM settings
                                 WHERE key = 'companion.sync.v1')
        AND cleared = 0 AND matched_photo_uid IS NULL
        AND (cull IS NOT NULL OR rotation IS NOT NULL
             OR EXISTS (SELECT 1 FROM sync_field_versions v
                        WHERE v.record_uid = card_decisions.uid AND v.field = 'cull'))
        AND ((raw_content_hash IS NULL AND content_hash = ?1 AND (quick_fp = ?2 OR quick_fp IS NULL))
             OR (raw_content_hash = ?1 AND ?3 = 'raw'))
      ORDER BY uid)",
                                                     *content_hash, quick_fp, own_type));
  if (candidates.empty()) return std::int64_t{0};
  const std::string record = TRY(sync::canonical_record(db, photo));
  // Surely there by now: without the setting the query above compares with NULL and finds no
  // candidates.
  const std::string library = TRY(db.one<std::string>(
      "SELECT json_extract(value, '$.library') FROM settings WHERE key = 'companion.sync.v1'"));
  std::int64_t applied = 0;
  for (const MatchCandidate& row : candidates) {
    // Decisions can share a raw hash and differ in the developed file. If two name hashes A and B
    // and the partner's is A, only the first applies; the other goes on waiting. A partner that
    // has no hash yet rules out both.
    if (partner_type == "developed" && row.raw_content_hash &&
        (!partner_hash || *partner_hash != row.content_hash)) {
      continue;
    }
    TRY(apply_values(db, library, photo, row.uid, row.cull, row.rotation, false));
    // Takes the decision out of the waiting ones, so that a later import of the same content does
    // not match it again.
    TRY(db.execute(
        "UPDATE card_decisions SET matched_photo_uid = ?2 WHERE uid = ?1 AND matched_photo_uid IS "
        "NULL",
        row.uid, record));
    ++applied;
  }
  return applied;
}

// The answer counts the matched decisions, whether or not the photo changed. Any count above 0
// ends the search in the callers.
SyncResult<std::int64_t> apply_matched(sqlite::Connection& db, std::string_view library,
                                       std::string_view photo, std::string_view content_hash) {
  const std::string record = TRY(sync::canonical_record(db, photo));
  using Row = std::tuple<std::string, std::optional<std::string>, std::optional<std::int64_t>>;
  const auto rows = TRY(db.all<Row>(R"(
      SELECT uid, cull, rotation FROM card_decisions
      WHERE cloud_library_uid = ?1 AND content_hash = ?2 AND matched_photo_uid = ?3
        AND cleared = 0)",
                                    library, content_hash, record));
  for (const auto& [uid, cull, rotation] : rows) {
    TRY(apply_values(db, library, photo, uid, cull, rotation, true));
  }
  return static_cast<std::int64_t>(rows.size());
}

SyncResult<void> apply_values(sqlite::Connection& db, std::string_view library,
                              std::string_view photo, std::string_view card,
                              const std::optional<std::string>& cull,
                              std::optional<std::int64_t> rotation, bool refresh) {
  const std::string record = TRY(sync::canonical_record(db, photo));
  // The cull is handed on even when it is none, since an emptied cull is a decision too. A missing
  // rotation says nothing and is left out.
  TRY(sync::decision_order::project(db, library, record, card, "cull", cull, refresh));
  if (rotation) {
    TRY(sync::decision_order::project(db, library, record, card, "rotation",
                                      std::to_string(*rotation), refresh));
  }
  return {};
}

// The cast orders cards by time as a number, "999" before "1000". Cards without any capture time
// come first, and decisions without a label are not counted.
SyncResult<std::vector<WaitingCard>> waiting(sqlite::Connection& db, std::string_view library) {
  return TRY(db.all<WaitingCard>(R"(
      SELECT card_label, COUNT(*), MIN(captured_at) FROM card_decisions
      WHERE cloud_library_uid = ?1 AND cleared = 0 AND matched_photo_uid IS NULL
        AND card_label IS NOT NULL
      GROUP BY card_label ORDER BY MIN(CAST(captured_at AS INTEGER)), card_label)",
                                 library));
}

// Decisions already matched to a photo stay as they are. Calling it again answers 0 and emits
// nothing, as the rows are cleared by then.
SyncResult<std::int64_t> clear_label(sqlite::Connection& db, std::string_view library,
                                     std::string_view label) {
  TRY(upgrade::require(db, upgrade::TrialFeature::sync));
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  const auto uids = TRY(db.all<std::string>(R"(
      SELECT uid FROM card_decisions
      WHERE cloud_library_uid = ?1 AND card_label = ?2 AND cleared = 0 AND matched_photo_uid IS NULL
      ORDER BY uid)",
                                            library, label));
  for (const std::string& uid : uids) {
    // The change and the operation that tells of it share the transaction, so neither is stored
    // without the other.
    TRY(db.execute("UPDATE card_decisions SET cleared = 1 WHERE uid = ?1", uid));
    TRY(sync::emit_after_edit(db, uid, "cleared", sync::kinds::set, "1"));
  }
  TRY(transaction.commit());
  return static_cast<std::int64_t>(uids.size());
}

}  // namespace vorlen::catalog::card_decisions
