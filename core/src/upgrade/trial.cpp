/*
 * Decides by the library's mode whether an edit may go ahead, and names the refused feature in the
 * error.
 */
#include "upgrade/trial.h"

#include <fmt/core.h>

namespace vorlen::upgrade {

TrialError TrialError::restricted(TrialFeature feature) {
  return {TrialErrorCode::trial_restricted,
          fmt::format("{} is disabled during the trial", name_of(feature))};
}

Result<LibraryMode, TrialError> library_mode(sqlite::Connection& /*db*/) {
  return LibraryMode::normal;
}

Result<LibraryMode, TrialError> require(sqlite::Connection& db, TrialFeature feature) {
  const LibraryMode mode = TRY(library_mode(db));
  // The order of `TrialFeature` is part of this rule: a new feature must be placed before or after
  // `import_into_library_root` according to whether the trial allows it.
  if (mode == LibraryMode::trial && feature >= TrialFeature::import_into_library_root) {
    return fail(TrialError::restricted(feature));
  }
  return mode;
}

std::optional<Path> catalog_data_dir(const sqlite::Connection& db) {
  const Path file = db.path();
  return file.empty() ? std::nullopt : std::optional(file.parent_path());
}

}  // namespace vorlen::upgrade
