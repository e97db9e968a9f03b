#include "native/import/jobs/report_photos.h"

#include "catalog/store/logical_photo.h"

namespace vorlen::import_ipc {
namespace {

using import::ProblemKind;

// A damaged file is catalogued all the same, and a preview fails only for a catalogued photo.
bool is_catalogued(ProblemKind kind) {
  return kind == ProblemKind::cut_short || import::is_noted_by_preview(kind);
}

bool names_library_file(import::record::JobMode mode, const import::ImportProblem& row) {
  return is_catalogued(row.kind) &&
         (mode == import::record::JobMode::in_place || import::is_noted_by_preview(row.kind));
}

// A report read back from the catalog knows its files by name alone, so a name is enough when no
// other file of the job has it.
SqlResult<std::optional<std::int64_t>> file_of(sqlite::Connection& db, import::record::JobId job,
                                               const import::ImportProblem& row) {
  const std::optional<std::int64_t> by_path = TRY(db.optional<std::int64_t>(
      "SELECT id FROM images WHERE import_job_id = ?1 AND rel_path = ?2", job, row.rel));
  if (by_path || row.name() != row.rel) return by_path;
  const std::vector<std::int64_t> named = TRY(db.all<std::int64_t>(
      "SELECT id FROM images WHERE import_job_id = ?1 AND filename = ?2 LIMIT 2", job, row.rel));
  if (named.size() != 1) return std::nullopt;
  return named.front();
}

// Either file of a pair may be the member.
SqlResult<std::optional<std::string>> newest_shoot_of(sqlite::Connection& db, std::int64_t file) {
  return db.optional<std::string>(R"(
      SELECT s.uid FROM images i
      JOIN shoot_images sm ON sm.image_id = i.id OR sm.image_id = i.pair_image_id
      JOIN shoots s ON s.id = sm.shoot_id
      WHERE i.id = ?1 ORDER BY s.id DESC LIMIT 1)",
                                  file);
}

SqlResult<std::optional<ReportPhoto>> photo_of(sqlite::Connection& db, import::record::JobId job,
                                               import::record::JobMode mode,
                                               const import::ImportProblem& row) {
  if (!names_library_file(mode, row)) return std::nullopt;
  const std::optional<std::int64_t> file = TRY(file_of(db, job, row));
  if (!file) return std::nullopt;
  const std::optional<catalog::ImageId> owner = TRY(catalog::owner_of(db, *file));
  if (!owner) return std::nullopt;
  return ReportPhoto{*owner, TRY(newest_shoot_of(db, *file))};
}

}  // namespace

SqlResult<std::vector<std::optional<ReportPhoto>>> report_photos(
    sqlite::Connection& db, import::record::JobId job, import::record::JobMode mode,
    std::span<const import::ImportProblem> rows) {
  std::vector<std::optional<ReportPhoto>> photos;
  photos.reserve(rows.size());
  for (const import::ImportProblem& row : rows) photos.push_back(TRY(photo_of(db, job, mode, row)));
  return photos;
}

}  // namespace vorlen::import_ipc
