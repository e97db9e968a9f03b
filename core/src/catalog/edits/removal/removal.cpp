#include "catalog/edits/removal/removal.h"

#include <algorithm>
#include <iterator>

#include "catalog/edits/removal/changeset.h"
#include "catalog/edits/removal/photos.h"

namespace vorlen::catalog {
namespace {

SqlResult<void> restore_search_rows_in(sqlite::Connection& db, std::span<const ImageRef> files) {
  TRY(delete_search_rows_in(db, files));
  for (const ImageRef& file : files) {
    TRY(db.execute(R"(
        INSERT INTO images_fts (rowid, filename, tags, description)
        SELECT id, filename, '', '' FROM images WHERE id = ?1)",
                   file.id));
  }
  return {};
}

}  // namespace

Edited<Removal> Removal::perform(sqlite::Connection& db, ImageIds selection,
                                 std::size_t max_bytes) {
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  const std::vector<PhotoRows> photos = TRY(removable_photos(db, selection));
  Removal removal;
  for (const PhotoRows& photo : photos) removal.owner_ids_.push_back(photo.owner_id);
  removal.files_ = files_of(photos);

  const ShootRevisions before = TRY(shoot_revisions(db));
  removal.changeset_ =
      TRY(record_changeset(db, max_bytes, [&] { return delete_files_in(db, removal.files_); }));
  const ShootRevisions after = TRY(shoot_revisions(db));
  std::ranges::set_difference(before, after, std::back_inserter(removal.revisions_before_));
  std::ranges::set_difference(after, before, std::back_inserter(removal.revisions_after_));

  TRY(removal.commit(db, std::move(transaction), {}));
  return removal;
}

Edited<void> Removal::undo(sqlite::Connection& db) {
  sqlite::Transaction transaction = TRY(begin_if_unchanged(db));
  const Bytes inverted = TRY(invert_changeset(changeset_));
  TRY(apply_changeset_in(db, inverted, outdated_table_));
  TRY(restore_search_rows_in(db, files_));
  return commit(db, std::move(transaction), revisions_before_);
}

Edited<void> Removal::redo(sqlite::Connection& db) {
  sqlite::Transaction transaction = TRY(begin_if_unchanged(db));
  TRY(refuse_synced_files(db, files_));
  TRY(delete_search_rows_in(db, files_));
  TRY(apply_changeset_in(db, changeset_, outdated_table_));
  return commit(db, std::move(transaction), revisions_after_);
}

void Removal::note_regrouping(const sqlite::Connection& db, std::int64_t changes_before) {
  if (stamp_.own_changes != changes_before || db.total_changes() == changes_before) return;
  stamp_.own_changes = db.total_changes();
  outdated_table_ = "image_group_members";
}

void Removal::note_upkeep(const sqlite::Connection& db, std::int64_t changes_before) {
  if (stamp_.own_changes == changes_before) stamp_.own_changes = db.total_changes();
}

SqlResult<Removal::ChangeStamp> Removal::change_stamp(sqlite::Connection& db) {
  return ChangeStamp{db.total_changes(), TRY(db.one<std::int64_t>("PRAGMA data_version"))};
}

SqlResult<Removal::ShootRevisions> Removal::shoot_revisions(sqlite::Connection& db) {
  return db.all<ShootRevision>("SELECT id, membership_rev, decision_rev FROM shoots ORDER BY id");
}

Edited<sqlite::Transaction> Removal::begin_if_unchanged(sqlite::Connection& db) const {
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  if (TRY(change_stamp(db)) != stamp_) return fail(EditErrorCode::revision_conflict);
  return transaction;
}

// The shoots get exactly the revisions that they had, whatever the triggers made of them.
Edited<void> Removal::commit(sqlite::Connection& db, sqlite::Transaction transaction,
                             const ShootRevisions& revisions) {
  for (const ShootRevision& revision : revisions) {
    TRY(db.execute("UPDATE shoots SET membership_rev = ?2, decision_rev = ?3 WHERE id = ?1",
                   revision.shoot_id, revision.membership, revision.decision));
  }
  // The version is read under the write lock, so that no other writer can slip in unnoticed. Our
  // own count comes last, because committing makes the search indexes write too.
  const ChangeStamp locked = TRY(change_stamp(db));
  TRY(transaction.commit());
  stamp_ = {db.total_changes(), locked.data_version};
  return {};
}

}  // namespace vorlen::catalog
