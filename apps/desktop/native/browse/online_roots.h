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

// Finds out which roots can be reached without ever hanging on a drive that does not answer.
class RootProbes {
 public:
  using Probe = std::function<bool(const Path& root, const files::MountTable& mounts)>;

  explicit RootProbes(const Clock& clock, Probe probe = root_is_reachable,
                      Duration patience = std::chrono::milliseconds(500))
      : clock_(clock), probe_(std::move(probe)), patience_(patience) {}

  // The ids of those that answered in time. A volume that is still keeping an earlier probe waiting
  // is not asked again, and the same question within three seconds gets the same answer.
  std::set<std::int64_t> online_roots(const std::vector<catalog::RootInfo>& roots);

 private:
  struct Answer {
    std::vector<catalog::RootInfo> roots;
    std::set<std::int64_t> online;
    Instant at;
  };

  std::set<std::int64_t> probe_volumes(const std::vector<catalog::RootInfo>& roots) const;

  const Clock& clock_;
  Probe probe_;
  Duration patience_;
  Guarded<std::optional<Answer>> last_;
  std::shared_ptr<Guarded<std::set<Path>>> stuck_volumes_ =
      std::make_shared<Guarded<std::set<Path>>>();
};

}  // namespace vorlen::browse
