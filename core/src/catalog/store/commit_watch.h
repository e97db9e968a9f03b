#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/sqlite/connection.h"

namespace vorlen::catalog {

// How far the write-ahead log may grow before it is folded back into the catalog.
constexpr int default_checkpoint_pages = 4000;

// What the connections that write to one library's catalog tell about their commits. While the
// library has a checkpointer, that folds the write-ahead log back and no commit waits for the disk;
// without one, a commit that leaves the log past the threshold checkpoints it at once, as SQLite
// would. A log can only start again from its beginning once it is folded back whole before the
// next write; when commits follow each other so closely that no checkpoint in the background ends
// between two of them, the log grows on. Once it reaches four times the threshold, the commits
// checkpoint it themselves, as without a checkpointer, so that it stays bounded: one that finds the
// checkpointer's own checkpoint under way waits for it to end first, since SQLite lets only one run
// at a time, and the log could otherwise grow for as long as a busy disk takes to sync.
class CommitWatch {
 public:
  // Makes `db`'s commits report here instead of checkpointing the log themselves. Setting
  // `wal_autocheckpoint` on it afterwards ends that, for a connection that checkpoints on its own.
  void watch(sqlite::Connection& db);

  enum class Wake { due, idle, detached };

  // For the checkpointer: takes the watch over, and answers false if another has it already.
  bool attach(int threshold);
  // Gives the checkpoints back to the commits, and wakes `wait_until_due`.
  void detach();
  // Waits until a checkpoint is due: a commit left the log past the threshold, or commits came
  // and then `quiet` passed without one. Answers `idle` after waiting for `quiet` with nothing due.
  // After `due`, the checkpointer's checkpoint is under way until it calls `checkpointed`.
  Wake wait_until_due(std::chrono::milliseconds quiet);
  void checkpointed();

  // Called after each commit with the log's size in pages; answers whether the commit must
  // checkpoint the log itself.
  bool committed(int wal_pages);

 private:
  using Steady = std::chrono::steady_clock;

  std::mutex mutex_;
  std::condition_variable changed_;
  int threshold_ = default_checkpoint_pages;
  bool attached_ = false;
  bool checkpointing_ = false;  // The checkpointer's own checkpoint is under way.
  int wal_pages_ = 0;
  std::uint64_t commits_ = 0;
  std::uint64_t seen_commits_ = 0;  // As of the last checkpoint that was due.
  Steady::time_point last_commit_;
  Steady::duration spacing_{};  // Between checkpoints of a log that does not start again.
};

}  // namespace vorlen::catalog
