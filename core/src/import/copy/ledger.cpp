/*
 * Keeps the state of each file of a copy job in import_files and answers questions about it in
 * SQL. Reads of whole rows go through one column list, which has to match FileRow. A row normally
 * moves from `planned` through `copying` and `publishing` to `published`, or ends as `duplicate`.
 * The intent is stored durably while a row is `publishing`, so that a later run finds the intended
 * name and hash. Several writes copy values out of the row itself, so the content has to be stored
 * before the target is recorded.
 */
#include "import/copy/ledger.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/text.h"
#include "catalog/store/connection_setup.h"

namespace vorlen::import::copy::ledger {
namespace {

// The columns follow the fields of FileRow in order, with those of `src` and `temp` in place.
// quick_fp is read twice, once for `src` and once for the row itself. The condition is pasted in
// as text after an AND: its values are bound from ?2 on, and an OR at its top level needs
// parentheses to stay within the job.
std::string rows_where(std::string_view condition) {
  return fmt::format(R"(
      SELECT id, seq, src_rel, MAX(src_size, 0), IFNULL(src_mtime_s, 0), IFNULL(src_mtime_ns, 0),
             capture_ts, camera, photo_seq, shoot_key, kind, parent_seq, quick_fp, state, error_code,
             temp_rel, temp_dev, temp_ino, intended_rel, final_rel, expected_hash, quick_fp,
             duplicate_image_id, verify_cached
      FROM import_files WHERE job_id = ?1 AND {})",
                     condition);
}

// The size and time are those of what was read, which may differ from what the inventory saw.
SqlResult<void> store_content(Connection& db, const FileRow& row, FileState state) {
  TRY(db.execute(R"(
      UPDATE import_files
      SET state = ?2, error_code = NULL, intended_rel = ?3, final_rel = ?4, expected_hash = ?5,
          quick_fp = ?6, verify_cached = ?7, duplicate_image_id = ?8, src_size = ?9,
          src_mtime_s = ?10, src_mtime_ns = ?11
      WHERE id = ?1)",
                 row.id, state, row.intended_rel, row.final_rel, row.expected_hash, row.quick_fp,
                 row.verify_cached, row.duplicate_image_id, row.src.size, row.src.modified.seconds,
                 row.src.modified.nanos));
  return {};
}

// Copies hash and final name from the file's row, so they must be stored there first. An id
// without a row inserts nothing.
SqlResult<void> record_primary_target(Connection& db, std::int64_t id, std::string_view state) {
  TRY(db.execute(R"(
      INSERT OR REPLACE INTO import_file_targets (file_id, target, state, hash, final_rel, verified_at)
      SELECT id, 'primary', ?2, expected_hash, final_rel, strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
      FROM import_files WHERE id = ?1)",
                 id, state));
  return {};
}

}  // namespace

// Kept as decimal text, since the ids are unsigned 64-bit numbers and an SQLite integer is signed:
// 2^63 would not fit.
void TempRecord::identify(files::FileId id) {
  device = std::to_string(id.device);
  inode = std::to_string(id.inode);
}

// Both numbers have to parse. A temporary file whose name was recorded, but not yet its identity,
// therefore has none.
std::optional<files::FileId> TempRecord::identity() const {
  const auto device_number = text::parse_integer<std::uint64_t>(device.value_or(""));
  const auto inode_number = text::parse_integer<std::uint64_t>(inode.value_or(""));
  if (!device_number || !inode_number) return std::nullopt;
  return files::FileId{*device_number, *inode_number};
}

// Of `src` only the size changes. Its times stay as they were, and src.quick_fp remains what the
// inventory read.
void FileRow::take_content(const files::Digest& digest) {
  expected_hash = digest.hash;
  quick_fp = digest.quick_fp;
  src.size = digest.size;
}

// Reading

