/*
 * Turns photos by a quarter, keeping linked files alike. Each file is first turned from its own
 * angle, then one leading file per logical photo is read back and its angle is set on the file it
 * links to as well. One sync record goes out per logical photo, not per file.
 */
#include "catalog/edits/rotation.h"

#include <map>

#include "catalog/sync/emit.h"
#include "catalog/sync/records.h"

namespace vorlen::catalog {
namespace {

// For each logical photo, the file whose rotation the other takes: the first one selected.
Edited<std::map<std::string, ImageId>> leading_files(sqlite::Connection& db, ImageIds selected,
                                                     const std::vector<ImageRef>& members) {
  std::map<std::string, ImageId> by_record;
  for (const ImageId id : selected) {
    const std::string uid = TRY(image_uid(db, id));
    // The first id to claim a record keeps it, so the order of the selection decides.
    by_record.try_emplace(TRY(sync::canonical_record(db, uid)), id);
  }
  for (const ImageRef& member : members) {
    by_record.try_emplace(TRY(sync::canonical_record(db, member.uid)), member.id);
  }
  return by_record;
}

}  // namespace

Edited<void> rotate_in(sqlite::Connection& db, ImageIds ids, Turn turn) {
  const std::vector<ImageRef> members = TRY(checked_members(db, ids));
  for (const ImageRef& member : members) {
    TRY(db.execute("UPDATE images SET rotation = (rotation + ?2) % 360 WHERE id = ?1", member.id,
                   turn == Turn::clockwise ? 90 : 270));
  }
  // With files at 0 and 90, the first one selected, a clockwise turn gives 90 and 180, and then
  // both become 90.
  const auto leaders = TRY(leading_files(db, ids, members));
  for (const auto& [record, id] : leaders) {
    const int degrees = TRY(db.one<int>("SELECT rotation FROM images WHERE id = ?1", id));
    TRY(set_rotation_in(db, id, degrees));
    TRY(sync::emit_after_edit(db, record, "rotation", sync::kinds::set, std::to_string(degrees)));
  }
  return {};
}

Edited<bool> set_rotation_in(sqlite::Connection& db, ImageId id, int degrees) {
  if (degrees < 0 || degrees > 270 || degrees % 90 != 0) return fail(EditErrorCode::invalid_id);
  const std::vector<ImageRef> members = TRY(checked_members(db, {&id, 1}));
  std::int64_t changed = 0;
  for (const ImageRef& member : members) {
    // Files already at the angle are left out of the count.
    changed += TRY(db.execute("UPDATE images SET rotation = ?2 WHERE id = ?1 AND rotation <> ?2",
                              member.id, degrees));
  }
  return changed != 0;
}

}  // namespace vorlen::catalog
