#pragma once

#include "import/copy/ledger.h"

// The ledger's rows for a backup target, which is named by its `uid`: one for each file.
namespace vorlen::import::copy::ledger {

NAMED_ENUM(BackupState, pending, copying, publishing, published, target_proven, target_backfilled,
           unsafe, failed, blocked);
NAMED_ENUM(BackupError, backup_temp_unowned, backup_temp_changed, backup_unavailable,
           backup_write_failed, backup_fsync_failed, backup_verify_failed, backup_name_taken,
           backup_sidecar_name_taken, backup_incomplete);

struct BackupRow {
  std::int64_t file_id = 0;
  BackupState state = BackupState::pending;
  std::optional<BackupError> error_code = {};
  TempRecord temp = {};
  std::optional<std::string> intended_rel = {};
  std::optional<std::string> final_rel = {};
  std::optional<std::string> hash = {};  // Once a verified copy exists, published or not.
  bool dirs_durable = false;
  bool durability_unconfirmed = false;

  bool is_done() const;
};

struct BackupTotals {
  std::uint64_t incomplete = 0;
  std::uint64_t unconfirmed = 0;
};

// A pending one where none is stored yet.
SqlResult<BackupRow> load_backup(Connection& db, std::string_view uid, std::int64_t file_id);
SqlResult<void> save_backup(Connection& db, std::string_view uid, const BackupRow& row);
// Notes that the target holds a verified copy of a photo.
SqlResult<void> record_image_copy(Connection& db, std::string_view uid, std::int64_t image_id,
                                  const BackupRow& row);
// Gives the files of the job whose backup failed in an earlier run another try.
SqlResult<void> reopen_backups(Connection& db, JobId job, std::string_view uid);
// Over the files that are in the library.
SqlResult<BackupTotals> backup_totals(Connection& db, JobId job, std::string_view uid);

}  // namespace vorlen::import::copy::ledger
