/*
 * Finds the row ids and the time stamp that edits write with; the three uid lookups share one
 * helper and differ in their SQL and the noun of their error.
 */
#include "catalog/edits/transaction.h"

namespace vorlen::catalog {
namespace {

Edited<std::int64_t> row_id(sqlite::Connection& db, std::string_view sql, std::string_view uid,
                            std::string_view kind) {
  // Checked before the query, so `not_found` means a well-formed uid that no row has.
  TRY(check_uid(uid));
  const auto id = TRY(db.optional<std::int64_t>(sql, uid));
  if (!id) return fail(EditError::not_found(kind));
  return *id;
}

}  // namespace

SqlResult<std::string> catalog_now(sqlite::Connection& db) {
  return db.one<std::string>("SELECT datetime('now')");
}

Edited<std::int64_t> shoot_row_id(sqlite::Connection& db, std::string_view uid) {
  return row_id(db, "SELECT id FROM shoots WHERE uid = ?1", uid, "shoot");
}

Edited<std::int64_t> scene_row_id(sqlite::Connection& db, std::string_view uid) {
  return row_id(db, "SELECT id FROM scenes WHERE uid = ?1", uid, "scene");
}

Edited<std::int64_t> image_row_id(sqlite::Connection& db, std::string_view uid) {
  return row_id(db, "SELECT id FROM images WHERE uid = ?1", uid, "image");
}

}  // namespace vorlen::catalog
