/*
 * Reads shoots from the catalog and sums up their photos: counts, dates, root and cover.
 * `tally_shoot` reads a shoot in full. A tally that is kept can then follow the catalog with less
 * reading, through `follow_membership` when files join or leave and `move_tally` when verdicts
 * change. Both rely on what `tally_of` sets up: `ids` and `members` in rising order for binary
 * searches, with `culls` and `photos` parallel to `ids`. The remaining queries find, count or
 * locate shoots and photos.
 */
#include "catalog/browse/shoot_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "base/log.h"
#include "catalog/edits/transaction.h"
#include "catalog/store/cull_state.h"
#include "catalog/store/image_source.h"

namespace vorlen::catalog {
namespace {

constexpr std::uint32_t max_page = 500;
constexpr std::string_view select_shoots =
    "SELECT activity, id, uid, name, cover_image_id, cull_passes, cull_skipped, description, "
    "genre, color, membership_rev, decision_rev, photos_rev FROM shoots ";
constexpr int block_bits = 10;  // As the catalog's image_blocks has them.

SqlResult<std::vector<ShootPhoto>> photos_of(sqlite::Connection& db, std::int64_t shoot_id) {
  // The file that is shown is missing only when both are.
  static const std::string sql = logical_sql(R"(
      SELECT i.id, p.id, i.capture_ts, i.root_id, i.cull_effective,
             i.missing_since IS NOT NULL AND (p.id IS NULL OR p.missing_since IS NOT NULL)
      {owner_join} WHERE {in_shoot} AND {is_owner})");
  return db.all<ShootPhoto>(sql, shoot_id);
}

// The photos of the shoot that hold any of `files`.
SqlResult<std::vector<ShootPhoto>> photos_among(sqlite::Connection& db, std::int64_t shoot_id,
                                                ImageIds files) {
  // The owner of a photo may be the file that a listed one links to, so the targets of links are
  // candidates too. UNION drops duplicates, and `{is_owner}` leaves one row for a pair.
  static const std::string sql = logical_sql(R"(
      WITH listed(id) AS (SELECT value FROM json_each(?2))
      SELECT i.id, p.id, i.capture_ts, i.root_id, i.cull_effective,
             i.missing_since IS NOT NULL AND (p.id IS NULL OR p.missing_since IS NOT NULL)
      {owner_join}
      WHERE i.id IN (SELECT id FROM listed
                     UNION SELECT pair_image_id FROM images WHERE id IN listed)
        AND {in_shoot} AND {is_owner})");
  return db.all<ShootPhoto>(sql, shoot_id, id_list(files));
}

// A stored cover may be either file of its photo, so the other is looked for from the owner.
SqlResult<std::optional<ImageId>> partner_of(sqlite::Connection& db, ImageId id) {
  static const std::string sql = logical_sql(R"(
      SELECT CASE WHEN i.id = ?1 THEN p.id ELSE i.id END
      {owner_join} WHERE i.id = ({owner_of} ?1) AND {is_owner})");
  const auto found = TRY(db.optional<std::optional<ImageId>>(sql, id));
  // The outer optional is empty when no row was found, the inner one when the photo has no second
  // file. Both mean that there is no partner.
  return found.value_or(std::nullopt);
}

// Compares whole components from the front and stops at the first that differs: a/b/c and a/b/d
// share a/b, while a/b and a/bc share only a. The result is empty when nothing is shared.
Path shared_folder(const Path& a, const Path& b) {
  Path shared;
  for (auto x = a.begin(), y = b.begin(); x != a.end() && y != b.end() && *x == *y; ++x, ++y) {
    shared /= *x;
  }
  return shared;
}

// A cover that is not stored is the earliest pick, or else the earliest photo.
std::pair<bool, std::tuple<bool, std::optional<std::int64_t>, ImageId>> cover_rank(
    CullState cull, std::optional<std::int64_t> capture_ts, ImageId id) {
  // The lowest rank wins. False sorts before true, so any pick comes before any photo that is
  // none, and time decides among equals.
  return {cull != CullState::pick,
          ShootPhoto{.id = id, .capture_ts = capture_ts, .cull = cull}.time_rank()};
}

SqlResult<void> read_cover_details(sqlite::Connection& db, ShootSummary& shoot) {
  // Both are reset first, so that a shoot that lost its cover keeps nothing of the old one.
  shoot.cover_rotation = 0;
  shoot.cover_pair_id = std::nullopt;
  if (!shoot.cover_image_id) return {};
  shoot.cover_rotation =
      TRY(db.one<int>("SELECT rotation FROM images WHERE id = ?1", shoot.cover_image_id));
  shoot.cover_pair_id = TRY(partner_of(db, *shoot.cover_image_id));
  return {};
}

// The earliest pick of the shoot, or else its earliest photo, read from its photos.
SqlResult<std::optional<DecidedPhoto>> earliest_cover(sqlite::Connection& db,
                                                      std::int64_t shoot_id) {
  // This is the order of `cover_rank` in SQL: picks first, dated before undated, then time, then
  // id. The two must agree, or `move_tally` would choose another cover than a query does.
  static const std::string sql = logical_sql(R"(
      SELECT i.id, i.cull_effective, i.capture_ts {owner_join} WHERE {in_shoot} AND {is_owner}
      ORDER BY i.cull_effective <> 1, i.capture_ts IS NULL, i.capture_ts, i.id LIMIT 1)");
  return db.optional<DecidedPhoto>(sql, shoot_id);
}

}  // namespace

namespace {

// The order by id is needed by the binary searches and the set difference in `follow_membership`.
SqlResult<std::vector<ImageId>> members_of(sqlite::Connection& db, std::int64_t shoot_id) {
  return db.all<ImageId>("SELECT image_id FROM shoot_images WHERE shoot_id = ?1 ORDER BY image_id",
                         shoot_id);
}

// The tally of the shoot of `record` that holds `photos` through the files `members`.
SqlResult<ShootTally> tally_of(sqlite::Connection& db, const ShootRecord& record,
                               std::vector<ShootPhoto> photos, std::vector<ImageId> members) {
  using namespace std::ranges;
  ShootTally tally{.summary = {record}};
  ShootSummary& shoot = tally.summary;
  // An empty shoot keeps the defaults of its summary; `min` and `photos[0]` below need at least
  // one photo.
  if (!photos.empty()) {
    shoot.photo_count = std::ssize(photos);
    shoot.pick_count = count_if(photos, &ShootPhoto::is_pick);
    shoot.earliest_capture = min(photos, {}, &ShootPhoto::time_rank).capture_ts;
    tally.unflagged = count(photos, CullState::unflagged, &ShootPhoto::cull);
    // One photo with a verdict is enough for the shoot to count as decided.
    shoot.decided = tally.unflagged < shoot.photo_count;
    shoot.all_missing = all_of(photos, &ShootPhoto::missing);
    // The root is set only when all photos share the first one's.
    if (count(photos, photos[0].root_id, &ShootPhoto::root_id) == shoot.photo_count) {
      shoot.root_id = photos[0].root_id;
    }
    // A stored cover wins. `cover_chosen` marks one that was picked here, which `move_tally` may
    // replace later.
    if (!shoot.cover_image_id) {
      const ShootPhoto& cover = min(photos, {}, &ShootPhoto::cover_rank);
      shoot.cover_image_id = cover.id;
      tally.cover_capture = cover.capture_ts;
      tally.cover_chosen = true;
    }
  }
  // `ids` and `culls` are filled from the sorted photos, so one index serves all three lists.
  sort(photos, {}, &ShootPhoto::id);
  for (const ShootPhoto& photo : photos) {
    tally.ids.push_back(photo.id);
    tally.culls.push_back(photo.cull);
  }
  tally.photos = std::move(photos);
  tally.members = std::move(members);
  // This waits until the cover is settled, since rotation and partner belong to it.
  TRY(read_cover_details(db, shoot));
  return tally;
}

}  // namespace

SqlResult<ShootTally> tally_shoot(sqlite::Connection& db, const ShootRecord& record) {
  std::vector<ShootPhoto> photos = TRY(photos_of(db, record.key.id));
  return tally_of(db, record, std::move(photos), TRY(members_of(db, record.key.id)));
}

// Photos that stay are carried over with the verdict, date and root that the tally holds; only
// photos of files that joined are read from the catalog. The summary is then counted anew from
// `record`.
SqlResult<void> follow_membership(sqlite::Connection& db, ShootTally& tally,
                                  const ShootRecord& record) {
  using std::ranges::binary_search;
  std::vector<ImageId> members = TRY(members_of(db, record.key.id));
  // A photo stays while either of its files is in the shoot.
  std::vector<ShootPhoto> photos;
  for (const ShootPhoto& photo : tally.photos) {
    if (binary_search(members, photo.id) ||
        (photo.partner && binary_search(members, *photo.partner)))
      photos.push_back(photo);
  }
  // A file may be one photo's partner and own another, so each file that joined is looked at.
  std::vector<ImageId> joined;
  // Both lists are in rising order, as the difference requires. Members 3, 5, 8 against 3, 8
  // before leave 5 as joined.
  std::ranges::set_difference(members, tally.members, std::back_inserter(joined));
  if (!joined.empty()) {
    for (const ShootPhoto& photo : TRY(photos_among(db, record.key.id, joined))) {
      // A file that joined may link to a photo that the shoot held already.
      if (!binary_search(tally.ids, photo.id)) photos.push_back(photo);
    }
  }
  tally = TRY(tally_of(db, record, std::move(photos), std::move(members)));
  return {};
}

SqlResult<ShootSummary> summarize_shoot(sqlite::Connection& db, const ShootRecord& record) {
  return TRY(tally_shoot(db, record)).summary;
}

SqlResult<std::vector<DecidedPhoto>> decided_photos(sqlite::Connection& db, const ShootTally& tally,
                                                    ImageIds ids) {
  std::vector<ImageId> held;
  // `tally.ids` holds the id that stands for each photo, so the id of a pair's other file is
  // passed over here, as are photos of other shoots.
  for (const ImageId id : ids) {
    if (std::ranges::binary_search(tally.ids, id)) held.push_back(id);
  }
  if (held.empty()) return std::vector<DecidedPhoto>();
  return db.all<DecidedPhoto>(R"(
      SELECT id, cull_effective, capture_ts FROM images
      WHERE id IN (SELECT value FROM json_each(?1)) ORDER BY id)",
                              id_list(held));
}

