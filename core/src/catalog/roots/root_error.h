#pragma once

#include <string>

#include "base/sqlite/error.h"
#include "upgrade/trial.h"

namespace vorlen::catalog {

NAMED_ENUM(RootErrorCode, invalid_root_path, invalid_root_kind, root_not_found, root_overlap,
           root_not_empty, trial_restricted, vrn_257_required, upgrade_state_blocked,
           upgrade_journal_unavailable, relink_target_missing, relink_target_unopenable,
           root_separator_mismatch, relink_retry, unsafe_image_path, too_many_images,
           path_key_collision, relink_protected, relink_identity_unavailable, relink_size_mismatch,
           relink_fingerprint_mismatch, relink_unverifiable, relink_identity_read,
           relink_outside_roots, path_key_failed, root_catalog_failed, root_elsewhere);

// Why a root could not be added, removed or pointed elsewhere. The message holds no path.
struct RootError {
  RootErrorCode code;
  std::string message;
  // Of `root_elsewhere`: the root that the folder is; of `root_overlap`, where it is known, a root
  // that the folder holds at a new place.
  std::optional<std::int64_t> root_id = {};

  RootError(RootErrorCode code, std::string message) : code(code), message(std::move(message)) {}
  RootError(const sqlite::Error& error)
      : RootError(RootErrorCode::root_catalog_failed, error.message) {}
  RootError(const upgrade::TrialError& error);

  static RootError not_found();
  // For a failure to reach the location that the user chose.
  static RootError unreachable_target(const IoError& error);
};

template <class T>
using RootResult = Result<T, RootError>;

}  // namespace vorlen::catalog
