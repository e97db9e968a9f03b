/*
 * Decides which row of `images` stands for a photo and which file is its partner, once as SQL
 * fragments and once in memory. `logical_sql` puts the fragments into a query, while
 * `logical_partners` applies the ownership and partner rules to rows already read. Both tell two
 * kinds of link apart: native files pair when each links to the other, and a converted file with a
 * source pair attaches to its target one way. A change to either form must be made in the other,
 * or lists and single lookups disagree.
 */
#include "catalog/store/logical_photo.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

namespace vorlen::catalog {
namespace {

// `p` is the mutual partner of a native file, or else the lowest converted file with a source pair
// that links to `i`. A native file whose link is not returned can thus still have a converted
// partner.
constexpr std::string_view owner_join = R"(FROM images i
  LEFT JOIN images direct ON direct.id = i.pair_image_id
  LEFT JOIN images p ON p.id = CASE
    WHEN i.origin = 'native' AND direct.pair_image_id = i.id THEN i.pair_image_id
    ELSE (SELECT MIN(r.id) FROM images r WHERE r.pair_image_id = i.id
          AND r.source_pair_uid IS NOT NULL AND r.origin <> 'native') END)";

// Of native files 4 and 9 that link to each other, 4 is the owner. If converted files 7 and 8,
// both with a source pair, link to 2, then 7 is the partner of 2, while 8 stands for a photo of
// its own.
constexpr std::string_view is_owner = R"(
  ((i.origin = 'native'
    AND (direct.id IS NULL OR direct.pair_image_id IS NOT i.id OR i.id < direct.id))
   OR (i.origin <> 'native'
       AND (i.source_pair_uid IS NULL OR direct.id IS NULL
            OR i.id <> (SELECT MIN(r.id) FROM images r WHERE r.pair_image_id = direct.id
                        AND r.source_pair_uid IS NOT NULL AND r.origin <> 'native')))))";

// For a native owner, being present scores 2 and being RAW scores 1, so a present JPEG (2) beats a
// missing RAW (1). The partner must score strictly more, so a tie shows the owner. A converted
// owner gives way only when it is missing and its partner is present.
constexpr std::string_view display_id = R"(CASE WHEN p.id IS NOT NULL AND
  ((i.origin = 'native' AND ((p.missing_since IS NULL) * 2 + (p.file_type = 'raw'))
                          > ((i.missing_since IS NULL) * 2 + (i.file_type = 'raw')))
   OR (i.origin <> 'native' AND i.missing_since IS NOT NULL AND p.missing_since IS NULL))
  THEN p.id ELSE i.id END)";

// A link to a row that does not exist raises the warning only for a file with a source pair.
constexpr std::string_view pairing_warning = R"(COALESCE(
  (i.origin = 'native' AND direct.id IS NOT NULL AND direct.pair_image_id IS NOT i.id)
  OR (i.source_pair_uid IS NOT NULL
      AND (direct.id IS NULL
           OR i.id <> (SELECT MIN(r.id) FROM images r WHERE r.pair_image_id = direct.id
                       AND r.source_pair_uid IS NOT NULL AND r.origin <> 'native'))), 0))";

// Here `p` is the link target, not the partner as in `owner_join`. `MIN` with two arguments picks
// the smaller value; with one it is the aggregate.
constexpr std::string_view owner_of_image = R"(SELECT CASE
  WHEN i.origin = 'native' AND p.pair_image_id = i.id THEN MIN(i.id, p.id)
  WHEN i.origin <> 'native' AND i.source_pair_uid IS NOT NULL AND p.id IS NOT NULL
    AND i.id = (SELECT MIN(r.id) FROM images r WHERE r.pair_image_id = p.id
                AND r.source_pair_uid IS NOT NULL AND r.origin <> 'native') THEN p.id
  ELSE i.id END FROM images i LEFT JOIN images p ON p.id = i.pair_image_id WHERE i.id = )";