// Applies new verdicts to a kept tally by difference instead of counting again. The catalog must
// hold these verdicts already, because a lost cover is looked up there.
SqlResult<void> move_tally(sqlite::Connection& db, ShootTally& tally,
                           std::span<const DecidedPhoto> decided) {
  ShootSummary& shoot = tally.summary;
  const std::optional<ImageId> cover_before = shoot.cover_image_id;
  const bool cover_is_chosen = tally.cover_chosen;
  bool cover_touched = false;
  bool cover_lost_pick = false;
  for (const DecidedPhoto& photo : decided) {
    const auto at = std::ranges::lower_bound(tally.ids, photo.id) - tally.ids.begin();
    // `lower_bound` gives the place where the id would be, so the id itself is compared: photos
    // outside this shoot are skipped.
    if (at == std::ssize(tally.ids) || tally.ids[at] != photo.id) continue;
    CullState& held = tally.culls[at];
    // Each comparison counts as 0 or 1. Unflagged to pick adds 1 - 0 = 1, pick to reject adds 0 -
    // 1 = -1, and an unchanged verdict adds 0.
    shoot.pick_count += (photo.cull == CullState::pick) - (held == CullState::pick);
    tally.unflagged += (photo.cull == CullState::unflagged) - (held == CullState::unflagged);
    // The old verdict is compared before it is overwritten below; afterwards nothing would tell
    // that the cover was a pick.
    if (photo.id == cover_before) {
      cover_touched = true;
      cover_lost_pick = held == CullState::pick && photo.cull != CullState::pick;
    }
    held = photo.cull;
    tally.photos[at].cull = photo.cull;
  }
  shoot.decided = tally.unflagged < shoot.photo_count;
  if (cover_is_chosen && cover_lost_pick) {
    // Only the whole shoot tells which photo is the earliest now.
    const auto earliest = TRY(earliest_cover(db, shoot.key.id));
    shoot.cover_image_id = earliest ? std::optional(earliest->id) : std::nullopt;
    tally.cover_capture = earliest ? earliest->capture_ts : std::nullopt;
  } else if (cover_is_chosen) {
    // A photo that became a pick takes the place of a later pick, or of a cover that is none.
    const auto held_cull = [&](ImageId id) {
      return tally.culls[std::ranges::lower_bound(tally.ids, id) - tally.ids.begin()];
    };
    for (const DecidedPhoto& photo : decided) {
      // Only a pick can move ahead of a cover that has not lost its own pick, so other verdicts
      // need no comparison.
      if (photo.cull != CullState::pick || !std::ranges::binary_search(tally.ids, photo.id)) {
        continue;
      }
      const ImageId cover = *shoot.cover_image_id;
      // With a pick from time 20 as cover, a new pick from time 10 ranks lower and takes over; one
      // from time 30 does not. Going through the whole list leaves the earliest.
      if (cover_rank(photo.cull, photo.capture_ts, photo.id) <
          cover_rank(held_cull(cover), tally.cover_capture, cover)) {
        shoot.cover_image_id = photo.id;
        tally.cover_capture = photo.capture_ts;
      }
    }
  }
  // Rotation and partner are read again when the cover changed, and also when its own verdict did.
  if (cover_touched || shoot.cover_image_id != cover_before) TRY(read_cover_details(db, shoot));
  return {};
}

