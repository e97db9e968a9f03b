/*
 * Records the SQL that a connection runs during a piece of work, and the virtual machine steps it
 * took, through SQLite's trace hook.
 */
#include "testing/statements.h"

#include <sqlite3.h>

#include <algorithm>

namespace vorlen::testing {
namespace {

int note(unsigned event, void* seen, void* statement, void* text) {
  auto& ran = *static_cast<Statements*>(seen);
  auto* const prepared = static_cast<sqlite3_stmt*>(statement);
  if (event == SQLITE_TRACE_STMT) {
    const std::string_view said = static_cast<const char*>(text);
    // For a trigger SQLite passes a comment starting with "--", which is kept as it is. Expansion
    // may also give null, and then the unexpanded text is used.
    char* sql = said.starts_with("--") ? nullptr : sqlite3_expanded_sql(prepared);
    ran.sql.emplace_back(sql != nullptr ? std::string_view(sql) : said);
    sqlite3_free(sql);
  } else {
    // The final 1 resets the counter, so a statement that is run again adds only its new steps.
    ran.steps += sqlite3_stmt_status(prepared, SQLITE_STMTSTATUS_VM_STEP, 1);
  }
  return 0;
}

}  // namespace

// A plain substring search: "images" also matches "shoot_images".
bool Statements::any_reads(std::string_view table) const {
  return std::ranges::any_of(sql, [&](const std::string& statement) {
    return statement.find(table) != std::string::npos;
  });
}

Statements statements_of(sqlite::Connection& db, const std::function<void()>& work) {
  Statements ran;
  sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, note, &ran);
  work();
  sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
  return ran;
}

}  // namespace vorlen::testing
