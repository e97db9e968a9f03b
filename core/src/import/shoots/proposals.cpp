/*
 * Works out which shoots a folder would become, with names, photo counts and dates. A listing is
 * made first, from the disk or from a source's plan, and the propose functions then combine it
 * with catalog rows or, for a root not yet added, with its label alone. Catalog functions that
 * take a subfolder parse it first and then read the root's row, so a malformed folder is reported
 * before an unknown root. What lies under a folder is found by a range of stored paths, which
 * takes in deeper folders too.
 */
#include "import/shoots/proposals.h"

#include <algorithm>
#include <ranges>

#include "base/text.h"
#include "base/unicode.h"
#include "import/jobs/prepare.h"
#include "import/relative_path.h"
#include "import/shoots/naming.h"
#include "import/sources/kinds.h"
#include "import/sources/source.h"
#include "import/stored_paths.h"

namespace vorlen::import {
namespace {

struct Root {
  std::int64_t id;
  std::string path;
  std::string label;
};

// SQL aggregates over no rows still give one row, with a count of 0 and NULL ends. The ends are
// also missing when no row has a capture time, so `count` may be positive without them.
struct FolderStats {
  std::uint64_t count;
  std::optional<std::int64_t> first;
  std::optional<std::int64_t> last;
};

ImportResult<Root> read_root(sqlite::Connection& db, std::int64_t root_id) {
  auto root = TRY(
      db.optional<Root>("SELECT id, path, COALESCE(label, '') FROM roots WHERE id = ?1", root_id));
  if (!root) return fail(ImportError::root_not_found());
  return std::move(*root);
}

SqlResult<FolderStats> folder_stats(sqlite::Connection& db, const Root& root,
                                    std::string_view folder) {
  const PathRange range = StoredPaths(root.path).range_for(folder);
  return db.one<FolderStats>(R"(
      SELECT count(*), MIN(capture_ts), MAX(capture_ts) FROM images
      WHERE root_id = ?1 AND rel_path >= ?2 AND rel_path < ?3)",
                             root.id, range.low, range.high);
}

// The folder's own name comes first, then the root's label, then the last component of the root's
// path that is not blank: "D:\Photos\" splits into "D:", "Photos" and an empty piece, and gives
// "Photos".
std::string name_source(const Root& root, std::string_view folder) {
  if (!folder.empty()) return std::string(file_name_of(folder));
  if (!unicode::trim(root.label).empty()) return root.label;
  const std::string path = text::replace_all(root.path, "\\", "/");
  const std::vector<std::string_view> components = text::split(path, '/');
  for (const std::string_view component : components | std::views::reverse) {
    if (!clean(component).empty()) return std::string(component);
  }
  return "";
}

SqlResult<ProposedShoot> propose(sqlite::Connection& db, const Root& root, std::string_view key,
                                 std::string_view folder, bool with_dates) {
  const FolderStats stats = TRY(folder_stats(db, root, folder));
  std::optional<CaptureRange> dates;
  if (with_dates && stats.first && stats.last) dates = {*stats.first, *stats.last};
  return ProposedShoot{std::string(key), propose_shoot_name(name_source(root, folder), dates),
                       stats.count > 0 ? std::optional(stats.count) : std::nullopt};
}

}  // namespace

ImportResult<ProposalListing> list_for_proposal(const files::Dir& root,
                                                std::string_view subfolder) {
  ProposalListing listing{TRY(parse_subfolder(subfolder)), {}};
  const files::Dir dir = TRY(root.open_dir(listing.folder, files::Links::beneath)
                                 .or_error(ImportError::target_not_found()));
  for (files::DirEntry& entry : TRY(dir.list().or_error(ImportError::target_not_found()))) {
    if (!unicode::is_valid(entry.name) || entry.name.starts_with('.')) continue;
    if (entry.kind == files::FileKind::regular) {
      listing.holds_photos |= classify_file(entry.name) == FileClass::photo;
    } else if (entry.kind == files::FileKind::directory && !is_skipped_directory(entry.name) &&
               !is_marked_selects_directory(dir, entry.name)) {
      // Checked before adding, so exactly `max_shoot_keys` subfolders pass, and one more fails the
      // listing instead of cutting it short.
      if (listing.subfolders.size() == max_shoot_keys) {
        return fail(ImportError::too_many_subfolders());
      }
      listing.subfolders.push_back(std::move(entry.name));
    }
  }
  std::ranges::sort(listing.subfolders);
  return listing;
}

ImportResult<ProposalListing> listing_of(const SourcePlan& plan) {
  if (plan.subfolders.size() > max_shoot_keys) return fail(ImportError::too_many_subfolders());
  return ProposalListing{"", plan.subfolders, plan.has_direct_files};
}