SqlResult<std::vector<ShootRecord>> list_shoot_records(sqlite::Connection& db,
                                                       std::optional<ShootKey> after,
                                                       std::uint32_t limit) {
  constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
  // Without a key the page starts from the highest possible one, so the same condition serves the
  // first page.
  const ShootKey key = after.value_or(ShootKey{top, top});
  // The pair is compared by activity first and then by id, so shoots with equal activity are
  // neither repeated nor skipped between pages. A limit of 0 reads one shoot, and one above
  // `max_page` reads 500.
  return db.all<ShootRecord>(
      std::string(select_shoots) +
          "WHERE (activity, id) < (?1, ?2) ORDER BY activity DESC, id DESC LIMIT ?3",
      key.activity, key.id, std::clamp(limit, 1U, max_page));
}

SqlResult<std::vector<ShootSummary>> list_shoots(sqlite::Connection& db,
                                                 std::optional<ShootKey> after,
                                                 std::uint32_t limit) {
  std::vector<ShootSummary> page;
  for (const ShootRecord& record : TRY(list_shoot_records(db, after, limit))) {
    page.push_back(TRY(summarize_shoot(db, record)));
  }
  return page;
}

// The files of the photos listed in ?1: each of a pair links to the other or is linked to by it.
constexpr std::string_view files_of_listed = R"(
      WITH listed(id) AS (SELECT value FROM json_each(?1)),
      files(id) AS (SELECT id FROM listed
                    UNION SELECT pair_image_id FROM images WHERE id IN listed
                    UNION SELECT id FROM images WHERE pair_image_id IN listed))";

