#pragma once

#include "base/json/record.h"
#include "catalog/store/edit_error.h"

namespace vorlen {

// Codes are only ever added.
NAMED_ENUM(ImportErrorCode, no_catalog_open, invalid_import_request, invalid_root_id,
           invalid_cursor, root_not_found, root_unavailable, import_target_not_found,
           shoot_not_found, too_many_subfolders, trial_restricted, upgrade_state_blocked,
           upgrade_journal_unavailable, catalog_not_converted, catalog_failed, change_log_failed,
           invalid_id, invalid_text, not_found, limit_exceeded, remove_unsupported,
           cull_operation_discarded, no_cull_operation, shoot_importing, shoot_folder_unavailable,
           host_action_failed, import_catalog_failed, import_queue_full, page_size_out_of_range,
           path_refused, source_contains_roots, source_not_a_folder, source_token_invalid,
           copy_destination_overlaps_source, destination_denied, dates_not_read,
           location_unavailable, location_changed, location_not_set, copy_destination_may_be_source,
           location_cannot_publish, location_probe_cleanup, image_offline, image_missing,
           synced_shoot, sync_failed, sync_updating, scene_not_in_shoot, image_not_in_shoot,
           move_confirmation_required, history_too_large, revision_conflict, job_not_found,
           job_not_resumable, job_not_stopped, internal_error, setting_unreadable, job_not_saved,
           catalog_disk_full, copy_aborted, catalog_drive_away, source_in_library_elsewhere,
           card_not_in, destination_in_library_elsewhere, trash_not_answering,
           folder_not_answering);

// The error of the import, source, grid, cull and shoot commands. Its message is fixed by its code,
// so nothing of the failure behind it reaches the interface.
struct BoundaryError {
  ImportErrorCode code;
  std::string message;
  std::optional<Failure> cause;  // Reported in place of what `code` stands for.
  // Of `source_in_library_elsewhere` and `destination_in_library_elsewhere`: the library's folder
  // that it is, to be located there; of `source_contains_roots`, where one moved here, the
  // library's folder that it holds.
  std::optional<std::string> root_id = {};

  BoundaryError(ImportErrorCode code = ImportErrorCode::internal_error,
                std::optional<Failure> cause = std::nullopt);
  // These two write the failure to standard error.
  BoundaryError(const catalog::EditError& error);
  BoundaryError(const sqlite::Error& error);

  // For a code of the core's; `internal_error` where there is none like it.
  static BoundaryError from_core(std::string_view code);
  // `catalog_disk_full`, naming the drive that holds `file`, the catalog, where it is known.
  static BoundaryError disk_full(std::string_view file);
  // “the drive “Name”” or “this computer's disk”, for the disk that holds `file`.
  static std::string disk_of(std::string_view file);
  // `folder_not_answering`, naming the drive that holds `folder` where the mount table names it.
  static BoundaryError not_answering(const Path& folder);
  // `setting_unreadable`, naming the setting by its title in the settings.
  static BoundaryError unreadable_setting(std::string_view title);
};
JSON_RECORD(BoundaryError, code, message, root_id);

Failure classify(const BoundaryError& error);

template <class T>
using BoundaryResult = Result<T, BoundaryError>;

}  // namespace vorlen
