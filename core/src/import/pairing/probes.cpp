/*
 * Fills in missing capture times in two stages: `collect_probes` reads the files and holds the
 * outcomes in memory, then `still_applies` checks an entry against its file and `apply_probe`
 * writes it. One paged walk serves both `collect_probes` and `has_unprobed`, so they agree on
 * which photos are left.
 */
#include "import/pairing/probes.h"

#include "import/pairing/rule.h"
#include "import/relative_path.h"

namespace vorlen::import::pairing {
namespace {

constexpr int max_attempts = 5;
constexpr int page_size = 256;

// Hands `visit` each photo whose capture time is wanted, for as long as it answers true.
SqlResult<void> each_unprobed(sqlite::Connection& db,
                              const std::function<bool(const ProbedPhoto&)>& visit) {
  for (std::int64_t after = 0;;) {
    const std::vector<ProbedPhoto> page = TRY(db.all<ProbedPhoto>(R"(
        SELECT i.id, i.root_id, i.rel_path, r.revision, r.path
        FROM images i JOIN image_meta m ON m.image_id = i.id JOIN roots r ON r.id = i.root_id
        WHERE i.id > ?1 AND i.origin = 'native' AND i.missing_since IS NULL
          AND m.exif_probed = 0 AND m.exif_attempts < ?2
        ORDER BY i.id LIMIT ?3)",
                                                                  after, max_attempts, page_size));
    if (page.empty()) return {};
    // Moves past the whole page, with the photos that the loop passes over: 300 rows come as 256,
    // then 44, then an empty page that ends the walk.
    after = page.back().id;
    for (const ProbedPhoto& photo : page) {
      if (is_format_folder(folder_of(photo.rel_path)) && !visit(photo)) return {};
    }
  }
}

}  // namespace

bool is_blamed_for_itself(const files::Dir& root, std::string_view path) {
  const std::string_view folder = folder_of(path);
  if (!folder.empty()) return root.open_dir(folder, files::Links::beneath).has_value();
  const auto entries = root.list();
  return entries && !entries->empty();
}

SqlResult<ProbeSet> collect_probes(sqlite::Connection& db, const PhotoAccess& access,
                                   const CancellationToken& cancel) {
  ProbeSet probes;
  TRY(each_unprobed(db, [&](const ProbedPhoto& photo) {
    // Taken before the read, so a file rewritten during it is left with an outdated stamp, which
    // `still_applies` turns down.
    const std::optional<FileStamp> stamp = access.stamp(photo.root_id, photo.rel_path);
    const ProbeOutcome outcome = access.probe(photo.root_id, photo.rel_path);
    if (outcome.kind == ProbeOutcome::Kind::skip) {
      ++probes.skipped;
    } else if (outcome.kind == ProbeOutcome::Kind::read && stamp) {
      probes.entries.push_back({photo, stamp, outcome.capture_time});
    } else {
      // Also reached when the read worked but no stamp could be had. Without a stamp,
      // `apply_probe` counts a failed attempt.
      probes.entries.push_back({photo, std::nullopt, std::nullopt});
    }
    return !cancel.is_cancelled();
  }));
  return probes;
}

bool still_applies(const ProbeEntry& entry, const PhotoAccess& access) {
  // A failed read has no stamp to compare and applies as it is. A file that has since gone gives
  // no stamp, which equals none that was recorded.
  return !entry.stamp || entry.stamp == access.stamp(entry.photo.root_id, entry.photo.rel_path);
}

SqlResult<void> apply_probe(sqlite::Connection& db, const ProbeEntry& entry) {
  const ProbedPhoto& photo = entry.photo;
  const bool was_read = entry.stamp.has_value();
  // A failure adds one attempt, so the fifth takes the photo out of the walk. A read that found no
  // time still marks the photo as probed and keeps the time it had.
  TRY(db.execute(R"(
      UPDATE image_meta SET exif_probed = ?6, exif_attempts = exif_attempts + (NOT ?6),
                            exif_capture_ts = COALESCE(?7, exif_capture_ts)
      WHERE image_id = ?1 AND exif_probed = 0 AND EXISTS (
        SELECT 1 FROM images i JOIN roots r ON r.id = i.root_id
        WHERE i.id = ?1 AND i.root_id = ?2 AND i.rel_path = ?3 AND r.revision = ?4 AND r.path = ?5))",
                 photo.id, photo.root_id, photo.rel_path, photo.root_revision, photo.root_path,
                 was_read, entry.capture_time));
  return {};
}

SqlResult<bool> has_unprobed(sqlite::Connection& db) {
  bool found = false;
  TRY(each_unprobed(db, [&](const ProbedPhoto&) {
    found = true;
    return false;
  }));
  return found;
}

}  // namespace vorlen::import::pairing
