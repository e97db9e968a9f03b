#pragma once

#include <fmt/core.h>

#include "base/sqlite/statement.h"

// What search statements are put together from.
namespace vorlen::catalog::search {

// The name of a row of `cameras` or `lenses`.
constexpr std::string_view device_name_sql =
    "trim(coalesce(make, '') || ' ' || coalesce(model, ''))";

// The values of one statement. Nothing that the user typed becomes part of its text. The value that
// was bound last must be used; earlier ones need not be.
struct Parameters {
  std::vector<sqlite::Value> values;

  // Answers the placeholder.
  std::string bind(sqlite::Value value) {
    values.push_back(std::move(value));
    return fmt::format("?{}", values.size());
  }
};

// A statement and the values of its placeholders.
struct BoundSql {
  std::string sql;
  Parameters parameters;
};

// True when `text` holds the case-folded `key`. Both are SQL.
inline std::string holds(std::string_view text, std::string_view key) {
  return fmt::format("instr(vorlen_casefold({}), {}) > 0", text, key);
}

}  // namespace vorlen::catalog::search
