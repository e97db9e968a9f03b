#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/connection.h"

// What a connection ran, for tests that bound what an action reads: a cost that must not grow with
// the library is told by its statements and the steps that SQLite's machine took over them.
namespace vorlen::testing {

struct Statements {
  std::vector<std::string> sql;  // Each as it ran, with its values; a trigger's as its name.
  std::int64_t steps = 0;

  bool any_reads(std::string_view table) const;
};

// Those that `db` ran while `work` did.
Statements statements_of(sqlite::Connection& db, const std::function<void()>& work);

}  // namespace vorlen::testing
