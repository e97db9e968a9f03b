#pragma once

#include <concepts>
#include <string>

#include "base/sqlite/connection.h"
#include "catalog/store/edit_error.h"

// The frame that every edit shares. A function whose name ends in `_in` is a step inside its
// caller's transaction; the others run their own.
namespace vorlen::catalog {

using upgrade::LibraryMode;
using upgrade::TrialFeature;

// Runs `edit` in one immediate transaction, which is rolled back if it fails. Refused if the
// upgrade trial forbids `feature`.
template <std::invocable<LibraryMode> Edit>
auto run_edit(sqlite::Connection& db, TrialFeature feature, Edit edit)
    -> std::invoke_result_t<Edit, LibraryMode> {
  const LibraryMode mode = TRY(upgrade::require(db, feature));
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  auto result = edit(mode);
  if (result) TRY(transaction.commit());
  return result;
}

// The time stamp of shoot and membership edits: "2024-05-01 09:30:12", in UTC.
SqlResult<std::string> catalog_now(sqlite::Connection& db);

// The row that a uid names; `invalid_id` or `not_found` otherwise.
Edited<std::int64_t> shoot_row_id(sqlite::Connection& db, std::string_view uid);
Edited<std::int64_t> scene_row_id(sqlite::Connection& db, std::string_view uid);
Edited<std::int64_t> image_row_id(sqlite::Connection& db, std::string_view uid);

}  // namespace vorlen::catalog
