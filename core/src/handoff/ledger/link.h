#pragma once

#include <memory>

#include "base/guarded.h"
#include "base/sqlite/connection.h"
#include "handoff/ledger/error.h"

namespace vorlen::handoff::ledger {

// The connection that a run keeps its ledger through, held for one call at a time: a run waits on
// its drives between calls, and no such wait keeps the connection, nor what the connection keeps
// of the library. Closing it waits for the call under way, if any, and every later call is refused
// as `closed`, with nothing written: the job stays as that run left it, as after a kill, and the
// next run continues it.
class LedgerLink {
 public:
  // Over a connection that outlives the link and that it never closes.
  explicit LedgerLink(sqlite::Connection& db)
      : db_(std::shared_ptr<sqlite::Connection>(std::shared_ptr<void>(), &db)) {}
  // Over a connection of its own, which goes when the link is closed.
  explicit LedgerLink(std::shared_ptr<sqlite::Connection> db) : db_(std::move(db)) {}

  LedgerLink(const LedgerLink&) = delete;
  LedgerLink& operator=(const LedgerLink&) = delete;

  // Answers what `call` answers with the connection, held for that call alone, or `closed`. The
  // call must not use the link again.
  template <class Call>
  auto with(Call&& call) const {
    using Answer = std::invoke_result_t<Call, sqlite::Connection&>;
    const auto db = db_.lock();
    if (*db == nullptr) return Answer(fail(LedgerError(LedgerError::Kind::closed)));
    return std::forward<Call>(call)(**db);
  }

  // Once the call under way has ended. The connection is closed before this returns.
  void close() { db_.lock()->reset(); }

 private:
  Guarded<std::shared_ptr<sqlite::Connection>> db_;
};

}  // namespace vorlen::handoff::ledger
