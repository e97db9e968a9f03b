#include "catalog/store/commit_watch.h"

#include <sqlite3.h>

#include <algorithm>

namespace vorlen::catalog {
namespace {

constexpr int pages_past_any_checkpointer = 4;
constexpr auto first_spacing = std::chrono::milliseconds(1);
constexpr auto longest_spacing = std::chrono::milliseconds(4);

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
  const Steady::time_point began = Steady::now();
  const Steady::time_point gave_up = began + quiet;
  // A log that did not start again after the last checkpoint had commits land while it ran. The
  // next has little to fold back and may end between two commits; while they keep coming too
  // closely for that, each waits twice as long as the last, up to a few milliseconds, so as not
  // to sync the disk for every commit. Waiting longer lets more pile up for each, so that none
  // ends in a gap and the log grows to the limit instead.
  const Steady::time_point spaced = began + spacing_;
  while (true) {
    if (!attached_) return Wake::detached;
    const bool fresh = commits_ != seen_commits_;
    const Steady::time_point now = Steady::now();
    // Past the limit the commits fold the log back themselves, and a checkpoint here would only
    // keep theirs from getting the lock.
    const bool grown =
        wal_pages_ >= threshold_ && wal_pages_ < threshold_ * pages_past_any_checkpointer;
    const Steady::time_point quiet_after = last_commit_ + quiet;
    if (fresh && now >= quiet_after) {
      seen_commits_ = commits_;
      checkpointing_ = true;
      return Wake::due;
    }
    if (fresh && grown && now >= spaced) {
      seen_commits_ = commits_;
      spacing_ = std::clamp<Steady::duration>(spacing_ * 2, first_spacing, longest_spacing);
      checkpointing_ = true;
      return Wake::due;
    }
    if (!fresh && now >= gave_up) return Wake::idle;
    changed_.wait_until(lock, !fresh  ? gave_up
                              : grown ? std::min(spaced, quiet_after)
                                      : quiet_after);
  }
}

void CommitWatch::checkpointed() {
  {
    const std::lock_guard lock(mutex_);
    checkpointing_ = false;
  }
  changed_.notify_all();
}

bool CommitWatch::committed(int wal_pages) {
  bool itself = false;
  {
    std::unique_lock lock(mutex_);
    wal_pages_ = wal_pages;
    if (wal_pages < threshold_) spacing_ = {};  // It started again.
    ++commits_;
    last_commit_ = Steady::now();
    if (!attached_) {
      itself = wal_pages >= threshold_;
    } else if (wal_pages >= threshold_ * pages_past_any_checkpointer) {
      itself = true;
      // Its checkpoint would find the lock taken, and do nothing.
      changed_.wait(lock, [this] { return !checkpointing_ || !attached_; });
    }
  }
  changed_.notify_all();
  return itself;
}

}  // namespace vorlen::catalog
