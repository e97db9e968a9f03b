#pragma once

#include "base/json/codec.h"
#include "base/sqlite/connection.h"
#include "catalog/sync/error.h"

// What sync remembers in the catalog's `settings` table.
namespace vorlen::catalog::sync {

// A value that does not read as a `T` is invalid for the reason `what`.
template <class T>
SyncResult<std::optional<T>> load(sqlite::Connection& db, std::string_view key,
                                  std::string_view what) {
  const auto text = TRY(db.optional<std::string>("SELECT value FROM settings WHERE key = ?1", key));
  if (!text) return std::optional<T>();
  auto value = json::read<T>(*text).ok();
  if (!value) return fail(SyncError::invalid(what));
  return value;
}

template <class T>
SyncResult<void> store(sqlite::Connection& db, std::string_view key, const T& value) {
  TRY(db.execute(R"(
      INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, datetime('now'))
      ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at)",
                 key, json::write(value)));
  return {};
}

}  // namespace vorlen::catalog::sync
