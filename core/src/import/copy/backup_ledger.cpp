/*
 * Keeps the progress of a job's backup in the database, one row for each file and target `uid`. A
 * row is loaded, changed by the caller and saved whole. The totals and the reopening work on the
 * same rows in SQL, so the states that count as done stand both in `is_done` and in
 * `backup_totals` and have to agree.
 */
#include "import/copy/backup_ledger.h"

namespace vorlen::import::copy::ledger {

bool BackupRow::is_done() const {
  using enum BackupState;
  return state == published || state == target_proven || state == target_backfilled;
}

// A file without a stored row gets a default one that exists only in memory until `save_backup`
// writes it.
SqlResult<BackupRow> load_backup(Connection& db, std::string_view uid, std::int64_t file_id) {
  return TRY(db.optional<BackupRow>(R"(
      SELECT file_id, state, error_code, temp_rel, temp_dev, temp_ino, intended_rel, final_rel,
             hash, dirs_durable, durability_unconfirmed
      FROM import_file_targets WHERE file_id = ?1 AND target = ?2)",
                                    file_id, uid))
      .value_or(BackupRow{file_id});
}

SqlResult<void> save_backup(Connection& db, std::string_view uid, const BackupRow& row) {
  // The whole row is replaced, so a field that was not loaded first is lost. `verified_at` is set
  // anew on each save of a done row, and cleared by a save in any other state.
  TRY(db.execute(R"(
      INSERT OR REPLACE INTO import_file_targets (file_id, target, state, error_code, temp_rel,
          temp_dev, temp_ino, intended_rel, final_rel, hash, dirs_durable, durability_unconfirmed,
          verified_at)
      VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12,
              IIF(?13, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), NULL)))",
                 row.file_id, uid, row.state, row.error_code, row.temp.rel, row.temp.device,
                 row.temp.inode, row.intended_rel, row.final_rel, row.hash, row.dirs_durable,
                 row.durability_unconfirmed, row.is_done()));
  return {};
}

SqlResult<void> record_image_copy(Connection& db, std::string_view uid, std::int64_t image_id,
                                  const BackupRow& row) {
  // The target's id is looked up by `uid`; where `backup_targets` has no such row, nothing is
  // inserted and the call still succeeds.
  TRY(db.execute(R"(
      INSERT OR REPLACE INTO image_copies (image_id, target_id, rel_path, hash, verified_at)
      SELECT ?1, id, ?3, ?4, strftime('%Y-%m-%dT%H:%M:%fZ', 'now') FROM backup_targets
      WHERE uid = ?2)",
                 image_id, uid, row.final_rel, row.hash));
  return {};
}

SqlResult<void> reopen_backups(Connection& db, JobId job, std::string_view uid) {
  // Only `failed` rows go back to `pending`. Their temporary file and names stay recorded, so that
  // the next try can still find what was left.
  TRY(db.execute(R"(
      UPDATE import_file_targets SET state = 'pending', error_code = NULL
      WHERE target = ?2 AND state = 'failed'
        AND file_id IN (SELECT id FROM import_files WHERE job_id = ?1))",
                 job, uid));
  return {};
}

SqlResult<BackupTotals> backup_totals(Connection& db, JobId job, std::string_view uid) {
  // The target is matched in the join, not in WHERE, so that files without a row still count, as
  // incomplete. Of ten files with seven done, one failed and two without a row, three are
  // incomplete.
  return db.one<BackupTotals>(R"(
      SELECT COUNT(*) FILTER (WHERE IFNULL(t.state, 'pending')
                                    NOT IN ('published', 'target_proven', 'target_backfilled')),
             COUNT(*) FILTER (WHERE t.durability_unconfirmed)
      FROM import_files f LEFT JOIN import_file_targets t ON t.file_id = f.id AND t.target = ?2
      WHERE f.job_id = ?1 AND f.state IN ('catalogued', 'recorded', 'duplicate'))",
                              job, uid);
}

}  // namespace vorlen::import::copy::ledger
