/*
 * Reads logical photos as grid items, either page by page under a filter or for a given list of
 * ids. Both queries share one list of columns and pass through `logical_sql`; `keyset_page` adds
 * the order, the starting point and the limit of a page.
 */
#include "catalog/browse/photos.h"

#include <unordered_set>

namespace vorlen::catalog {
namespace {

// The columns of `GridItem`. `o` is the file that is not shown.
constexpr std::string_view item_columns = R"(
    SELECT i.id, i.capture_ts, s.overall, {pairing_warning},
           d.id, d.uid, d.filename, d.file_type, i.cull_effective, d.missing_since IS NOT NULL,
           d.missing_since IS NOT NULL AND d.missing_reason IS 'link', d.preview_revision,
           d.original_changed_at IS NOT NULL, d.partly_read != 0,
           m.width, m.height, m.file_size, d.rotation,
           o.id, o.uid, o.filename, o.file_type, o.cull_effective, o.missing_since IS NOT NULL,
           o.missing_since IS NOT NULL AND o.missing_reason IS 'link', o.preview_revision,
           o.original_changed_at IS NOT NULL, o.partly_read != 0
    {owner_join}
    CROSS JOIN images d ON d.id = {display_id}
    LEFT JOIN images o ON o.id = CASE WHEN d.id = i.id THEN p.id ELSE i.id END
    LEFT JOIN image_meta m ON m.image_id = d.id
    LEFT JOIN image_scores s ON s.image_id = i.id)";

// ?1 is the row id of the shoot, ?2 to ?4 belong to `keyset_page`, ?5 is the root, ?6 the verdict
// and ?7 whether missing photos are let through. This numbering must match the arguments in
// `grid_page`.
std::string page_select(const GridFilter& filter) {
  // Within a shoot its members lead, and no index over the whole library may be tempting.
  const std::string_view scope = filter.shoot_uid
                                     ? "{in_shoot} AND (?6 IS NULL OR i.cull_effective = ?6)"
                                 : filter.cull ? "i.cull_effective = ?6"
                                               : "1";
  return logical_sql(std::string(item_columns) + " WHERE " + std::string(scope) + R"(
      AND {is_owner} AND (?5 IS NULL OR ?5 IN (i.root_id, p.root_id))
      AND (?7 OR d.missing_since IS NULL))");
}

}  // namespace

SqlResult<std::vector<GridItem>> grid_page(sqlite::Connection& db, const GridFilter& filter,
                                           const std::optional<ImageKey>& after,
                                           std::uint32_t limit) {
  // Without a shoot in the filter the uid is null, which equals no row; the id stays empty and the
  // query does not use it.
  const auto shoot_id =
      TRY(db.optional<std::int64_t>("SELECT id FROM shoots WHERE uid = ?1", filter.shoot_uid));
  // A shoot's photos are found through its members, so its page is sorted instead of walked along
  // an index.
  return keyset_page<GridItem>(db, page_select(filter), !filter.shoot_uid, after, limit, shoot_id,
                               filter.root_id, filter.cull, filter.include_missing);
}

SqlResult<std::vector<GridItem>> grid_photos(sqlite::Connection& db, ImageIds ids) {
  static const std::string sql = logical_sql(std::string(item_columns) + " WHERE i.id = ?1");
  std::vector<GridItem> items;
  items.reserve(ids.size());
  std::unordered_set<ImageId> seen;
  for (const ImageId id : ids) {
    // The first place of a repeated id counts: 7, 3, 7 gives 7, 3.
    if (!seen.insert(id).second) continue;
    if (auto item = TRY(db.optional<GridItem>(sql, id))) items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace vorlen::catalog
