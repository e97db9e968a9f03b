#pragma once

#include <span>
#include <vector>

#include "preview/scheduler/error.h"
#include "preview/store/preview_store.h"

namespace vorlen::preview {

// A photo whose first preview is to be bettered by a full decode.
struct PendingUpgrade {
  std::int64_t root_id = 0;
  std::string uid;
  std::string relative_path;
  files::ContentStamp identity;  // Of the original when it was queued.
};

// The upgrades that are still to be made, in a small database beside the previews. Every call opens
// its own connection, so copies can be used on any thread.
class UpgradeBacklog {
 public:
  struct Row {
    std::int64_t rowid = 0;
    PendingUpgrade upgrade;
  };

  // Makes the file if need be, and refuses one that a newer version wrote.
  static SchedulerResult<UpgradeBacklog> open(const PreviewStore& store);

  // A photo that is in it already keeps its place and gets a fresh start.
  SchedulerResult<void> enqueue(const PendingUpgrade& upgrade) const;
  // These two leave an entry alone that has been queued again for a changed original. After its
  // third failed attempt an entry is no longer offered or counted.
  SchedulerResult<void> complete(const PendingUpgrade& upgrade) const;
  SchedulerResult<void> record_failed_attempt(const PendingUpgrade& upgrade) const;
  // All or none. Answers how many of them were in it.
  SchedulerResult<std::uint64_t> remove_uids(std::span<const std::string> uids) const;

  // The next page, in the order queued; 0 is before the first.
  SchedulerResult<std::vector<Row>> pending_after(std::int64_t rowid) const;
  SchedulerResult<std::uint64_t> count() const;

 private:
  explicit UpgradeBacklog(Path path) : path_(std::move(path)) {}

  Path path_;
};

// A glance for the health report: it counts up to 1000, barely waits and creates nothing.
SqlResult<std::uint32_t> pending_upgrade_count(const PreviewStore& store);

}  // namespace vorlen::preview
