/*
 * Starts, runs and stops a background thread that checkpoints the catalog's write-ahead log. start
 * checks the journal mode, opens a worker connection and claims the library's CommitWatch before
 * the thread begins. The thread sleeps in that watch and wakes to run a checkpoint or to end. stop
 * detaches from the watch, interrupts and joins, in that order. The count of checkpoints is shared
 * between the thread and its owner.
 */
#include "catalog/store/wal_checkpointer.h"

#include <sqlite3.h>

#include "base/log.h"

namespace vorlen::catalog {
namespace {

using Counter = std::shared_ptr<std::atomic<std::uint64_t>>;

void checkpoint(sqlite::Connection& db, std::atomic<std::uint64_t>& done) {
  // The null name covers every attached database, and a passive checkpoint answers SQLITE_OK even
  // when a reader kept some frames in the log.
  const int code =
      sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  // Busy: another connection is checkpointing. Interrupted: the checkpointer is stopping.
  if (code == SQLITE_OK) {
    ++done;
  } else if (code != SQLITE_BUSY && code != SQLITE_INTERRUPT) {
    log_line("catalog checkpoint failed: {}", db.last_error().message);
  }
}

void run(CatalogConnection db, WalCheckpointer::Policy policy, const Counter& done) {
  CommitWatch& commits = db.lease()->commits();
  while (!db.lease()->closing().is_cancelled()) {
    const CommitWatch::Wake wake = commits.wait_until_due(policy.quiet);
    // The watch is detached already, so this way out skips the detach below the loop.
    if (wake == CommitWatch::Wake::detached) return;
    if (wake == CommitWatch::Wake::due) {
      checkpoint(db, *done);
      commits.checkpointed();
    }
  }
  commits.detach();
}

}  // namespace

SqlResult<WalCheckpointer> WalCheckpointer::start(CatalogConnection& writer, Policy policy) {
  // A connection that writes would put the log back.
  if (TRY(writer.one<std::string>("PRAGMA journal_mode")) != "wal") {
    return fail(sqlite::Error{SQLITE_MISUSE, "the catalog keeps no write-ahead log"});
  }
  CatalogConnection db = TRY(writer.open_worker());
  // It never writes, and its checkpoints are all of its own.
  TRY(db.execute_batch("PRAGMA wal_autocheckpoint = 0"));
  CommitWatch& commits = writer.lease()->commits();
  if (!commits.attach(policy.wal_pages)) {
    return fail(sqlite::Error{SQLITE_MISUSE, "the library's log has a checkpointer already"});
  }
  WalCheckpointer started;
  started.lease_ = writer.lease();
  // Shared with the thread, so that the count stays valid when this object is moved.
  started.checkpoints_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  started.interrupt_ = db.interrupt_handle();
  auto spawned = Thread::spawn("vorlen-ckpt",
                               [db = std::move(db), policy, done = started.checkpoints_]() mutable {
                                 run(std::move(db), policy, done);
                               });
  if (!spawned) {
    commits.detach();
    return fail(sqlite::Error{SQLITE_ERROR, "no thread for the catalog's checkpoints"});
  }
  started.thread_ = std::move(*spawned);
  return started;
}

WalCheckpointer& WalCheckpointer::operator=(WalCheckpointer&& other) noexcept {
  stop();
  lease_ = std::move(other.lease_);
  checkpoints_ = std::move(other.checkpoints_);
  interrupt_ = std::move(other.interrupt_);
  thread_ = std::move(other.thread_);
  return *this;
}

void WalCheckpointer::stop() {
  if (!lease_) return;
  // Detaching ends a wait, but a checkpoint under way needs the interrupt; join comes last because
  // it blocks until the thread has left its loop.
  lease_->commits().detach();
  interrupt_.interrupt();
  thread_.join();
  lease_.reset();
}

}  // namespace vorlen::catalog
