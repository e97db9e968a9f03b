#include "catalog/store/commit_watch.h"

#include <sqlite3.h>

namespace vorlen::catalog {
namespace {

constexpr int pages_past_any_checkpointer = 4;

int on_commit(void* watch, sqlite3* db, const char* name, int wal_pages) {
  if (static_cast<CommitWatch*>(watch)->committed(wal_pages)) {
    // What SQLite's own automatic checkpoint does; it never waits for readers or writers.
    (void)sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
  return SQLITE_OK;
}

}  // namespace

void CommitWatch::watch(sqlite::Connection& db) {
  sqlite3_wal_hook(db.handle(), on_commit, this);
}

bool CommitWatch::attach(int threshold) {
  const std::lock_guard lock(mutex_);
  if (attached_) return false;
  attached_ = true;
  threshold_ = threshold;
  seen_commits_ = commits_;
  return true;
}

void CommitWatch::detach() {
  {
    const std::lock_guard lock(mutex_);
    attached_ = false;
    threshold_ = default_checkpoint_pages;
  }
  changed_.notify_all();
}

CommitWatch::Wake CommitWatch::wait_until_due(std::chrono::milliseconds quiet) {
  std::unique_lock lock(mutex_);
  const Steady::time_point gave_up = Steady::now() + quiet;
  while (true) {
    if (!attached_) return Wake::detached;
    const bool fresh = commits_ != seen_commits_;
    const Steady::time_point now = Steady::now();
    // Past the limit the commits fold the log back themselves, and a checkpoint here would only
    // keep theirs from getting the lock.
    const bool grown =
        wal_pages_ >= threshold_ && wal_pages_ < threshold_ * pages_past_any_checkpointer;
    if (fresh && (grown || now >= last_commit_ + quiet)) {
      seen_commits_ = commits_;
      return Wake::due;
    }
    if (!fresh && now >= gave_up) return Wake::idle;
    changed_.wait_until(lock, fresh ? last_commit_ + quiet : gave_up);
  }
}

bool CommitWatch::committed(int wal_pages) {
  bool itself = false;
  {
    const std::lock_guard lock(mutex_);
    wal_pages_ = wal_pages;
    ++commits_;
    last_commit_ = Steady::now();
    itself =
        attached_ ? wal_pages >= threshold_ * pages_past_any_checkpointer : wal_pages >= threshold_;
  }
  changed_.notify_all();
  return itself;
}

}  // namespace vorlen::catalog
