#include "catalog/edits/removal/removal.h"

#include <algorithm>
#include <iterator>
#include <ranges>

#include "catalog/edits/removal/changeset.h"
#include "catalog/edits/removal/photos.h"
#include "catalog/edits/removal/search_rows.h"

namespace vorlen::catalog {
Edited<Removal> Removal::perform(sqlite::Connection& db, ImageIds selection,
                                 std::size_t max_bytes) {
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  Part part = TRY(remove_in(db, selection, max_bytes));
  Removal removal;
  TRY(removal.commit(db, std::move(transaction), {}));
  removal.add(std::move(part));
  return removal;
}

Edited<void> Removal::extend(sqlite::Connection& db, ImageIds selection, std::size_t max_bytes) {
  return as_step(db, [&](sqlite::Transaction transaction) -> Edited<void> {
    const std::size_t recorded = recorded_bytes();
    if (recorded >= max_bytes) return fail(EditErrorCode::history_too_large);
    Part part = TRY(remove_in(db, selection, max_bytes - recorded));
    TRY(commit(db, std::move(transaction), {}));
    add(std::move(part));
    return {};
  });
}

// The parts go back in the opposite order, so that a shoot gets the revisions it had before the
// first of them.
Edited<void> Removal::undo(sqlite::Connection& db) {
  return as_step(db, [&](sqlite::Transaction transaction) -> Edited<void> {
    const std::vector<ImageRef> files = all_files();
    NameIndexHold names = TRY(NameIndexHold::begin(db, files));
    ShootRevisions revisions;
    for (const Part& part : std::views::reverse(parts_)) {
      const auto inverted = invert_changeset(part.changeset);
      if (!inverted || !apply_changeset_in(db, *inverted, outdated_table_)) {
        return fail(EditErrorCode::revision_conflict);
      }
      revisions.insert(revisions.end(), part.revisions_before.begin(), part.revisions_before.end());
    }
    TRY(std::move(names).finish(db));
    TRY(restore_search_rows_in(db, files));
    return commit(db, std::move(transaction), revisions);
  });
}

Edited<void> Removal::redo(sqlite::Connection& db) {
  return as_step(db, [&](sqlite::Transaction transaction) -> Edited<void> {
    const std::vector<ImageRef> files = all_files();
    TRY(refuse_synced_files(db, files));
    TRY(delete_search_rows_in(db, files));
    NameIndexHold names = TRY(NameIndexHold::begin(db, files));
    ShootRevisions revisions;
    for (const Part& part : parts_) {
      if (!apply_changeset_in(db, part.changeset, outdated_table_)) {
        return fail(EditErrorCode::revision_conflict);
      }
      revisions.insert(revisions.end(), part.revisions_after.begin(), part.revisions_after.end());
    }
    TRY(std::move(names).finish(db));
    return commit(db, std::move(transaction), revisions);
  });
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
  return db.all<ShootRevision>(
      "SELECT id, membership_rev, decision_rev, photos_rev FROM shoots ORDER BY id");
}

Edited<Removal::Part> Removal::remove_in(sqlite::Connection& db, ImageIds selection,
                                         std::size_t max_bytes) {
  const std::vector<PhotoRows> photos = TRY(removable_photos(db, selection));
  Part part{.files = files_of(photos)};
  for (const PhotoRows& photo : photos) part.owner_ids.push_back(photo.owner_id);

  const ShootRevisions before = TRY(shoot_revisions(db));
  part.changeset =
      TRY(record_changeset(db, max_bytes, [&] { return delete_files_in(db, part.files); }));
  const ShootRevisions after = TRY(shoot_revisions(db));
  std::ranges::set_difference(before, after, std::back_inserter(part.revisions_before));
  std::ranges::set_difference(after, before, std::back_inserter(part.revisions_after));
  return part;
}

Edited<sqlite::Transaction> Removal::begin_if_unchanged(sqlite::Connection& db) const {
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  if (TRY(change_stamp(db)) != stamp_) return fail(EditErrorCode::revision_conflict);
  return transaction;
}

// A step that fails is rolled back, so the rows are again as the stamp has them; only our own
// count of changes went on, with the writes that were taken back.
Edited<void> Removal::as_step(sqlite::Connection& db,
                              const std::function<Edited<void>(sqlite::Transaction)>& step) {
  sqlite::Transaction transaction = TRY(begin_if_unchanged(db));
  Edited<void> taken = step(std::move(transaction));
  if (!taken) stamp_.own_changes = db.total_changes();
  return taken;
}

// The shoots get exactly the membership and decision revisions that they had, whatever the
// triggers made of them. Their photos' revision only rises, past any value it had: the shoot list
// keeps its sums by the three together, and a later change could bring the other two back to
// values that it holds sums for.
Edited<void> Removal::commit(sqlite::Connection& db, sqlite::Transaction transaction,
                             const ShootRevisions& revisions) {
  for (const ShootRevision& revision : revisions) {
    TRY(db.execute(R"(UPDATE shoots SET membership_rev = ?2, decision_rev = ?3,
                        photos_rev = max(photos_rev, ?4) + 1 WHERE id = ?1)",
                   revision.shoot_id, revision.membership, revision.decision, revision.photos));
  }
  // The version is read under the write lock, so that no other writer can slip in unnoticed. Our
  // own count comes last, because committing makes the search indexes write too.
  const ChangeStamp locked = TRY(change_stamp(db));
  TRY(transaction.commit());
  stamp_ = {db.total_changes(), locked.data_version};
  return {};
}

void Removal::add(Part part) {
  owner_ids_.insert(owner_ids_.end(), part.owner_ids.begin(), part.owner_ids.end());
  std::ranges::sort(owner_ids_);
  parts_.push_back(std::move(part));
}

std::size_t Removal::recorded_bytes() const {
  std::size_t bytes = 0;
  for (const Part& part : parts_) bytes += part.changeset.size();
  return bytes;
}

std::vector<ImageRef> Removal::all_files() const {
  std::vector<ImageRef> files;
  for (const Part& part : parts_) files.insert(files.end(), part.files.begin(), part.files.end());
  return files;
}

}  // namespace vorlen::catalog
