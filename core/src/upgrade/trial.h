#pragma once

#include <string>
#include <string_view>

#include "base/named_enum.h"
#include "base/sqlite/connection.h"
#include "files/descriptor.h"

// The gate that every edit passes. A library converted from version 1.3 stays in a trial until its
// owner accepts the upgrade, and must until then be able to go back.
namespace vorlen::upgrade {

enum class LibraryMode { normal, trial, accepted };

// What an edit does. Those from `import_into_library_root` on could not be taken back to 1.3.
NAMED_ENUM(TrialFeature, cull, tag, people, shoots, filters, search, import_into_library_root,
           delete_, relink, replace, export_, archive, sync, proofing, account_change);

NAMED_ENUM(TrialErrorCode, trial_restricted, upgrade_state_blocked, upgrade_journal_unavailable,
           catalog_not_converted, catalog_failed);

struct TrialError {
  TrialErrorCode kind;
  std::string message;

  static TrialError restricted(TrialFeature feature);

  std::string_view code() const { return name_of(kind); }
};

// This version converts no library, so every catalog that it opens is in the normal mode.
Result<LibraryMode, TrialError> library_mode(sqlite::Connection& db);

// The library's mode, unless it is the trial and that forbids `feature`.
Result<LibraryMode, TrialError> require(sqlite::Connection& db, TrialFeature feature);

// The library's folder; nothing for a catalog in memory.
std::optional<Path> catalog_data_dir(const sqlite::Connection& db);

}  // namespace vorlen::upgrade
