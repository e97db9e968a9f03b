/*
 * Wraps one SQLite connection with a statement cache, transactions that undo themselves, and
 * interruption from other threads. SQL that callers pass in goes through prepare or execute_batch,
 * and both first settle a rollback that is still owed. Prepared statements leave the cache while
 * they are in use and come back through give_back.
 */
#include "base/sqlite/connection.h"

#include <sqlite3.h>

#include <unordered_map>

#include "base/text.h"

namespace vorlen::sqlite {
namespace {

// Room for every fixed statement; only SQL that is put together at run time can fill it.
constexpr std::size_t max_cached_statements = 512;

int flags_of(Access access) {
  // NOMUTEX leaves out SQLite's own locking, so two threads must not use a connection at once.
  // EXRESCODE makes calls return extended error codes.
  constexpr int common = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI | SQLITE_OPEN_EXRESCODE;
  if (access == Access::read_only) return common | SQLITE_OPEN_READONLY;
  return common | SQLITE_OPEN_READWRITE | (access == Access::create ? SQLITE_OPEN_CREATE : 0);
}

}  // namespace

// Lives on the heap so that its address stays the same when the Connection moves, since statements
// are created with a reference to it.
struct Connection::State final : StatementCache {
  sqlite3* db = nullptr;
  InterruptHandle interrupt;
  // Keyed by the text that each statement holds. One that is in use is not in here, so the same
  // SQL can run inside its own loop.
  std::unordered_map<std::string_view, sqlite3_stmt*> idle;
  bool rollback_owed = false;

  // The shared pointer is cleared under its lock before closing, so that no interrupt from another
  // thread can reach a closed connection.
  ~State() {
    *interrupt.db_->lock() = nullptr;
    finalize_idle();
    sqlite3_close_v2(db);
  }

  void give_back(sqlite3_stmt* handle) override {
    if (idle.size() >= max_cached_statements) finalize_idle();
    // When the same SQL ran inside itself, two handles come back for one key. The first is kept
    // and the second finalized.
    if (!idle.try_emplace(sqlite3_sql(handle), handle).second) sqlite3_finalize(handle);
  }

  void finalize_idle() {
    // The keys point into text that the statements own, so the map is emptied before they are
    // finalized.
    for (const auto& [sql, handle] : std::exchange(idle, {})) sqlite3_finalize(handle);
  }
};

// The source is left without a connection, so that only one of the two rolls back. The transaction
// points at the Connection object itself, which must stay in place until it ends.
Transaction::Transaction(Transaction&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), nested_(other.nested_) {}

Transaction::~Transaction() {
  // Some failures make SQLite roll back by itself.
  if (db_ == nullptr || !db_->in_transaction()) return;
  // ROLLBACK TO undoes the changes but keeps the savepoint open, so RELEASE must follow.
  if (db_->execute_batch(nested_ ? "ROLLBACK TO nested; RELEASE nested" : "ROLLBACK")) return;
  // A statement still under way can refuse it. Then the whole transaction goes before the
  // connection runs anything else, so that nothing of this part is ever committed.
  if (db_->in_transaction()) db_->owe_rollback();
}

SqlResult<void> Transaction::commit() {
  TRY(db_->execute(nested_ ? "RELEASE nested" : "COMMIT"));
  // Reached only on success. After a failed commit the pointer stays, and the destructor rolls
  // back.
  db_ = nullptr;
  return {};
}

void InterruptHandle::interrupt() const {
  // The lock is held during the call, so the connection cannot close in between.
  if (const auto db = db_->lock(); *db != nullptr) sqlite3_interrupt(*db);
}

bool InterruptHandle::is_closed() const {
  return db_->copy() == nullptr;
}

Connection::Connection(std::unique_ptr<State> state) : state_(std::move(state)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

SqlResult<Connection> Connection::open(const std::string& path, Access access) {
  // Made before opening, so that its destructor also closes the handle of a failed attempt.
  Connection connection(std::make_unique<State>());
  State& state = *connection.state_;
  if (sqlite3_open_v2(path.c_str(), &state.db, flags_of(access), nullptr) != SQLITE_OK) {
    return fail(connection.last_error());
  }
  *state.interrupt.db_->lock() = state.db;
  return connection;
}

void Connection::owe_rollback() {
  state_->rollback_owed = true;
}

SqlResult<void> Connection::settle_rollback() {
  if (!state_->rollback_owed) return {};
  // Calls sqlite3_exec directly, because execute_batch would come back here. If it is refused
  // again, the debt stays and the caller's SQL does not run.
  if (in_transaction() &&
      sqlite3_exec(handle(), "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail(last_error());
  state_->rollback_owed = false;
  return {};
}

SqlResult<void> Connection::execute_batch(std::string_view sql) {
  TRY(settle_rollback());
  if (sqlite3_exec(handle(), std::string(sql).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail(last_error());
  }
  return {};
}

SqlResult<Statement> Connection::prepare(std::string_view sql) {
  TRY(settle_rollback());
  // Spaces around the SQL would otherwise miss the cache, and at the end they would look like a
  // second statement below.
  sql = text::trim(sql);
  if (const auto cached = state_->idle.extract(sql)) return Statement(cached.mapped(), *state_);

  sqlite3_stmt* prepared = nullptr;
  const char* rest = nullptr;
  if (sqlite3_prepare_v3(handle(), sql.data(), static_cast<int>(sql.size()),
                         SQLITE_PREPARE_PERSISTENT, &prepared, &rest) != SQLITE_OK) {
    return fail(last_error());
  }
  Statement statement(prepared, *state_);
  // Nothing is prepared from empty text or a lone comment. In "SELECT 1; DELETE FROM shoots" the
  // rest begins after the first semicolon, short of the end.
  if (prepared == nullptr || rest != sql.data() + sql.size()) {
    return fail(Error{0, "exactly one statement was expected"});
  }
  return statement;
}

SqlResult<std::int64_t> Connection::run_to_end(Statement statement) {
  while (TRY(statement.step())) {}
  return sqlite3_changes64(handle());
}

SqlResult<Transaction> Connection::begin_immediate() {
  TRY(execute("BEGIN IMMEDIATE"));
  return Transaction(*this, false);
}

SqlResult<Transaction> Connection::begin_deferred() {
  TRY(execute("BEGIN DEFERRED"));
  return Transaction(*this, false);
}

SqlResult<Transaction> Connection::savepoint() {
  // Nested savepoints share this name. SQLite picks the most recent one, so they must end in
  // reverse order.
  TRY(execute("SAVEPOINT nested"));
  return Transaction(*this, true);
}

bool Connection::in_transaction() const {
  return sqlite3_get_autocommit(handle()) == 0;
}

std::int64_t Connection::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(handle());
}

std::int64_t Connection::total_changes() const {
  return sqlite3_total_changes64(handle());
}

std::string Connection::path() const {
  const char* name = sqlite3_db_filename(handle(), "main");
  return name != nullptr ? name : "";
}

void Connection::set_busy_timeout(std::chrono::milliseconds timeout) {
  sqlite3_busy_timeout(handle(), static_cast<int>(timeout.count()));
}

InterruptHandle Connection::interrupt_handle() const {
  return state_->interrupt;
}

sqlite3* Connection::handle() const {
  return state_->db;
}

Error Connection::last_error() const {
  // The error is that of the latest call on this connection, so it must be read before another
  // call replaces it.
  const char* file = sqlite3_db_filename(handle(), "main");
  return {sqlite3_extended_errcode(handle()), sqlite3_errmsg(handle()),
          file != nullptr ? file : ""};
}

}  // namespace vorlen::sqlite