// Looks for one photo that speaks against it, so a shoot without photos gives true.
SqlResult<bool> all_set_aside(sqlite::Connection& db, std::int64_t shoot_id) {
  // As with missing, a photo is set aside only when both of its files are.
  static const std::string sql = logical_sql(R"(
      SELECT NOT EXISTS (SELECT 1 {owner_join} WHERE {in_shoot} AND {is_owner}
                           AND NOT (i.set_aside AND (p.id IS NULL OR p.set_aside))))");
  return db.one<bool>(sql, shoot_id);
}

SqlResult<std::vector<std::int64_t>> shoots_of_photos(sqlite::Connection& db, ImageIds ids) {
  // A shoot holds a photo through either of its files.
  static const std::string sql = fmt::format(
      "{} SELECT DISTINCT shoot_id FROM shoot_images WHERE image_id IN files", files_of_listed);
  return db.all<std::int64_t>(sql, id_list(ids));
}

// Finds stored covers alone: a cover that a tally chose by itself is not in this column.
SqlResult<std::vector<std::int64_t>> shoots_covered_by(sqlite::Connection& db, ImageIds ids) {
  static const std::string sql =
      fmt::format("{} SELECT id FROM shoots WHERE cover_image_id IN files", files_of_listed);
  return db.all<std::int64_t>(sql, id_list(ids));
}

SqlResult<std::vector<ShootSummary>> shoot_cull_facts(sqlite::Connection& db,
                                                      const std::vector<std::string>& uids) {
  const std::string sql = std::string(select_shoots) + "WHERE uid = ?1";
  std::vector<ShootSummary> shoots;
  // A uid without a shoot is left out, so the result may be shorter than `uids` and cannot be
  // matched to it by position.
  for (const std::string& uid : uids) {
    if (const auto record = TRY(db.optional<ShootRecord>(sql, uid))) {
      shoots.push_back(TRY(summarize_shoot(db, *record)));
    }
  }
  return shoots;
}

// The rows come by rising id, not in the order of `ids`, and an id without a shoot has none; hence
// the id beside the revisions.
SqlResult<std::vector<std::pair<std::int64_t, ShootRevisions>>> shoot_revisions(
    sqlite::Connection& db, std::span<const std::int64_t> ids) {
  return db.all<std::pair<std::int64_t, ShootRevisions>>(R"(
      SELECT id, membership_rev, decision_rev, photos_rev FROM shoots
      WHERE id IN (SELECT value FROM json_each(?1)) ORDER BY id)",
                                                         id_list(ids));
}