SqlResult<Rows> select(Connection& db, JobId job, std::string_view condition, std::int64_t limit,
                       std::int64_t after_seq) {
  // The parentheses keep an OR in the condition from reaching past the other filters. ?2 and ?3
  // are taken by the limit and the start, and a limit of -1 means no limit in SQLite.
  return db.all<FileRow>(
      rows_where(fmt::format("({}) AND seq > ?3 ORDER BY seq LIMIT ?2", condition)), job, limit,
      after_seq);
}

SqlResult<Rows> load_frame(Connection& db, JobId job, std::uint32_t photo_seq) {
  return db.all<FileRow>(rows_where("photo_seq = ?2 AND kind = 'photo' ORDER BY seq"), job,
                         photo_seq);
}

SqlResult<std::optional<FileRow>> load_seq(Connection& db, JobId job, std::int64_t seq) {
  return db.optional<FileRow>(rows_where("seq = ?2"), job, seq);
}

SqlResult<std::optional<FileRow>> load_source(Connection& db, JobId job, std::string_view src_rel) {
  return db.optional<FileRow>(rows_where("src_rel = ?2"), job, src_rel);
}

SqlResult<Rows> next_batch(Connection& db, JobId job, BatchLimits limits) {
  // Rows in `copying` or `publishing` are work that was begun and not finished, so they come up
  // again along with the planned ones.
  Rows waiting = TRY(select(db, job, "state IN ('planned', 'copying', 'publishing')",
                            static_cast<std::int64_t>(limits.rows)));
  Rows batch;
  std::uint64_t bytes = 0;
  for (FileRow& row : waiting) {
    bytes += row.src.size;
    // The sidecar waits for the next batch, when its photo has been dealt with.
    const bool follows_its_photo =
        row.src.parent_seq && std::ranges::count(batch, *row.src.parent_seq, &FileRow::seq) > 0;
    // The first row is taken whatever its size, or a file above the limit would block the job for
    // good. With a limit of 512 MiB, files of 300, 200 and 100 MiB give a batch of two, as the
    // third brings the sum to 600. Stopping instead of skipping keeps the rows in order.
    if (follows_its_photo || (!batch.empty() && bytes > limits.bytes)) break;
    batch.push_back(std::move(row));
  }
  return batch;
}

// An aggregate gives a row even for an empty job, which then starts at 1 and 1.
SqlResult<Numbers> next_numbers(Connection& db, JobId job) {
  return db.one<Numbers>(R"(
      SELECT IFNULL(MAX(seq), 0) + 1, IFNULL(MAX(photo_seq), 0) + 1
      FROM import_files WHERE job_id = ?1)",
                         job);
}

// The columns follow the fields of Totals in order. is_in_library is 0 or 1, so multiplying by it
// sums only the bytes that have arrived. Duplicates count among those bytes but not as copied:
// with 10 bytes published, 5 duplicate and 20 planned, `bytes` is 35, `bytes_done` 15 and `copied`
// 1. `IS NOT` also counts skipped rows without an error code, which `<>` would drop. A RAW and its
// JPEG share a photo_seq and count as one photo.
SqlResult<Totals> totals(Connection& db, JobId job) {
  return db.one<Totals>(R"(
      SELECT COUNT(*), IFNULL(SUM(src_size), 0), IFNULL(SUM(src_size * is_in_library), 0),
             COUNT(*) FILTER (WHERE is_in_library AND state <> 'duplicate'),
             COUNT(*) FILTER (WHERE state IN ('catalogued', 'recorded')),
             COUNT(*) FILTER (WHERE state = 'duplicate'),
             COUNT(*) FILTER (WHERE state IN ('failed', 'blocked')),
             COUNT(*) FILTER (WHERE state = 'unsafe'),
             COUNT(*) FILTER (WHERE state = 'skipped' AND error_code IS NOT 'other_files_off'),
             COUNT(*) FILTER (WHERE durability_unconfirmed),
             COUNT(*) FILTER (WHERE durability_unconfirmed AND NOT network_destination),
             COUNT(*) FILTER (WHERE verify_cached),
             COUNT(*) FILTER (WHERE state = 'recorded' AND kind = 'other'),
             COUNT(*) FILTER (WHERE state = 'recorded' AND kind = 'sidecar'),
             COUNT(DISTINCT photo_seq) FILTER (WHERE is_in_library AND kind = 'photo')
      FROM (SELECT *, state IN ('published', 'catalogued', 'recorded', 'unsafe', 'duplicate')
                      AS is_in_library
            FROM import_files WHERE job_id = ?1))",
                        job);
}

