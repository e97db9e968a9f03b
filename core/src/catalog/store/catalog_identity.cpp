#include "catalog/store/catalog_identity.h"

#include "base/json/record.h"
#include "base/log.h"
#include "base/uuid.h"

namespace vorlen::catalog {
namespace {

constexpr std::string_view identity_key = "catalog.identity.v1";

struct StoredIdentity {
  std::string name;
  std::optional<files::SourceIdentity> file = {};
};
JSON_RECORD(StoredIdentity, name, (file, omit_none));

}  // namespace

SqlResult<std::string> identify_catalog(sqlite::Connection& db,
                                        const std::optional<files::SourceIdentity>& file) {
  const std::optional<std::string> text =
      TRY(db.optional<std::string>("SELECT value FROM settings WHERE key = ?1", identity_key));
  const std::optional<StoredIdentity> stored =
      text ? json::read<StoredIdentity>(*text).ok() : std::nullopt;
  if (stored && !stored->name.empty()) {
    // A file that could not be looked at now is taken for the one named, as is one that was
    // named while it could not be looked at.
    if (!file || !stored->file || stored->file->same_across_mounts(*file)) return stored->name;
  }
  const StoredIdentity named{new_uid(), file};
  const auto kept = db.execute(R"(
      INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, datetime('now'))
      ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at)",
                               identity_key, json::write(named));
  if (!kept) log_line("the catalog's name could not be kept: {}", kept.error().message);
  return named.name;
}

}  // namespace vorlen::catalog
