/*
 * Turns a make and model into a row id: from the map if it was seen before, else from the table,
 * else by a new row. The map is only a shortcut, so dropping it costs no more than another query.
 */
#include "import/cataloguing/gear_ids.h"

#include <fmt/core.h>

namespace vorlen::import {
namespace {

constexpr std::size_t max_remembered = 4096;

}  // namespace

SqlResult<std::optional<std::int64_t>> GearIds::name_id(sqlite::Connection& db,
                                                        const GearName& name) {
  if (!name.make && !name.model) return std::optional<std::int64_t>();
  if (const auto known = ids_.find(name); known != ids_.end()) return std::optional(known->second);

  const std::int64_t id = TRY(find_or_insert(db, name));
  // Emptied before the insert, so the map never holds more than max_remembered names.
  if (ids_.size() >= max_remembered) forget();
  ids_.emplace(name, id);
  return std::optional(id);
}

SqlResult<std::int64_t> GearIds::find_or_insert(sqlite::Connection& db,
                                                const GearName& name) const {
  // IS also matches NULL, so a name without a make finds its row again.
  const auto id = TRY(db.optional<std::int64_t>(
      fmt::format("SELECT id FROM {} WHERE make IS ?1 AND model IS ?2", table_), name.make,
      name.model));
  if (id) return *id;
  TRY(db.execute(fmt::format("INSERT INTO {} (make, model) VALUES (?1, ?2)", table_), name.make,
                 name.model));
  return db.last_insert_rowid();
}

}  // namespace vorlen::import
