/*
 * Commits one batch of files to the catalog in a single transaction, with their metadata, shoots,
 * raw pairs and card decisions, and answers counts and the previews to make. `BatchWriter` lives
 * across batches and keeps the shoot choices and the camera and lens name caches, while `Writing`
 * serves one commit and gathers its new rows and counts. Rows go in first, and later passes over
 * the new ones build on them. What a batch created becomes part of the writer's shoot choices only
 * after the commit, and a batch that fails drops the name caches.
 */
#include "import/cataloguing/batch_writer.h"

#include "base/scope_exit.h"
#include "base/uuid.h"
#include "catalog/card_decisions/card_decisions.h"
#include "catalog/edits/membership.h"
#include "catalog/store/images.h"
#include "import/pairing/links.h"
#include "import/relative_path.h"
#include "upgrade/trial.h"

namespace vorlen::import {
namespace {

// Looks at the file's own metadata, not at the capture time chosen for the row. An incomplete
// photo is still imported; it is only counted.
bool is_incomplete(const FileMeta& meta) {
  return !meta.capture_time || !meta.has_size() || !meta.model;
}

}  // namespace

// The steps of one batch, inside its transaction.
class BatchWriter::Writing {
 public:
  Writing(BatchWriter& writer, sqlite::Connection& db, upgrade::LibraryMode mode, std::string now)
      : writer_(writer), prepared_(writer.prepared_), db_(db), mode_(mode), now_(std::move(now)) {}

  ImportResult<Batch> write(std::span<const Ready> ready, std::span<const ExistingPhoto> existing) {
    for (const ExistingPhoto& photo : existing) TRY(add_to_shoot(photo.key, photo.uid));
    batch_.already_present += existing.size();
    for (const Ready& file : ready) TRY(add_file(file));
    // Runs once all rows are in, so a JPEG listed before its raw can still find it. Previews come
    // after this pass because they depend on the links it makes.
    for (const NewRow& row : new_rows_) TRY(pair_up(row.id));
    for (const NewRow& row : new_rows_) TRY(match_card_decisions(row));
    for (const NewRow& row : new_rows_) TRY(wish_preview(row));
    if (prepared_.job) TRY(record::record_shoots(db_, *prepared_.job, batch_.created_shoots));
    TRY(membership_.finish(db_));
    // Moves the result out, so a `Writing` is good for one call of `write`.
    return std::move(batch_);
  }

 private:
  // Made for inserted rows only, not for adopted ones. `file` points into the caller's `ready`
  // span, which must stay in place until the last pass is done.
  struct NewRow {
    std::int64_t id;
    std::string uid;
    const Ready* file;
  };

  ImportResult<void> add_file(const Ready& file) {
    if (file.name_rules && TRY(insert(file, file.name_rules))) return {};

    // Another row has its path key, or might: it is this path, this file respelled, or a clash.
    if (TRY(is_catalogued(file.file.rel))) {
      ++batch_.already_present;
      return {};
    }
    if (const auto row = TRY(writer_.respelled_.same_file_row(db_, file.file.rel))) {
      return adopt(*row, file);
    }
    // With rules given, getting this far means that the path key belongs to a different file. The
    // photo then goes in without rules instead of being dropped.
    if (file.name_rules) ++batch_.key_collisions;
    if (TRY(insert(file, std::nullopt))) return {};
    return fail(ImportError::catalog_failed("the catalog refused a photo's row"));
  }

  SqlResult<bool> is_catalogued(std::string_view rel) {
    return db_.one<bool>("SELECT EXISTS(SELECT 1 FROM images WHERE root_id = ?1 AND rel_path = ?2)",
                         prepared_.root_id, rel);
  }