ImportResult<ProposedShoot> propose_for_folder(sqlite::Connection& db, std::int64_t root_id,
                                               std::string_view subfolder, bool with_dates) {
  const std::string folder = TRY(parse_subfolder(subfolder));
  return TRY(propose(db, TRY(read_root(db, root_id)), chosen_folder_key, folder, with_dates));
}

ImportResult<std::vector<ProposedShoot>> propose_per_subfolder_listed(
    sqlite::Connection& db, std::int64_t root_id, const ProposalListing& listing, bool with_dates) {
  const Root root = TRY(read_root(db, root_id));
  std::vector<ProposedShoot> shoots;
  if (listing.holds_photos) {
    // This proposal covers the whole folder, not just its direct photos: with 1 photo directly in
    // it and 2 in a subfolder, it counts 3 and its dates span all of them.
    shoots.push_back(TRY(propose(db, root, chosen_folder_key, listing.folder, with_dates)));
  }
  for (const std::string& name : listing.subfolders) {
    shoots.push_back(TRY(propose(db, root, name, join_path(listing.folder, name), with_dates)));
  }
  return shoots;
}

ProposedShoot propose_for_new_root(std::string_view label) {
  // No query uses this root, so its id does not matter. With a blank label nothing is left to name
  // the shoot after, and it stays unnamed.
  const Root root{0, "", std::string(label)};
  return {std::string(chosen_folder_key), propose_shoot_name(name_source(root, "")), std::nullopt};
}

std::vector<ProposedShoot> propose_per_subfolder_of_new_root(std::string_view label,
                                                             const ProposalListing& listing) {
  std::vector<ProposedShoot> shoots;
  if (listing.holds_photos) shoots.push_back(propose_for_new_root(label));
  for (const std::string& name : listing.subfolders) {
    shoots.push_back({name, propose_shoot_name(name), std::nullopt});
  }
  return shoots;
}

ImportResult<std::uint64_t> catalogued_under(sqlite::Connection& db, std::int64_t root_id,
                                             std::string_view subfolder) {
  const std::string folder = TRY(parse_subfolder(subfolder));
  return TRY(folder_stats(db, TRY(read_root(db, root_id)), folder)).count;
}

// Counts the folder's photos, picks the shoots of its first and last photo by path, and counts the
// folder's photos in each until one has a majority. SQLite allows ORDER BY and LIMIT only at the
// end of a UNION, so each one-row query is wrapped in a SELECT of its own.
ImportResult<std::optional<std::string>> shoot_holding(sqlite::Connection& db, std::int64_t root_id,
                                                       std::string_view subfolder) {
  const std::string folder = TRY(parse_subfolder(subfolder));
  const PathRange range = StoredPaths(TRY(read_root(db, root_id)).path).range_for(folder);
  const auto total = TRY(db.one<std::int64_t>(R"(
      SELECT count(*) FROM images WHERE root_id = ?1 AND rel_path >= ?2 AND rel_path < ?3)",
                                              root_id, range.low, range.high));
  // A shoot that holds most of the folder holds its first photo or its last, unless other shoots
  // hold both ends: asking those two spares a count of every photo of a folder of many shoots.
  const auto candidates = TRY(db.all<std::int64_t>(R"(
      SELECT DISTINCT shoot_id FROM shoot_images WHERE image_id IN (
        SELECT * FROM (SELECT id FROM images WHERE root_id = ?1 AND rel_path >= ?2 AND rel_path < ?3
                       ORDER BY rel_path LIMIT 1)
        UNION
        SELECT * FROM (SELECT id FROM images WHERE root_id = ?1 AND rel_path >= ?2 AND rel_path < ?3
                       ORDER BY rel_path DESC LIMIT 1))
      ORDER BY shoot_id DESC)",
                                                   root_id, range.low, range.high));
  // Highest id first, so if photos are in several shoots and two of those hold a majority, the one
  // with the higher id is returned. An empty folder has no candidates.
  for (const std::int64_t shoot : candidates) {
    // From the shoot's photos, whatever the planner guesses of a folder that may be the whole root.
    const auto held = TRY(db.one<std::int64_t>(R"(
        SELECT count(*) FROM shoot_images si CROSS JOIN images i ON i.id = si.image_id
        WHERE si.shoot_id = ?1 AND i.root_id = ?2 AND i.rel_path >= ?3 AND i.rel_path < ?4)",
                                               shoot, root_id, range.low, range.high));
    // Strictly more than half, kept in whole numbers: 3 of 5 pass as 6 > 5, while 2 of 4 fail as 4
    // > 4.
    if (2 * held > total) {
      return std::optional(TRY(db.one<std::string>("SELECT uid FROM shoots WHERE id = ?1", shoot)));
    }
  }
  // Finding no such shoot is a success with an empty value, not an error.
  return std::optional<std::string>();
}

}  // namespace vorlen::import