SqlResult<std::map<std::string, CaptureHours>> shoot_times(Connection& db, JobId job) {
  using Taken = std::tuple<std::string, std::int64_t, std::uint64_t>;
  // A photo is left out if an image that is not missing has its size and fingerprint. Images of
  // this very job do not count, so the answer does not shrink as the job catalogues its own
  // photos. `IS NOT` also matches images that have no import job. A photo without a fingerprint
  // equals nothing and stays in.
  const std::vector<Taken> taken = TRY(db.all<Taken>(R"(
      SELECT f.shoot_key, f.capture_ts, COUNT(*) FROM import_files f
      WHERE f.job_id = ?1 AND f.kind = 'photo' AND f.capture_ts IS NOT NULL
        AND NOT EXISTS(SELECT 1 FROM image_meta m JOIN images i ON i.id = m.image_id
                       WHERE m.file_size = f.src_size AND m.quick_fp = f.quick_fp
                         AND i.missing_since IS NULL AND i.import_job_id IS NOT f.job_id)
      GROUP BY f.shoot_key, f.capture_ts)",
                                                     job));
  std::map<std::string, CaptureHours> times;
  for (const auto& [key, time, photos] : taken) times[key].add(time, photos);
  return times;
}

// Rows in `publishing` are not counted. Files of kind `other` count only if they are asked for.
SqlResult<std::uint64_t> bytes_remaining(Connection& db, JobId job, bool with_other_files) {
  return db.one<std::uint64_t>(R"(
      SELECT IFNULL(SUM(src_size), 0) FROM import_files
      WHERE job_id = ?1 AND state IN ('planned', 'copying') AND (?2 OR kind <> 'other'))",
                               job, with_other_files);
}

SqlResult<bool> has_sidecar(Connection& db, JobId job, const FileRow& photo) {
  return db.one<bool>(
      "SELECT EXISTS(SELECT 1 FROM import_files WHERE job_id = ?1 AND parent_seq = ?2)", job,
      photo.seq);
}

// A row without a final name equals nothing, so the answer is false. Rows still in `publishing` do
// not claim their name.
SqlResult<bool> is_name_claimed(Connection& db, JobId job, const FileRow& row) {
  return db.one<bool>(R"(
      SELECT EXISTS(SELECT 1 FROM import_files
                    WHERE job_id = ?1 AND final_rel = ?2 AND id <> ?3
                      AND state IN ('published', 'catalogued', 'unsafe')))",
                      job, row.final_rel, row.id);
}

// Writing

SqlResult<void> insert_planned(Connection& db, JobId job, std::int64_t first_seq,
                               std::span<const NewFile> new_files) {
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  // The number advances for ignored rows too: from 5, three files of which the second is ignored
  // get 5 and 7. A file's number is thus its place in the span plus first_seq, and a parent_seq
  // worked out beforehand stays right.
  for (std::int64_t seq = first_seq; const NewFile& file : new_files) {
    TRY(db.execute(R"(
        INSERT OR IGNORE INTO import_files (job_id, seq, src_rel, src_size, src_mtime_s,
            src_mtime_ns, capture_ts, camera, photo_seq, shoot_key, kind, parent_seq, quick_fp)
        VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13))",
                   job, seq++, file.rel, file.size, file.modified.seconds, file.modified.nanos,
                   file.capture_ts, file.camera, file.photo_seq, file.shoot_key, file.kind,
                   file.parent_seq, file.quick_fp));
  }
  return transaction.commit();
}

