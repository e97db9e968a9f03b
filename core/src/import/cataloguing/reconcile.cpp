/*
 * Walks the catalog's present rows under the import folder a page at a time, asks the disk about
 * each file, and marks the rows whose files are gone. A page passes from `read_page` through
 * `gone_among` to `mark_missing`, with the database held for the first and last step but not for
 * the slow disk checks between them. What the scan could not see is left unjudged, and the result
 * says so through `skipped_some`.
 */
#include "import/cataloguing/reconcile.h"

#include <algorithm>

#include "import/relative_path.h"

namespace vorlen::import {
namespace {

constexpr int page_size = 500;

struct PresentRow {
  std::int64_t id;
  std::string rel_path;
};

// Has the same conditions as `read_page`, and both must change together, or the progress total
// would not fit the rows that are then checked.
SqlResult<std::uint64_t> count_present(sqlite::Connection& db, std::int64_t root_id,
                                       const PathRange& range) {
  return db.one<std::uint64_t>(R"(
      SELECT COUNT(*) FROM images
      WHERE root_id = ?1 AND rel_path > ?2 AND rel_path < ?3
        AND origin = 'native' AND missing_since IS NULL)",
                               root_id, range.low, range.high);
}

SqlResult<std::vector<PresentRow>> read_page(sqlite::Connection& db, std::int64_t root_id,
                                             const PathRange& rest) {
  return db.all<PresentRow>(R"(
      SELECT id, rel_path FROM images
      WHERE root_id = ?1 AND rel_path > ?2 AND rel_path < ?3
        AND origin = 'native' AND missing_since IS NULL
      ORDER BY rel_path LIMIT ?4)",
                            root_id, rest.low, rest.high, page_size);
}

bool is_out_of_sight(std::string_view path, const ScanCounts& scan) {
  return std::ranges::any_of(scan.unreadable_folders.listed, [&](const std::string& folder) {
    return path_below(folder, path).has_value();
  });
}

enum class Presence { there, gone, behind_link };

struct GoneRow {
  std::int64_t id;
  bool behind_link;
};

// A file that cannot be asked about for any other reason may well be there. One whose path now
// passes through a link is not where the library reads it: a folder was moved and linked back.
Presence presence(const files::Dir& folder, std::string_view path) {
  const IoResult<files::Metadata> entry = folder.stat(path);
  // A folder that now bears the photo's name counts as gone, since a row stands for a regular
  // file.
  if (entry) return entry->is_file() ? Presence::there : Presence::gone;
  if (files::is_link_in_the_way(entry.error())) return Presence::behind_link;
  return entry.error().kind == IoErrorKind::not_found ? Presence::gone : Presence::there;
}

// Stops at a cancel, and reports as it goes, since a slow drive may take its time over each file.
std::vector<GoneRow> gone_among(const std::vector<PresentRow>& page, const PreparedImport& prepared,
                                const files::Dir& folder, Importer& importer,
                                const ScanCounts& scan) {
  std::vector<GoneRow> gone;
  for (const PresentRow& row : page) {
    if (importer.should_stop()) break;
    const std::string_view path = beneath_root(row.rel_path);
    const std::optional<std::string_view> below = path_below(prepared.subfolder, path);
    // A row below a folder that the scan could not read is passed over, because a failed look
    // there proves nothing. It still counts as checked, so that progress reaches its total.
    if (below && !is_out_of_sight(path, scan)) {
      const Presence found = presence(folder, *below);
      if (found != Presence::there) gone.push_back({row.id, found == Presence::behind_link});
    }
    ++importer.counts().checked_for_missing;
    importer.report_if_due(scan);
  }
  return gone;
}

SqlResult<void> mark_missing(sqlite::Connection& db, const std::vector<GoneRow>& gone) {
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  for (const GoneRow& row : gone) {
    TRY(db.execute(R"(
        UPDATE images SET missing_since = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
                          missing_reason = iif(?2, 'link', NULL)
        WHERE id = ?1 AND missing_since IS NULL)",
                   row.id, row.behind_link));
  }
  return transaction.commit();
}

}  // namespace

ImportResult<Reconciled> reconcile(ImportEnv& env, const PreparedImport& prepared,
                                   const files::Dir& folder, Importer& importer,
                                   const ScanCounts& scan) {
  // Some unreadable folders are known only by number here, so no row could be shown to lie outside
  // them.
  if (scan.unreadable_folders.unlisted() > 0) return Reconciled{.skipped_some = true};

  PathRange rest = prepared.paths().range_for(prepared.subfolder);
  importer.counts().to_check_for_missing = TRY(with_conn(
      env, [&](sqlite::Connection& db) { return count_present(db, prepared.root_id, rest); }));
  importer.enter(ImportPhase::reconciling, scan);  // Again, now that it knows how far it has to go.
  while (!importer.should_stop()) {
    const std::vector<PresentRow> page = TRY(with_conn(
        env, [&](sqlite::Connection& db) { return read_page(db, prepared.root_id, rest); }));
    if (page.empty()) break;
    // The empty folder that an unmounted drive leaves behind says nothing about its files.
    if (scan.entries == 0) return Reconciled{.skipped_some = true};
    // Paging goes by the last path, not by an offset, because marked rows drop out of the query.
    // With an offset, marking 10 of the first 500 would make the next page skip 10 unchecked rows.
    // It moves on before the checks, so rows found present are not read again.
    rest.low = page.back().rel_path;

    const std::vector<GoneRow> gone = gone_among(page, prepared, folder, importer, scan);
    importer.check_source();
    // The stop is asked again after `check_source`, just before the write. A page that was cut
    // short, or whose source failed meanwhile, is dropped unmarked.
    if (!gone.empty() && !importer.should_stop()) {
      TRY(with_conn(env, [&](sqlite::Connection& db) { return mark_missing(db, gone); }));
      importer.counts().marked_missing += gone.size();
      env.catalog_changed();
    }
    importer.report_if_due(scan);
  }
  return Reconciled{.skipped_some = scan.unreadable_folders.count > 0};
}

}  // namespace vorlen::import
