#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/named_enum.h"
#include "base/sqlite/error.h"
#include "upgrade/change_log.h"
#include "upgrade/trial.h"

namespace vorlen::catalog {

// What the commands choose the user's message by.
NAMED_ENUM(EditErrorCode, trial_restricted, upgrade_state_blocked, upgrade_journal_unavailable,
           catalog_not_converted, invalid_id, invalid_text, not_found, scene_not_in_shoot,
           image_not_in_shoot, move_confirmation_required, limit_exceeded, remove_unsupported,
           synced_shoot, revision_conflict, cull_operation_discarded, no_cull_operation,
           change_log_failed, catalog_failed, sync_failed, sync_updating, path_refused,
           history_too_large, disk_full);

// Why an edit of the catalog was refused or failed. Nothing of such an edit is written.
struct EditError {
  EditErrorCode code;
  std::string message;  // For diagnostics only.
  // Binding sync to the connection, and then trying again, may help.
  bool sync_unbound = false;
  // Of `disk_full`: the catalog on the disk that is full, where it is known.
  std::string full_disk_file = {};

  // For the codes that have one fixed message.
  EditError(EditErrorCode code);
  EditError(EditErrorCode code, std::string message) : code(code), message(std::move(message)) {}
  EditError(const sqlite::Error& error);
  EditError(const upgrade::TrialError& error);
  EditError(const upgrade::ChangeLogError& error);

  // `kind` is "shoot", "image", "scene" or "burst".
  static EditError not_found(std::string_view kind);
  static EditError invalid_text(std::string_view field);
};

template <class T>
using Edited = Result<T, EditError>;

// Whether `text` is 1 to `max_bytes` bytes long and has no control character.
bool is_printable(std::string_view text, std::size_t max_bytes);
// A uid is 1 to 128 printable bytes.
Edited<void> check_uid(std::string_view uid);
// A name or the like, trimmed as it is stored. What is left must be 1 to 512 printable bytes.
Edited<std::string> check_text(std::string_view text, std::string_view field);

}  // namespace vorlen::catalog
