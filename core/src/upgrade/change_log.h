#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "base/sqlite/connection.h"

namespace vorlen::upgrade {

struct ChangeLogError {
  std::string message;

  explicit ChangeLogError(std::string message) : message(std::move(message)) {}
  ChangeLogError(const sqlite::Error& error) : message("sqlite error: " + error.message) {}
};

using LogValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

template <class T>
LogValue log_value(const std::optional<T>& value) {
  return value ? LogValue(*value) : LogValue();
}

// The values of an entity's key columns, in their order.
using EntityKey = std::vector<std::string>;
// An entity's other columns, by name.
using Payload = std::map<std::string, LogValue>;

// Writes the edits of a converted library to `change_log`, under the table and column names of
// version 1.3. Only the net change is kept: an edit that restores the baseline leaves no entry.
// It works inside the caller's transaction, so that the log and the data cannot disagree.
class Recorder {
 public:
  using Status = Result<void, ChangeLogError>;

  explicit Recorder(sqlite::Connection& db) : db_(&db) {}

  Status field(std::string_view entity, const EntityKey& key, std::string_view field,
               const LogValue& before, const LogValue& after) const;
  Status entity_add(std::string_view entity, const EntityKey& key, const Payload& payload) const;
  Status set_add(std::string_view entity, const EntityKey& key, const Payload& payload) const;
  // `payload` is the element as it was.
  Status set_remove(std::string_view entity, const EntityKey& key, const Payload& payload) const;

 private:
  sqlite::Connection* db_;
};

}  // namespace vorlen::upgrade
