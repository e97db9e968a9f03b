/*
 * Decides for each candidate whether the row at its path is its own. `rows_at` reads what the
 * catalog recorded, `match_file` compares that with the file without touching the database, and
 * `look_up_slots` applies the judgements in one transaction. Since the catalog may change between
 * the first and last step, a judgement counts only while the same row id still holds the path. The
 * lists run in parallel by index, so their order must be kept throughout.
 */
#include "import/cataloguing/slots.h"

#include "catalog/sync/emit.h"
#include "files/digest.h"
#include "import/relative_path.h"
#include "import/stored_paths.h"
#include "upgrade/trial.h"

namespace vorlen::import {
namespace {

// Keeps the row, its decision and its previews, and marks it set aside. Its path moves where
// nothing that is walked or copied can name it again (no path that the library makes has an empty
// folder name), so that it cannot take the new file's key; readers ask `set_aside`, never the
// path. Locating its original moves it back onto a real path.
SqlResult<void> give_up_path(sqlite::Connection& db, std::int64_t id) {
  // The id makes the new path unique: row 7 at "a/b.jpg" moves to "a/b.jpg//replaced-7". A row
  // that was already missing keeps its earlier time.
  TRY(db.execute(R"(
      UPDATE images
      SET rel_path = rel_path || '//replaced-' || id, set_aside = 1, path_key = NULL,
          path_key_state = 'pending',
          missing_since = COALESCE(missing_since, strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
          missing_reason = NULL
      WHERE id = ?1)",
                 id));
  return {};
}

// The trash and Locate judge the file by these from now on, as the hand-off's taking in does.
catalog::Edited<void> take_in_edited(sqlite::Connection& db, std::int64_t id, std::string_view uid,
                                     const EditedFile& now,
                                     const std::optional<std::string>& hash) {
  // A crop changes the picture's size, which the grid and the hand-off go by.
  TRY(db.execute(R"(
      UPDATE image_meta SET file_size = ?2, quick_fp = ?3, content_hash = ?4,
                            width = coalesce(nullif(?5, 0), width),
                            height = coalesce(nullif(?6, 0), height)
      WHERE image_id = ?1)",
                 id, static_cast<std::int64_t>(now.size), now.quick_fp, hash, now.width,
                 now.height));
  namespace sync = catalog::sync;
  TRY(sync::emit_after_edit(db, uid, "quick_fp", sync::kinds::set, now.quick_fp));
  TRY(sync::emit_after_edit(db, uid, "content_hash", sync::kinds::set, hash));
  return {};
}

}  // namespace

SqlResult<std::vector<std::optional<RowAtPath>>> rows_at(sqlite::Connection& db,
                                                         std::int64_t root_id,
                                                         std::span<const Candidate> candidates) {
  std::vector<std::optional<RowAtPath>> rows;
  rows.reserve(candidates.size());
  for (const Candidate& candidate : candidates) {
    // The left joins keep a row that has no metadata or camera. Its facts come back empty, which
    // `match_file` must tell from a path without a row.
    rows.push_back(TRY(db.optional<RowAtPath>(R"(
        SELECT i.id, m.file_size, NULLIF(m.quick_fp, ''), NULLIF(m.content_hash, ''),
               m.exif_capture_ts, c.make, c.model
        FROM images i LEFT JOIN image_meta m ON m.image_id = i.id
          LEFT JOIN cameras c ON c.id = m.camera_id
        WHERE i.root_id = ?1 AND i.rel_path = ?2)",
                                              root_id, candidate.rel)));
  }
  return rows;
}

FileJudgement match_file(const files::Dir& folder, std::string_view import_folder,
                         const Candidate& candidate, const RowAtPath& row) {
  // Once both hashes are known they decide alone whether the bytes are the same. If they differ,
  // an equal size or fingerprint can no longer answer `same`, and the file is opened to tell an
  // edit from another photo.
  const bool by_hash = candidate.content_hash && row.content_hash;
  if (by_hash && *candidate.content_hash == *row.content_hash) return {FileMatch::same};
  if (!by_hash && !row.size && !row.quick_fp) return {FileMatch::same};

  const std::optional<std::string_view> path =
      path_below(import_folder, beneath_root(candidate.rel));
  if (!path) return {FileMatch::unreadable};
  const IoResult<files::File> file = folder.open_file(*path);
  const IoResult<files::Metadata> status = file ? file->metadata() : fail(file.error());
  if (!status) return {FileMatch::unreadable};
  const bool sized_as_recorded = !row.size || *row.size == status->size;
  // With the size agreeing and no fingerprint recorded, nothing is left to compare. This return
  // also ensures that `row.quick_fp` holds a value where it is dereferenced below.
  if (!by_hash && sized_as_recorded && !row.quick_fp) return {FileMatch::same};
  const IoResult<std::string> fingerprint = files::fingerprint(*file, status->size);
  if (!fingerprint) return {FileMatch::unreadable};
  if (!by_hash && sized_as_recorded && *fingerprint == *row.quick_fp) return {FileMatch::same};
  // The bytes differ from here on, so the photo's own facts decide: the recorded capture time and
  // camera are held against what the file says now.
  const std::optional<FileMeta> now =
      same_photo_facts(*file, imported_facts(row.capture_time, row.camera_make, row.camera_model));
  if (!now) return {FileMatch::other};
  return {FileMatch::edited, EditedFile{status->size, *fingerprint, now->width, now->height}};
}

ImportResult<Slots> look_up_slots(sqlite::Connection& db, std::int64_t root_id,
                                  std::span<const Candidate> candidates,
                                  std::span<const std::optional<JudgedRow>> judged) {
  struct Row {
    std::int64_t id;
    std::string uid;
    bool is_missing;
  };
  // Taking the write lock before the first lookup keeps other writers from changing a row between
  // its lookup and its update.
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  TRY(upgrade::require(db, upgrade::TrialFeature::import_into_library_root));

  Slots slots;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& candidate = candidates[i];
    std::optional<Row> row =
        TRY(db.optional<Row>("SELECT id, uid, missing_since IS NOT NULL FROM images WHERE root_id "
                             "= ?1 AND rel_path = ?2",
                             root_id, candidate.rel));
    const std::optional<JudgedRow>& judgement = i < judged.size() ? judged[i] : std::nullopt;
    const bool judged_this_row = row && judgement && judgement->id == row->id;
    // A judgement that is absent or made for another row falls back to `unreadable`, which leaves
    // the row untouched and lists it as existing.
    FileMatch match = judged_this_row ? judgement->match : FileMatch::unreadable;
    if (row && match == FileMatch::edited && judgement->edited) {
      TRY(take_in_edited(db, row->id, row->uid, *judgement->edited, candidate.content_hash));
      slots.taken_in.push_back(row->uid);
      // From here an edited file is its row's own, so a missing row is also restored below.
      match = FileMatch::same;
    }
    if (row && match == FileMatch::other) {
      TRY(give_up_path(db, row->id));
      ++slots.replaced;
      // With its path given up, the row no longer stands in the way, and the candidate goes on as
      // a new file.
      row.reset();
    }
    if (!row) {
      slots.new_files.push_back(candidate);
      continue;
    }
    // A missing row whose file could not be judged stays missing, though it is still listed as
    // existing.
    if (row->is_missing && match == FileMatch::same) {
      TRY(db.execute("UPDATE images SET missing_since = NULL WHERE id = ?1", row->id));
      ++slots.restored;
    }
    slots.existing.push_back({candidate.rel, candidate.key, std::move(row->uid)});
  }
  TRY(transaction.commit());
  return slots;
}

}  // namespace vorlen::import
