#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "base/thread.h"
#include "catalog/store/catalog_connection.h"

namespace vorlen::catalog {

// Folds a library's write-ahead log back into its catalog on a thread and connection of its own, so
// that no commit waits for the disk. Its checkpoints are passive: they never wait for a reader or a
// writer, and never hold the write lock. It ends when stopped, or soon after its library closes.
class WalCheckpointer {
 public:
  struct Policy {
    int wal_pages = default_checkpoint_pages;  // A commit that leaves the log this long.
    std::chrono::milliseconds quiet = std::chrono::seconds(1);  // Or this long without a commit.
  };

  // Fails when the catalog keeps no write-ahead log, when no connection can be opened, or when the
  // library has a checkpointer already.
  static SqlResult<WalCheckpointer> start(CatalogConnection& writer, Policy policy);
  static SqlResult<WalCheckpointer> start(CatalogConnection& writer) { return start(writer, {}); }

  WalCheckpointer(WalCheckpointer&&) noexcept = default;
  WalCheckpointer& operator=(WalCheckpointer&& other) noexcept;
  ~WalCheckpointer() { stop(); }

  // Interrupts a checkpoint under way, ends the thread and closes its connection. The library's
  // commits checkpoint the log themselves again afterwards.
  void stop();
  // How many checkpoints it has run to their end, whatever they could fold back.
  std::uint64_t checkpoints() const { return *checkpoints_; }

 private:
  WalCheckpointer() = default;

  CatalogLease::Share lease_;
  std::shared_ptr<std::atomic<std::uint64_t>> checkpoints_;
  sqlite::InterruptHandle interrupt_;
  Thread thread_;
};

}  // namespace vorlen::catalog
