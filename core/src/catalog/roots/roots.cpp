#include "catalog/roots/roots.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/unicode.h"
#include "base/uuid.h"
#include "files/overlap.h"
#include "files/paths.h"
#include "files/protected_library.h"

namespace vorlen::catalog {
namespace {

RootResult<void> require_empty(sqlite::Connection& db, std::int64_t root_id) {
  const auto [images, folders] = TRY(db.one<std::pair<std::int64_t, std::int64_t>>(R"(
      SELECT (SELECT count(*) FROM images WHERE root_id = ?1),
             (SELECT count(*) FROM import_folders WHERE root_id = ?1))",
                                                                                   root_id));
  if (images == 0 && folders == 0) return {};
  return fail(RootError(RootErrorCode::root_not_empty,
                        fmt::format("root {} still contains {} images or {} import folders",
                                    root_id, images, folders)));
}

}  // namespace

RootResult<Root> get_root(sqlite::Connection& db, std::int64_t root_id) {
  std::optional<Root> root =
      TRY(db.optional<Root>("SELECT id, path, revision FROM roots WHERE id = ?1", root_id));
  if (!root) return fail(RootError::not_found());
  return std::move(*root);
}

SqlResult<std::vector<Root>> list_roots(sqlite::Connection& db) {
  return db.all<Root>("SELECT id, path, revision FROM roots ORDER BY id");
}

RootResult<std::int64_t> add_root_in(sqlite::Connection& db, const Path& path, RootKind kind,
                                     std::string_view label) {
  TRY(check_root_path(path));
  TRY(upgrade::require(db, upgrade::TrialFeature::import_into_library_root));
  TRY(check_root_place(path, TRY(list_roots(db))));
  TRY(db.execute(R"(
      INSERT INTO roots (uid, kind, path, label, added_at, origin)
      VALUES (?1, ?2, ?3, ?4, datetime('now'), 'native'))",
                 new_uid(), kind, path.native(), label));
  return db.last_insert_rowid();
}

RootResult<void> remove_root(sqlite::Connection& db, std::int64_t root_id,
                             const std::function<SqlResult<void>()>& also) {
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  TRY(get_root(db, root_id));
  TRY(upgrade::require(db, upgrade::TrialFeature::delete_));
  TRY(require_empty(db, root_id));
  if (also) TRY(also());
  TRY(db.execute("DELETE FROM roots WHERE id = ?1", root_id));
  TRY(transaction.commit());
  return {};
}

RootResult<void> check_root_path(const Path& path) {
  const bool has_dots =
      std::ranges::any_of(path, [](const Path& part) { return part == "." || part == ".."; });
  if (path.is_absolute() && !has_dots && unicode::is_valid(path.native()) &&
      !path.native().contains('\0')) {
    return {};
  }
  return fail(
      RootError(RootErrorCode::invalid_root_path,
                "root path must be an absolute UTF-8 directory path without dot components"));
}

RootResult<void> check_root_place(const Path& path, std::span<const Root> others) {
  if (files::touches_protected(path)) {
    return fail(RootError(RootErrorCode::relink_protected,
                          "this location touches the protected source library"));
  }
  for (const Root& other : others) {
    if (!files::paths_overlap(path, other.path)) continue;
    return fail(RootError(RootErrorCode::root_overlap,
                          fmt::format("root overlaps existing root {}", other.id)));
  }
  return {};
}

RootResult<void> check_root_identity(const Path& path, std::span<const Root> others) {
  for (const Root& other : others) {
    if (!files::overlap_by_identity(path, other.path)) continue;
    return fail(RootError(
        RootErrorCode::root_overlap,
        fmt::format("root is the same folder as existing root {}, or overlaps it", other.id)));
  }
  return {};
}

}  // namespace vorlen::catalog