SqlResult<std::int64_t> count_shoots(sqlite::Connection& db) {
  return db.one<std::int64_t>("SELECT COUNT(*) FROM shoots");
}

// Counts all files and takes away those that are the second of a pair: ten files with three pairs
// among them make 10 - 3 = 7 photos.
SqlResult<std::int64_t> count_library_photos(sqlite::Connection& db) {
  // Only a file with a link can be another's partner, so the rest need not be looked at.
  static const std::string sql = logical_sql(R"(
      SELECT (SELECT COUNT(*) FROM images)
           - (SELECT COUNT(*) {owner_join} WHERE i.pair_image_id > 0 AND NOT {is_owner}))");
  return db.one<std::int64_t>(sql);
}

SqlResult<std::vector<PhotoBlock>> photo_blocks(sqlite::Connection& db) {
  return db.all<PhotoBlock>("SELECT block, rev FROM image_blocks ORDER BY block");
}

SqlResult<std::int64_t> count_block_photos(sqlite::Connection& db, std::int64_t block) {
  // As the library's count, over the block's ids alone.
  static const std::string sql = logical_sql(R"(
      SELECT (SELECT COUNT(*) FROM images WHERE id BETWEEN ?1 AND ?2)
           - (SELECT COUNT(*) {owner_join}
              WHERE i.id BETWEEN ?1 AND ?2 AND i.pair_image_id > 0 AND NOT {is_owner}))");
  // A block spans 1024 ids. Block 2 starts at 2 << 10 = 2048 and ends at 2048 + 1024 - 1 = 3071,
  // both included by BETWEEN.
  const std::int64_t first = block << block_bits;
  return db.one<std::int64_t>(sql, first, first + (std::int64_t{1} << block_bits) - 1);
}

SqlResult<std::vector<RootInfo>> root_infos(sqlite::Connection& db) {
  // A folder whose row cannot be read is left out: its shoots show offline, and the others are
  // listed as usual.
  return db.all_decoded<RootInfo>(
      R"(
      SELECT id, path, label FROM roots
      WHERE id NOT IN (SELECT root_id FROM phone_cloud_roots) ORDER BY id)",
      [](const sqlite::Error& error) {
        log_line("a library root that could not be read was left out: {}", error.message);
      });
}

// Gives the deepest folder that holds all files of the shoot which are not set aside, or nothing
// when there is no such folder or no such file.
Edited<std::optional<Path>> shoot_folder_path(sqlite::Connection& db, std::string_view uid) {
  const std::int64_t id = TRY(shoot_row_id(db, uid));
  const auto files = TRY(db.all<std::pair<std::string, std::string>>(R"(
      SELECT r.path, i.rel_path FROM shoot_images m
      CROSS JOIN images i ON i.id = m.image_id CROSS JOIN roots r ON r.id = i.root_id
      WHERE m.shoot_id = ?1 AND NOT i.set_aside)",
                                                                     id));
  std::optional<Path> shared;
  for (const auto& [root, stored] : files) {
    const auto relative = safe_relative_path(stored, is_windows_style(root));
    // Files in two roots share no folder that could be given, and one path that cannot be used
    // leaves the answer open for all.
    if (!relative || root != files[0].first) return std::optional<Path>();
    const Path folder = Path(*relative).parent_path();
    // The first file sets the folder and each later one can only shorten it: trip/a and then
    // trip/b leave trip.
    shared = shared ? shared_folder(*shared, folder) : folder;
  }
  if (!shared) return shared;
  const Path root = files[0].first;
  // An empty shared path means that the files have only the root in common, so the root itself is
  // the folder.
  return std::optional(shared->empty() ? root : root / *shared);
}

SqlResult<bool> awaits_phone_originals(sqlite::Connection& db, std::string_view shoot_uid) {
  return db.one<bool>(
      "SELECT EXISTS (SELECT 1 FROM phone_photos WHERE shoot_uid = ?1 AND placed = 0)", shoot_uid);
}

// Takes files by their id, not by capture time, and both files of a pair may be among them.
SqlResult<std::vector<std::string>> first_image_uids(sqlite::Connection& db, std::int64_t shoot_id,
                                                     std::uint32_t limit) {
  return db.all<std::string>(R"(
      SELECT i.uid FROM shoot_images m CROSS JOIN images i ON i.id = m.image_id
      WHERE m.shoot_id = ?1 ORDER BY m.image_id LIMIT ?2)",
                             shoot_id, limit);
}

}  // namespace vorlen::catalog
