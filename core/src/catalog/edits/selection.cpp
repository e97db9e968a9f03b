/*
 * Widens a list of image ids to the files or logical photos that an edit has to reach. Lists are
 * gathered in a `std::set`, which gives the ascending order without repeats. Two kinds of link are
 * followed: `cull_partner` is strict about which link counts, while `with_linked_files` takes
 * whatever a file points to.
 */
#include "catalog/edits/selection.h"

#include <algorithm>
#include <set>

namespace vorlen::catalog {

Edited<void> check_selection(ImageIds ids) {
  // The empty case must be ruled out first, since `std::ranges::min` needs at least one element.
  if (ids.empty() || ids.size() > max_selection) return fail(EditErrorCode::limit_exceeded);
  if (std::ranges::min(ids) < 1) return fail(EditErrorCode::invalid_id);
  return {};
}

Edited<std::string> image_uid(sqlite::Connection& db, ImageId id) {
  auto uid = TRY(db.optional<std::string>("SELECT uid FROM images WHERE id = ?1", id));
  if (!uid) return fail(EditError::not_found("image"));
  return std::move(*uid);
}

SqlResult<std::optional<ImageId>> cull_partner(sqlite::Connection& db, ImageId id) {
  // Native files must link to each other. Otherwise several files may link to one, and the lowest
  // id wins: if imported 7 and 9 both link to 5, then 5 and 7 are partners and 9 has none.
  return db.optional<ImageId>(R"(
      SELECT p.id FROM images i JOIN images p ON p.id = i.pair_image_id
      WHERE i.id = ?1
        AND ((i.origin = 'native' AND p.origin = 'native' AND p.pair_image_id = i.id)
             OR (i.origin <> 'native' AND i.source_pair_uid IS NOT NULL
                 AND i.id = (SELECT MIN(r.id) FROM images r WHERE r.pair_image_id = p.id
                             AND r.source_pair_uid IS NOT NULL AND r.origin <> 'native')))
      UNION ALL
      SELECT id FROM images
      WHERE pair_image_id = ?1 AND origin <> 'native' AND source_pair_uid IS NOT NULL
      ORDER BY 1 LIMIT 1)",
                              id);
}

Edited<std::vector<ImageId>> cull_target_ids(sqlite::Connection& db, ImageIds ids) {
  std::set<ImageId> targets(ids.begin(), ids.end());
  for (const ImageId id : ids) {
    // Called only to fail on an unknown id, which `cull_partner` would answer with no partner.
    TRY(image_uid(db, id));
    if (const auto partner = TRY(cull_partner(db, id))) targets.insert(*partner);
  }
  return std::vector(targets.begin(), targets.end());
}

Edited<std::vector<ImageId>> cull_logical_ids(sqlite::Connection& db, ImageIds ids) {
  std::set<ImageId> owners;
  for (const ImageId id : ids) {
    const auto owner = TRY(owner_of(db, id));
    if (!owner) return fail(EditError::not_found("image"));
    owners.insert(*owner);
  }
  return std::vector(owners.begin(), owners.end());
}

SqlResult<bool> cull_targets_in_shoot(sqlite::Connection& db, std::string_view shoot_uid,
                                      ImageIds ids) {
  for (const ImageId id : ids) {
    const auto partner = TRY(cull_partner(db, id));
    // Without a partner ?3 is NULL, which matches no row.
    const bool is_member = TRY(db.one<bool>(R"(
        SELECT EXISTS (SELECT 1 FROM shoots s CROSS JOIN shoot_images m ON m.shoot_id = s.id
                       WHERE s.uid = ?1 AND m.image_id IN (?2, ?3)))",
                                            shoot_uid, id, partner));
    if (!is_member) return false;
  }
  return true;
}

Edited<std::vector<ImageId>> with_linked_files(sqlite::Connection& db, ImageIds ids) {
  std::set<ImageId> files(ids.begin(), ids.end());
  for (const ImageId id : ids) {
    // An unlinked file answers its own id, so no answer means no such file. Links are followed one
    // way: if 5 links to 4 unreturned, {5} gives 4 and 5, but {4} only 4.
    const auto linked = TRY(
        db.optional<ImageId>("SELECT COALESCE(pair_image_id, id) FROM images WHERE id = ?1", id));
    if (!linked) return fail(EditError::not_found("image"));
    files.insert(*linked);
  }
  return std::vector(files.begin(), files.end());
}

Edited<std::vector<ImageRef>> checked_members(sqlite::Connection& db, ImageIds ids) {
  TRY(check_selection(ids));
  const std::vector<ImageId> files = TRY(with_linked_files(db, ids));
  std::vector<ImageRef> members;
  for (const ImageId id : files) members.push_back({id, TRY(image_uid(db, id))});
  return members;
}

}  // namespace vorlen::catalog
