#pragma once

#include <functional>
#include <memory>
#include <set>

#include "base/clock.h"
#include "base/guarded.h"
#include "catalog/browse/shoot_list.h"
#include "files/mounts.h"

namespace vorlen::browse {

// Whether the folder is there. A mount point with nothing mounted on it is not.
bool root_is_reachable(const Path& root, const files::MountTable& mounts);

// Whether the folder is gone from a drive that is there: the folder that held it still is, as the
// folder list judges a folder that was moved, renamed or deleted, rather than one whose drive left.
bool root_has_moved(const Path& root, const files::MountTable& mounts);

// Which roots can be reached, and which are on a drive that has yet to answer; of the others, which
// have gone from a drive that is there. The rest are on a drive that is not.
struct RootReach {
  std::set<std::int64_t> online;
  std::set<std::int64_t> not_answering;
  std::set<std::int64_t> moved;

  bool operator==(const RootReach&) const = default;
};

// Finds out which roots can be reached without ever hanging on a drive that does not answer.
class RootProbes {
 public:
  using Probe = std::function<bool(const Path& root, const files::MountTable& mounts)>;

  explicit RootProbes(const Clock& clock, Probe probe = root_is_reachable,
                      Duration patience = std::chrono::milliseconds(500))
      : clock_(clock), probe_(std::move(probe)), patience_(patience) {}

  // Online are those found in time, each drive's looked at through that drive. Those whose look
  // did not end in time, or whose drive does not answer, do not answer. Of the others, and of the
  // roots `away`, which the catalog could not open, whether they moved is asked on the same looks.
  // The same question within three seconds gets the same answer.
  RootReach online_roots(const std::vector<catalog::RootInfo>& roots,
                         const std::vector<catalog::RootInfo>& away = {});

 private:
  struct Answer {
    std::vector<catalog::RootInfo> roots;
    std::vector<catalog::RootInfo> away;
    RootReach reach;
    Instant at;
  };

  RootReach probe_volumes(const std::vector<catalog::RootInfo>& roots,
                          const std::vector<catalog::RootInfo>& away) const;

  const Clock& clock_;
  Probe probe_;
  Duration patience_;
  Guarded<std::optional<Answer>> last_;
};

}  // namespace vorlen::browse