  // Answers false when another row holds the file's path or its path key.
  ImportResult<bool> insert(const Ready& file, std::optional<files::NameRules> rules) {
    const std::string uid = new_uid();
    const bool is_jpeg = file.file.format == ImageFormat::jpeg;
    const SqlResult<std::int64_t> id = catalog::insert_native_image(
        db_,
        {uid, prepared_.root_id, file.file.rel, file_name_of(file.file.rel),
         is_jpeg ? catalog::FileType::developed : catalog::FileType::raw, file.capture_time},
        rules);
    // A constraint failure is an answer here, not an error: nothing has been counted yet, and
    // `add_file` goes on to find out which row is in the way.
    if (!id && id.error().is_constraint()) return false;
    if (!id) return fail(id.error());

    // The card goes with the photo, as the copy's job knows it: a job is pruned in time.
    TRY(db_.execute(R"(
        UPDATE images
        SET imported_at = ?2, import_job_id = ?3,
            card = (SELECT COALESCE(json_extract(j.source_identity, '$.root.volume'),
                                    json_extract(j.source_identity, '$.root'))
                    FROM import_jobs j WHERE j.id = ?3 AND j.mode = 'copy')
        WHERE id = ?1)",
                    *id, now_, prepared_.job));
    TRY(insert_facts(*id, file));
    TRY(add_to_shoot(file.file.key, uid));

    new_rows_.push_back({*id, uid, &file});
    ++batch_.imported;
    if (is_incomplete(file.meta)) ++batch_.metadata_incomplete;
    return true;
  }

  // A width or height of 0 is stored as NULL. `capture_ts` takes the time chosen for the import
  // and `exif_capture_ts` the one read from the file, so the two can differ.
  SqlResult<void> insert_facts(std::int64_t id, const Ready& file) {
    const FileMeta& meta = file.meta;
    const auto camera =
        TRY(writer_.cameras_.name_id(db_, normalize_camera({meta.make, meta.model})));
    const auto lens =
        TRY(writer_.lenses_.name_id(db_, normalize_lens({meta.lens_make, meta.lens_model})));
    TRY(db_.execute(R"(
        INSERT INTO image_meta (image_id, capture_ts, file_size, width, height, camera_id, lens_id,
                                iso, focal_length, aperture, shutter, exif_capture_ts, exif_probed,
                                content_hash, quick_fp)
        VALUES (?1, ?2, ?3, NULLIF(?4, 0), NULLIF(?5, 0), ?6, ?7, ?8, ?9, ?10, ?11, ?12, 1, ?13, ?14))",
                    id, file.capture_time, file.size, meta.width, meta.height, camera, lens,
                    meta.iso, meta.focal_length, meta.aperture, meta.shutter_text(),
                    meta.capture_time, file.file.content_hash, file.quick_fp));
    return {};
  }

  // The row keeps its uid, and with it its decision, its shoots and its previews.
  ImportResult<void> adopt(const CataloguedFile& row, const Ready& file) {
    const std::string_view name = file_name_of(file.file.rel);
    TRY(db_.execute(
        "UPDATE images SET rel_path = ?2, filename = ?3, missing_since = NULL WHERE id = ?1",
        row.id, file.file.rel, name));
    TRY(db_.execute("DELETE FROM images_fts WHERE rowid = ?1", row.id));
    TRY(db_.execute(
        "INSERT INTO images_fts (rowid, filename, tags, description) VALUES (?1, ?2, '', '')",
        row.id, name));
    // An adopted file is counted under both, so adding the two counts together would count it
    // twice.
    ++batch_.adopted;
    ++batch_.already_present;
    // Paired here because the later passes skip adopted rows. A partner inserted further on in the
    // batch gets its own turn in `write`.
    TRY(pair_up(row.id));
    return add_to_shoot(file.file.key, row.uid);
  }

  SqlResult<void> pair_up(std::int64_t id) {
    const pairing::PartnerOutcome::Kind outcome = TRY(pairing::link_with_partner(db_, id)).kind;
    if (outcome == pairing::PartnerOutcome::Kind::link) ++batch_.pairs;
    if (outcome == pairing::PartnerOutcome::Kind::conflict) ++batch_.pair_conflicts;
    return {};
  }

  // Decisions that the phone made while the photo was still on its card.
  ImportResult<void> match_card_decisions(const NewRow& row) {
    // An empty fingerprint is passed as no value, so that it is not compared as if it were a real
    // one.
    const std::string& quick_fp = row.file->quick_fp;
    const auto matched = catalog::card_decisions::match_imported(
        db_, row.uid, quick_fp.empty() ? std::nullopt : std::optional(quick_fp),
        row.file->file.content_hash);
    if (!matched) return fail(ImportError::catalog_failed("sync: " + matched.error().message));
    return {};
  }

  // A photo linked to a raw gets no preview of its own. A raw and JPEG pair asks for one, for the
  // raw; a JPEG without a partner asks for its own.
  SqlResult<void> wish_preview(const NewRow& row) {
    const bool shows_its_raw = TRY(db_.one<bool>(R"(
        SELECT EXISTS(SELECT 1 FROM images a JOIN images p ON p.id = a.pair_image_id
                      WHERE a.id = ?1 AND a.file_type <> 'raw' AND p.file_type = 'raw'))",
                                                 row.id));
    if (!shows_its_raw) {
      batch_.previews.push_back({row.uid, std::string(beneath_root(row.file->file.rel)),
                                 row.file->file.format != ImageFormat::jpeg});
    }
    return {};
  }

  ImportResult<void> add_to_shoot(const std::string& key, const std::string& image_uid) {
    const std::optional<std::string> shoot_uid = TRY(shoot_for(key));
    if (!shoot_uid) return {};
    // The shoot is entered before its photo is added, and `write` finishes the membership once,
    // after the last addition.
    TRY(membership_.enter(db_, *shoot_uid));
    if (TRY(catalog::add_image_to_shoot_in(db_, mode_, {*shoot_uid, image_uid}))) {
      ++batch_.added_to_shoot;
    }
    return {};
  }

  ImportResult<std::optional<std::string>> shoot_for(const std::string& key) {
    const auto choice = writer_.shoots_.find(key);
    if (choice == writer_.shoots_.end() || std::holds_alternative<NoShoot>(choice->second)) {
      return std::optional<std::string>();
    }
    if (const auto* chosen = std::get_if<ExistingShoot>(&choice->second)) return chosen->shoot_uid;
    // A new shoot is made when the first photo with its key needs it and found here by the rest:
    // ten photos under one key make one shoot, and a key without photos makes none.
    if (!batch_.created_shoots.contains(key)) {
      const catalog::ShootDetails details = details_of(std::get<NewShoot>(choice->second));
      batch_.created_shoots.emplace(key, TRY(catalog::create_shoot_in(db_, mode_, details)));
    }
    return batch_.created_shoots.at(key);
  }

  BatchWriter& writer_;
  const PreparedImport& prepared_;
  sqlite::Connection& db_;
  upgrade::LibraryMode mode_;
  std::string now_;
  catalog::MembershipBatch membership_;
  std::vector<NewRow> new_rows_;
  Batch batch_;
};

