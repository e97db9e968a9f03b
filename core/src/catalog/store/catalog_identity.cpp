#include "catalog/store/catalog_identity.h"

#include "base/json/record.h"
#include "base/log.h"
#include "base/uuid.h"
#include "files/own_folder.h"

namespace vorlen::catalog {
namespace {

constexpr std::string_view identity_key = "catalog.identity.v1";

struct StoredIdentity {
  std::string name;
  std::optional<files::SourceIdentity> file = {};
  std::optional<std::string> path = {};  // Of the file, as it was named or last found there.
};
JSON_RECORD(StoredIdentity, name, (file, omit_none), (path, omit_none));

SqlResult<std::optional<StoredIdentity>> stored_identity(sqlite::Connection& db) {
  const std::optional<std::string> text =
      TRY(db.optional<std::string>("SELECT value FROM settings WHERE key = ?1", identity_key));
  if (!text) return std::optional<StoredIdentity>();
  std::optional<StoredIdentity> stored = json::read<StoredIdentity>(*text).ok();
  if (stored && stored->name.empty()) return std::optional<StoredIdentity>();
  return stored;
}

void keep(sqlite::Connection& db, const StoredIdentity& identity) {
  const auto kept = db.execute(R"(
      INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, datetime('now'))
      ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at)",
                               identity_key, json::write(identity));
  if (!kept) log_line("the catalog's name could not be kept: {}", kept.error().message);
}

// Neither identity outlives a mount, so neither a device number nor a node that differs tells
// another file: the path does, where the file keeps the name that it was given there.
bool is_at_its_path(const StoredIdentity& stored, const files::SourceIdentity& file,
                    const std::optional<Path>& path) {
  return stored.file && files::known_only_within_a_mount(*stored.file) &&
         files::known_only_within_a_mount(file) && stored.path && path &&
         *stored.path == path->native();
}

}  // namespace

SqlResult<std::string> identify_catalog(sqlite::Connection& db,
                                        const std::optional<files::SourceIdentity>& file,
                                        const std::optional<Path>& path) {
  const std::optional<StoredIdentity> stored = TRY(stored_identity(db));
  const std::optional<std::string> at = path ? std::optional(path->native()) : std::nullopt;
  if (stored) {
    // A file that could not be looked at now is taken for the one named, as is one that was
    // named while it could not be looked at.
    if (!file || !stored->file) return stored->name;
    if (stored->file->same_across_mounts(*file)) {
      // Kept from then on, for the file to be known at its path once its share is mounted again.
      if (at && stored->path != at) keep(db, {stored->name, stored->file, at});
      return stored->name;
    }
    if (is_at_its_path(*stored, *file, path)) {
      keep(db, {stored->name, file, at});
      return stored->name;
    }
  }
  const StoredIdentity named{new_uid(), file, at};
  keep(db, named);
  return named.name;
}

bool is_same_catalog_file(sqlite::Connection& db, const files::SourceIdentity& open,
                          const files::SourceIdentity& found, std::string_view name) {
  if (found.same_across_mounts(open)) return true;
  if (!files::known_only_within_a_mount(open) || !files::known_only_within_a_mount(found)) {
    return false;
  }
  const SqlResult<std::optional<StoredIdentity>> stored = stored_identity(db);
  return stored && *stored && (*stored)->name == name;
}

}  // namespace vorlen::catalog