// A partner always links to its owner, so the members and their link targets include every owner.
constexpr std::string_view in_shoot = R"(
  (i.id IN (SELECT image_id FROM shoot_images WHERE shoot_id = ?1
            UNION ALL
            SELECT f.pair_image_id FROM shoot_images sm CROSS JOIN images f ON f.id = sm.image_id
            WHERE sm.shoot_id = ?1 AND f.pair_image_id IS NOT NULL)
   AND (EXISTS (SELECT 1 FROM shoot_images sm WHERE sm.shoot_id = ?1 AND sm.image_id = i.id)
        OR EXISTS (SELECT 1 FROM shoot_images sm WHERE sm.shoot_id = ?1 AND sm.image_id = p.id))))";

// The rows that a converted file with a source pair links to, each with the lowest such file's id:
// `MIN(r.id) ... WHERE r.pair_image_id = ? AND r.source_pair_uid IS NOT NULL AND r.origin <> ...`.
std::unordered_map<ImageId, ImageId> first_converted_links(std::span<const ImageLink> links) {
  std::unordered_map<ImageId, ImageId> first;
  for (const ImageLink& link : links) {
    if (link.native || !link.sourced || !link.pair) continue;
    // Keyed by the target, not by the linking file. Taking the minimum makes the result
    // independent of the order of `links`.
    const auto [at, added] = first.try_emplace(*link.pair, link.id);
    if (!added) at->second = std::min(at->second, link.id);
  }
  return first;
}

}  // namespace

// The text is a format string, so a literal brace in `sql` must be doubled.
std::string logical_sql(std::string_view sql) {
  return fmt::format(fmt::runtime(sql), fmt::arg("owner_join", owner_join),
                     fmt::arg("is_owner", is_owner), fmt::arg("display_id", display_id),
                     fmt::arg("pairing_warning", pairing_warning),
                     fmt::arg("owner_of", owner_of_image), fmt::arg("in_shoot", in_shoot));
}

std::vector<std::optional<ImageId>> logical_partners(std::span<const ImageLink> links) {
  const auto first_converted = first_converted_links(links);
  const auto converted_to = [&](ImageId id) -> std::optional<ImageId> {
    const auto found = first_converted.find(id);
    return found == first_converted.end() ? std::nullopt : std::optional(found->second);
  };
  const auto row = [&](std::optional<ImageId> id) -> const ImageLink* {
    if (!id || links.empty()) return nullptr;
    // Ids mostly follow one another without a gap, so a row is mostly where its id says.
    const auto at = static_cast<std::size_t>(*id) - static_cast<std::size_t>(links.front().id);
    // With ids 1, 2, 5, id 2 is found at index 1 directly, but 5 would be at index 4 of 3 rows and
    // goes to the binary search, which is why `links` must be sorted.
    if (*id >= links.front().id && at < links.size() && links[at].id == *id) return &links[at];
    const auto found = std::ranges::lower_bound(links, *id, {}, &ImageLink::id);
    return found != links.end() && found->id == *id ? &*found : nullptr;
  };

  std::vector<std::optional<ImageId>> partners;
  partners.reserve(links.size());
  for (const ImageLink& file : links) {
    const ImageLink* direct = row(file.pair);
    // An empty `pair` equals no id, so a target without a link never counts as linking back.
    const bool linked_back = direct != nullptr && direct->pair == file.id;
    bool owner = false;
    if (file.native) {
      owner = !linked_back || file.id < direct->id;
    } else {
      // A converted file whose target has no first converted link compares with NULL in SQL,
      // which leaves the row out.
      const auto first = direct != nullptr ? converted_to(direct->id) : std::nullopt;
      owner = !file.sourced || direct == nullptr || (first && file.id != *first);
    }
    if (!owner) {
      partners.emplace_back();
      continue;
    }
    // A mutual native link wins over converted files. With native 2 and converted, sourced 7 and 8
    // linking to it, the answers are 7 for row 2, nothing for 7, and 8 for 8.
    const std::optional<ImageId> partner =
        file.native && linked_back ? std::optional(direct->id) : converted_to(file.id);
    partners.emplace_back(partner.value_or(file.id));
  }
  return partners;
}

SqlResult<std::optional<ImageId>> owner_of(sqlite::Connection& db, ImageId id) {
  static const std::string sql = logical_sql("{owner_of} ?1");
  return db.optional<ImageId>(sql, id);
}

// No ids give "[]", which `json_each` reads as no rows.
std::string id_list(ImageIds ids) {
  return fmt::format("[{}]", fmt::join(ids, ","));
}

}  // namespace vorlen::catalog
