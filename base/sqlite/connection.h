#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/guarded.h"
#include "base/sqlite/statement.h"

struct sqlite3;

namespace vorlen::sqlite {

class Connection;

enum class Access { read_only, read_write, create };

// Rolls back unless it is committed.
class [[nodiscard]] Transaction {
 public:
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  SqlResult<void> commit();

 private:
  friend class Connection;
  Transaction(Connection& db, bool nested) : db_(&db), nested_(nested) {}

  Connection* db_;
  bool nested_;
};

// Stops what its connection is running, from any thread. Harmless once the connection has closed.
class InterruptHandle {
 public:
  void interrupt() const;
  bool is_closed() const;

 private:
  friend class Connection;
  std::shared_ptr<Guarded<sqlite3*>> db_ = std::make_shared<Guarded<sqlite3*>>();
};

// One connection, for one thread at a time. Statements are prepared once and kept; `args` are bound
// as ?1, ?2 and so on, and `Row` is what `Statement::row` takes.
//
//   const ShootRow shoot = TRY(db.one<ShootRow>("SELECT id, name FROM shoots WHERE uid = ?1",
//   uid));
class Connection {
 public:
  // `path` is a file's path, ":memory:" or a "file:" URI.
  static SqlResult<Connection> open(const std::string& path, Access access);

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  // Runs any number of statements without parameters, and does not keep them.
  SqlResult<void> execute_batch(std::string_view sql);

  // Runs one statement and answers how many rows it changed.
  template <class... Args>
  SqlResult<std::int64_t> execute(std::string_view sql, const Args&... args) {
    return run_to_end(TRY(query(sql, args...)));
  }

  // The first row, which must exist.
  template <class Row, class... Args>
  SqlResult<Row> one(std::string_view sql, const Args&... args) {
    std::optional<Row> row = TRY(optional<Row>(sql, args...));
    if (!row) return fail(Error{0, "the query returned no rows"});
    return std::move(*row);
  }

  // The first row, if there is one.
  template <class Row, class... Args>
  SqlResult<std::optional<Row>> optional(std::string_view sql, const Args&... args) {
    Statement statement = TRY(query(sql, args...));
    if (!TRY(statement.step())) return std::optional<Row>();
    return std::optional<Row>(std::in_place, TRY(statement.row<Row>()));
  }

  template <class Row, class... Args>
  SqlResult<std::vector<Row>> all(std::string_view sql, const Args&... args) {
    std::vector<Row> rows;
    TRY(each<Row>(sql, [&](Row&& row) { rows.push_back(std::move(row)); }, args...));
    return rows;
  }

  // Hands each row to `visit` without collecting them.
  template <class Row, class Visit, class... Args>
  SqlResult<void> each(std::string_view sql, Visit visit, const Args&... args) {
    Statement statement = TRY(query(sql, args...));
    while (TRY(statement.step())) visit(TRY(statement.row<Row>()));
    return {};
  }

  // The same, with each row as it decodes, so that a row that cannot be decoded is the caller's to
  // skip: only a failure to step ends the loop.
  template <class Row, class Visit, class... Args>
  SqlResult<void> each_decoded(std::string_view sql, Visit visit, const Args&... args) {
    Statement statement = TRY(query(sql, args...));
    while (TRY(statement.step())) visit(statement.row<Row>());
    return {};
  }

  // Every row that decodes. One that does not is handed, as its error, to `left_out` and is not
  // listed; only a failure to step is an error.
  template <class Row, class LeftOut, class... Args>
  SqlResult<std::vector<Row>> all_decoded(std::string_view sql, LeftOut left_out,
                                          const Args&... args) {
    std::vector<Row> rows;
    TRY(each_decoded<Row>(
        sql,
        [&](SqlResult<Row>&& row) {
          if (row) {
            rows.push_back(std::move(*row));
          } else {
            left_out(row.error());
          }
        },
        args...));
    return rows;
  }

  // A bound statement, for a loop that stops early or can fail.
  template <class... Args>
  SqlResult<Statement> query(std::string_view sql, const Args&... args) {
    Statement statement = TRY(prepare(sql));
    TRY(statement.bind(args...));
    return statement;
  }

  SqlResult<Statement> prepare(std::string_view sql);

  // For writing: takes the write lock at once, so that it cannot be refused half-way.
  SqlResult<Transaction> begin_immediate();
  // For reading: every query sees the same state.
  SqlResult<Transaction> begin_deferred();
  // A part of an open transaction that can be rolled back alone.
  SqlResult<Transaction> savepoint();
  bool in_transaction() const;

  std::int64_t last_insert_rowid() const;
  // Rows changed through this connection since it was opened.
  std::int64_t total_changes() const;
  // The main database's file; empty for one in memory.
  std::string path() const;
  void set_busy_timeout(std::chrono::milliseconds timeout);
  InterruptHandle interrupt_handle() const;

  // For the parts of SQLite that have no wrapper here, with the error of the last such call.
  sqlite3* handle() const;
  Error last_error() const;

 private:
  struct State;
  explicit Connection(std::unique_ptr<State> state);

  friend class Transaction;

  SqlResult<std::int64_t> run_to_end(Statement statement);
  // A rollback that a statement under way refused is made before anything else runs here.
  void owe_rollback();
  SqlResult<void> settle_rollback();

  std::unique_ptr<State> state_;
};

}  // namespace vorlen::sqlite
