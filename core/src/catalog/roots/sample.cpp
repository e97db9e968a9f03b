/*
 * Tells which catalog rows belong to the sample photos and takes them out again. Everything starts
 * from the root stored at the given folder: its id leads to the photos, and its uid gives the uid
 * of the sample shoot. The two activity checks answer true when the rows that would tell are gone,
 * while removal refuses as long as an unfinished job still refers to the root or its photos.
 */
#include "catalog/roots/sample.h"

#include "upgrade/trial.h"

namespace vorlen::catalog::sample {
namespace {

SqlResult<bool> is_in_use(sqlite::Connection& db, std::int64_t root_id) {
  return db.one<bool>(R"(
      SELECT EXISTS (SELECT 1 FROM import_jobs
                     WHERE source_root_id = ?1 AND state IN ('waiting', 'running', 'paused', 'interrupted'))
          OR EXISTS (SELECT 1 FROM handoff_jobs j
                     JOIN handoff_outputs o ON o.job_uid = j.uid JOIN images i ON i.id = o.photo_id
                     WHERE i.root_id = ?1 AND j.state IN ('planned', 'running', 'paused')))",
                      root_id);
}

// A group goes only if it is left empty: one of the user's may have held a sample photo too.
SqlResult<std::vector<std::string>> delete_photos(sqlite::Connection& db, std::int64_t root_id) {
  // Read before the photos go, since both the groups and the uids are found through their rows in
  // `images`.
  const std::vector<std::int64_t> groups = TRY(db.all<std::int64_t>(R"(
      SELECT DISTINCT m.group_id FROM image_group_members m JOIN images i ON i.id = m.image_id
      WHERE i.root_id = ?1)",
                                                                    root_id));
  auto uids =
      TRY(db.all<std::string>("SELECT uid FROM images WHERE root_id = ?1 ORDER BY id", root_id));
  // The search rows are picked by a subquery on `images`, so they must go first; afterwards it
  // would find no ids and leave them behind.
  TRY(db.execute("DELETE FROM images_fts WHERE rowid IN (SELECT id FROM images WHERE root_id = ?1)",
                 root_id));
  TRY(db.execute("DELETE FROM images WHERE root_id = ?1", root_id));
  for (const std::int64_t group : groups) {
    TRY(db.execute(R"(
        DELETE FROM image_groups
        WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM image_group_members WHERE group_id = ?1))",
                   group));
  }
  return uids;
}

}  // namespace

// The path must match exactly, and a root of another kind or origin at the same folder does not
// count as the samples.
SqlResult<std::optional<SampleRoot>> root(sqlite::Connection& db, const Path& folder) {
  return db.optional<SampleRoot>(
      "SELECT id, uid FROM roots WHERE path = ?1 AND origin = 'native' AND kind = 'import'",
      folder.native());
}

// Derived, not stored on the root: uid "r1" gives "sample-shoot-r1". A shoot saved under any other
// uid counts as the user's own.
std::string shoot_uid(std::string_view root_uid) {
  return "sample-shoot-" + std::string(root_uid);
}

SqlResult<bool> shared(sqlite::Connection& db, const Path& folder) {
  const std::optional<SampleRoot> samples = TRY(root(db, folder));
  if (!samples) return false;
  return db.one<bool>(R"(
      SELECT EXISTS (SELECT 1 FROM images i
                     JOIN shoot_images m ON m.image_id = i.id JOIN shoots s ON s.id = m.shoot_id
                     WHERE i.root_id = ?1 AND s.uid <> ?2))",
                      samples->id, shoot_uid(samples->uid));
}

// A copy job answers false even when its source is this folder. For other jobs the inner SELECT
// gives NULL if the job or its source root is gone, which COALESCE turns into true.
SqlResult<bool> import_activity(sqlite::Connection& db, const Path& folder, std::int64_t job_id) {
  return db.one<bool>(R"(
      SELECT COALESCE((SELECT CASE WHEN j.mode = 'copy' THEN 0 ELSE r.path = ?2 END
                       FROM import_jobs j LEFT JOIN roots r ON r.id = j.source_root_id
                       WHERE j.id = ?1), 1))",
                      job_id, folder.native());
}

// One output is enough: a job with nine photos of the user's and one sample answers true, as does
// a job with no outputs or with one whose photo or root is gone.
SqlResult<bool> handoff_activity(sqlite::Connection& db, const Path& folder,
                                 std::string_view job_uid) {
  return db.one<bool>(R"(
      SELECT NOT EXISTS (SELECT 1 FROM handoff_outputs WHERE job_uid = ?1)
          OR EXISTS (SELECT 1 FROM handoff_outputs o
                     LEFT JOIN images i ON i.id = o.photo_id LEFT JOIN roots r ON r.id = i.root_id
                     WHERE o.job_uid = ?1 AND (r.id IS NULL OR r.path = ?2)))",
                      job_uid, folder.native());
}

Result<std::vector<std::string>, RemoveError> remove(sqlite::Connection& db, const Path& folder) {
  if (upgrade::library_mode(db).ok() != upgrade::LibraryMode::normal) {
    return fail(RemoveError(RemoveError::Kind::unsupported_library,
                            "an upgraded library has no sample photos"));
  }
  // The write lock is taken before the checks, so no other connection can start a job on the
  // samples between the check and the deletes.
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  const std::optional<SampleRoot> samples = TRY(root(db, folder));
  // No sample root is a success with no uids, so removing twice does no harm.
  if (!samples) return std::vector<std::string>();
  if (TRY(is_in_use(db, samples->id))) {
    return fail(
        RemoveError(RemoveError::Kind::in_use, "an unfinished job needs the sample photos"));
  }
  std::vector<std::string> uids = TRY(delete_photos(db, samples->id));
  TRY(db.execute("DELETE FROM import_folders WHERE root_id = ?1", samples->id));
  TRY(db.execute("DELETE FROM shoots WHERE uid = ?1", shoot_uid(samples->uid)));
  // The root goes last, after the photos and import folders that hold its id.
  TRY(db.execute("DELETE FROM roots WHERE id = ?1", samples->id));
  TRY(transaction.commit());
  return uids;
}

}  // namespace vorlen::catalog::sample
