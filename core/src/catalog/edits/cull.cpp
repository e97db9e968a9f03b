/*
 * Stores a cull decision for a photo and its pair partner, then reports it to the change log and
 * to sync. Both public setters end in decide, which calls apply_cull once per file and emits a
 * single sync edit under the uid of the photo asked for. Errors return at once and nothing here
 * rolls back, so earlier writes depend on the caller's transaction.
 */
#include "catalog/edits/cull.h"

#include "catalog/edits/legacy_log.h"
#include "catalog/sync/emit.h"

namespace vorlen::catalog {
namespace {

Edited<bool> apply_cull(sqlite::Connection& db, LibraryMode mode, ImageId id, StoredCull cull) {
  // The user's own decision replaces one that pairing copied, even if the two agree.
  const bool was_copied =
      TRY(db.execute("DELETE FROM pair_cull_undo WHERE image_id = ?1", id)) != 0;
  const auto [photo, before] = TRY(db.one<std::pair<ImageRef, StoredCull>>(
      "SELECT id, uid, cull FROM images WHERE id = ?1", id));
  // An equal value leaves cull_changed_at alone, but dropping the pairing's mark still counts as a
  // change, so decide emits it.
  if (before == cull) return was_copied;

  TRY(db.execute(R"(
      UPDATE images SET cull = ?2, cull_changed_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
      WHERE id = ?1)",
                 id, cull));
  TRY(LegacyLog(db, mode).cull(photo, source_value(before), source_value(cull)));
  return true;
}

Edited<bool> decide(sqlite::Connection& db, LibraryMode mode, const ImageRef& photo,
                    StoredCull cull) {
  bool changed = TRY(apply_cull(db, mode, photo.id, cull));
  if (const auto partner = TRY(cull_partner(db, photo.id))) {
    changed |= TRY(apply_cull(db, mode, *partner, cull));
  }
  if (changed) {
    TRY(sync::emit_after_edit(db, photo.uid, "cull", sync::kinds::set, source_value(cull)));
  }
  return changed;
}

}  // namespace

// An undecided photo has no word, which keeps it distinct from an unflagged one.
std::optional<std::string> source_value(StoredCull cull) {
  return cull ? std::optional<std::string>(name_of(*cull)) : std::nullopt;
}

Edited<bool> set_cull_in(sqlite::Connection& db, LibraryMode mode, const std::string& uid,
                         StoredCull cull) {
  return decide(db, mode, {TRY(image_row_id(db, uid)), uid}, cull);
}

Edited<bool> set_cull_many_in(sqlite::Connection& db, LibraryMode mode, ImageIds ids,
                              CullState cull) {
  bool changed = false;
  for (const ImageId id : ids) {
    const ImageRef photo{id, TRY(image_uid(db, id))};
    // If both files of a pair are selected, the first writes both and the second finds nothing to
    // change, so one sync edit goes out.
    changed |= TRY(decide(db, mode, photo, cull));
  }
  return changed;
}

}  // namespace vorlen::catalog
