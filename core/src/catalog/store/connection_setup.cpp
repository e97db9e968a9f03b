#include "catalog/store/connection_setup.h"

#include <fmt/core.h>
#include <sqlite3.h>

#include <thread>

#include "base/scope_exit.h"
#include "base/text.h"
#include "base/unicode.h"
#include "catalog/store/commit_watch.h"

namespace vorlen::catalog {
namespace {

constexpr int max_lock_attempts = 5000;

std::optional<std::string> folded(sqlite3_value* argument) {
  if (sqlite3_value_type(argument) != SQLITE_TEXT) return std::nullopt;
  const unsigned char* bytes = sqlite3_value_text(argument);
  const std::string_view value = ByteView(bytes, sqlite3_value_bytes(argument)).text();
  if (text::is_ascii(value)) return text::ascii_lower(value);
  return unicode::is_valid(value) ? std::optional(unicode::casefold(value)) : std::nullopt;
}

void casefold(sqlite3_context* context, int /*count*/, sqlite3_value** arguments) {
  if (const std::optional<std::string> result = folded(*arguments)) {
    sqlite3_result_text64(context, result->data(), result->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else {
    sqlite3_result_error(context, "vorlen_casefold takes valid UTF-8 text", -1);
  }
}

int wait_for_lock(void* /*context*/, int attempts) {
  if (attempts >= max_lock_attempts) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 1;
}

}  // namespace

SqlResult<void> register_casefold(sqlite::Connection& db) {
  if (sqlite3_create_function_v2(db.handle(), "vorlen_casefold", 1,
                                 SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, casefold, nullptr,
                                 nullptr, nullptr) != SQLITE_OK) {
    return fail(db.last_error());
  }
  return {};
}

void install_busy_handler(sqlite::Connection& db) {
  sqlite3_busy_handler(db.handle(), wait_for_lock, nullptr);
}

SqlResult<void> prepare_for_writing(sqlite::Connection& db) {
  install_busy_handler(db);
  // Every statement that fires a trigger keeps a journal of its own; in memory that costs no calls.
  // A checkpoint waits for the disk, and by default would hold up one decision in a hundred. The
  // connections of an open library hand their checkpoints to its `CommitWatch` instead.
  TRY(db.execute_batch(fmt::format(R"(
      PRAGMA journal_mode = WAL;
      PRAGMA synchronous = NORMAL;
      PRAGMA wal_autocheckpoint = {};
      PRAGMA foreign_keys = ON;
      PRAGMA temp_store = MEMORY;)",
                                   default_checkpoint_pages)));
  return register_casefold(db);
}

SqlResult<void> write_durably(sqlite::Connection& db,
                              const std::function<SqlResult<void>()>& write) {
  constexpr int full = 2;
  const bool raise = TRY(db.one<int>("PRAGMA synchronous")) < full;
  if (raise) TRY(db.execute_batch("PRAGMA synchronous = FULL"));
  const ScopeExit restore([&] {
    if (raise) (void)db.execute_batch("PRAGMA synchronous = NORMAL");
  });
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  TRY(write());
  return transaction.commit();
}

}  // namespace vorlen::catalog