BatchWriter::BatchWriter(const PreparedImport& prepared)
    : prepared_(prepared), shoots_(prepared.plan.shoots), respelled_(prepared) {}

ImportResult<Batch> BatchWriter::commit(sqlite::Connection& db, std::span<const Ready> ready,
                                        std::span<const ExistingPhoto> existing) {
  // Takes the write lock at once, so no other writer can get in between the lookups and the
  // inserts that rely on them.
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  // The caches may hold ids of names added in this transaction. A rollback removes those rows, and
  // a later batch would then refer to ids that no longer exist. Every early return below runs
  // this, a failed commit included.
  ScopeExit on_rollback([&] {
    cameras_.forget();
    lenses_.forget();
  });
  Writing writing(*this, db,
                  TRY(upgrade::require(db, upgrade::TrialFeature::import_into_library_root)),
                  TRY(db.one<std::string>("SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now')")));
  Batch batch = TRY(writing.write(ready, existing));
  TRY(transaction.commit());
  on_rollback.dismiss();

  // Later batches then add to the shoot instead of making another. After a failed batch the choice
  // is still a new shoot, so the next attempt creates it again.
  for (const auto& [key, uid] : batch.created_shoots) shoots_[key] = ExistingShoot{uid};
  return batch;
}

// Answers every key whose choice is now an existing shoot, which takes in those that the plan
// chose as existing from the start. A new shoot that no committed batch has made yet is left out.
ShootsByKey BatchWriter::created_shoots() const {
  ShootsByKey uids;
  for (const auto& [key, choice] : shoots_) {
    if (const auto* shoot = std::get_if<ExistingShoot>(&choice))
      uids.emplace(key, shoot->shoot_uid);
  }
  return uids;
}

}  // namespace vorlen::import
