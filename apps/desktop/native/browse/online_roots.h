#pragma once

#include <functional>
#include <memory>
#include <set>

#include "base/clock.h"
#include "base/guarded.h"
#include "catalog/browse/shoot_list.h"
#include "files/drive.h"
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
                      Duration patience = std::chrono::milliseconds(500),
                      Duration first_answer = files::Drive::first_answer_patience)
      : clock_(clock), probe_(std::move(probe)), patience_(patience), first_answer_(first_answer) {}
  RootProbes(const RootProbes&) = delete;
  RootProbes& operator=(const RootProbes&) = delete;
  ~RootProbes();

  // Online are those found in time, each drive's looked at through that drive. Those whose look
  // did not end in time, or whose drive does not answer, do not answer, unless the drive answers
  // slowly (`Drive::answers_slowly`). Of the others, and of the roots `away`, which the catalog
  // could not open, whether they moved is asked on the same looks. The same question within three
  // seconds gets the same answer, unless it was given before the drive had shown its pace.
  RootReach online_roots(const std::vector<catalog::RootInfo>& roots,
                         const std::vector<catalog::RootInfo>& away = {});

  // Told, on a thread of its own, once a drive that was taken for there before it had shown its
  // pace has answered the calls under way or is past waiting for: what a look finds may then have
  // changed.
  void tell_when_known(std::function<void()> told) { shared_->told.exchange(std::move(told)); }

 private:
  // What the threads that wait for a drive's first answer share with this.
  struct Shared {
    Guarded<std::function<void()>> told;
    Guarded<std::set<const files::Drive*>> awaited;
  };
  struct Answer {
    std::vector<catalog::RootInfo> roots;
    std::vector<catalog::RootInfo> away;
    RootReach reach;
    Instant at;
  };

  // `unknown` takes the drives taken for there before they had shown their pace.
  RootReach probe_volumes(const std::vector<catalog::RootInfo>& roots,
                          const std::vector<catalog::RootInfo>& away,
                          std::vector<files::DriveRef>& unknown) const;
  // Waits, beside the looks, for the first answer of a drive that has shown no pace yet.
  void await_first_answer(const files::DriveRef& drive) const;

  const Clock& clock_;
  Probe probe_;
  Duration patience_;
  Duration first_answer_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  Guarded<std::optional<Answer>> last_;
};

}  // namespace vorlen::browse