// A row with a final name may have its file on the disk already, so it resumes at `publishing` and
// not from the start.
SqlResult<void> reopen_for_resume(Connection& db, JobId job) {
  TRY(db.execute(R"(
      UPDATE import_files
      SET state = IIF(final_rel IS NULL, 'planned', 'publishing'), attempts = 0, error_code = NULL
      WHERE job_id = ?1 AND state IN ('failed', 'blocked', 'unsafe'))",
                 job));
  return {};
}

// The error is written each time, so leaving it out clears an earlier one.
SqlResult<void> set_state(Connection& db, std::int64_t id, FileState state,
                          std::optional<FileError> error) {
  TRY(db.execute("UPDATE import_files SET state = ?2, error_code = ?3 WHERE id = ?1", id, state,
                 error));
  return {};
}

SqlResult<void> mark_copying(Connection& db, std::int64_t id) {
  TRY(db.execute(R"(
      UPDATE import_files SET state = 'copying', attempts = attempts + 1, error_code = NULL
      WHERE id = ?1)",
                 id));
  return {};
}

SqlResult<void> set_temp(Connection& db, std::int64_t id, const TempRecord& temp) {
  TRY(db.execute(
      "UPDATE import_files SET temp_rel = ?2, temp_dev = ?3, temp_ino = ?4 WHERE id = ?1", id,
      temp.rel, temp.device, temp.inode));
  return {};
}

// The temporary file's columns and the number of attempts stay, so a file left on the disk is
// still known by name and identity.
SqlResult<void> reset(Connection& db, std::int64_t id) {
  TRY(db.execute(R"(
      UPDATE import_files
      SET state = 'planned', intended_rel = NULL, final_rel = NULL, expected_hash = NULL,
          error_code = NULL
      WHERE id = ?1)",
                 id));
  return {};
}

// Names, hashes and the network flag of all the rows go into one durable write.
SqlResult<void> record_intent(Connection& db, std::span<const FileRow> rows, bool network) {
  return durably(db, [&]() -> SqlResult<void> {
    for (const FileRow& row : rows) {
      TRY(store_content(db, row, FileState::publishing));
      TRY(db.execute("UPDATE import_files SET network_destination = ?2 WHERE id = ?1", row.id,
                     network));
    }
    return {};
  });
}

SqlResult<void> mark_published(Connection& db, std::span<const FileRow> rows, bool network) {
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  for (const FileRow& row : rows) {
    const bool is_safe = row.state == FileState::published;
    // A local published row gets dirs_durable 1 and durability_unconfirmed 0, and on a network
    // share it is the other way round. A local unsafe row has 0 in both and the error
    // `durability_failed`. The temporary file is forgotten in each case.
    TRY(db.execute(R"(
        UPDATE import_files
        SET state = ?2, error_code = IIF(?3, NULL, 'durability_failed'), final_rel = ?5,
            dirs_durable = ?3 AND NOT ?4, durability_unconfirmed = ?4,
            temp_rel = NULL, temp_dev = NULL, temp_ino = NULL
        WHERE id = ?1)",
                   row.id, row.state, is_safe, network, row.final_rel));
    if (is_safe) TRY(record_primary_target(db, row.id, "published"));
  }
  return transaction.commit();
}

// The order matters: the target row takes its hash and name from what store_content has just
// written.
SqlResult<void> mark_duplicate(Connection& db, const FileRow& row) {
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  TRY(store_content(db, row, FileState::duplicate));
  TRY(record_primary_target(db, row.id, "target_proven"));
  return transaction.commit();
}

SqlResult<void> durably(Connection& db, const std::function<SqlResult<void>()>& write) {
  return catalog::write_durably(db, write);
}

}  // namespace vorlen::import::copy::ledger
