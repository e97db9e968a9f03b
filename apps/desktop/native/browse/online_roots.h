#pragma once

#include <functional>
#include <future>
#include <map>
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

// Finds out which roots can be reached without ever hanging on a drive that does not answer, and
// keeps one answer a drive for a while, so that every list that names a root tells it alike.
class RootProbes {
 public:
  using Probe = std::function<bool(const Path& root, const files::MountTable& mounts)>;

  // What a root was found to be by the last look at its drive.
  enum class Told { online, not_answering, moved, away };

  explicit RootProbes(const Clock& clock, Probe probe = root_is_reachable,
                      Duration patience = std::chrono::milliseconds(500),
                      Duration first_answer = files::Drive::first_answer_patience)
      : clock_(clock), probe_(std::move(probe)), patience_(patience), first_answer_(first_answer) {}
  RootProbes(const RootProbes&) = delete;
  RootProbes& operator=(const RootProbes&) = delete;
  ~RootProbes();

  // Online are those found in time, each drive's looked at through that drive. Those whose look
  // did not end in time, or whose drive does not answer, do not answer, unless the drive answers
  // slowly (`Drive::answers_slowly`), as one may that has yet to show its pace. Of the others, and
  // of the roots `away`, which the catalog could not open, whether they moved is asked on the same
  // looks; one away on a drive that does not answer does not answer either. A drive asked of the
  // same roots within three seconds gives the same answer, unless it was that it does not answer
  // and, since, the look that it did not answer in time has ended, or the drive that gave the
  // look no place answers again.
  RootReach online_roots(const std::vector<catalog::RootInfo>& roots,
                         const std::vector<catalog::RootInfo>& away = {});

  // What the answer that its drive would give `online_roots` now found `root` to be, where the
  // drive was asked of it, among the roots that the catalog opened or those that it could not;
  // nothing where it was not, and nothing is asked of any drive here.
  std::optional<Told> told(const catalog::RootInfo& root) const;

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

  // One drive's answer, of the roots it was asked of.
  struct Answer {
    std::vector<catalog::RootInfo> roots;
    std::vector<catalog::RootInfo> away;
    RootReach reach;
    Instant at;
    // The look that it did not answer in time, where it had one.
    std::optional<std::shared_future<void>> late_look;
    // Told without a look, the drive having no place for one or answering nothing: kept only
    // while the drive still answers nothing.
    bool unlooked = false;
    // Kept no longer than anybody else keeps the drive.
    std::weak_ptr<const files::Drive> drive;
    // Taken for there before the drive had shown its pace: kept only while its first answer is
    // waited for.
    bool before_its_pace = false;
  };
  using Answers = std::map<files::DriveRef, Answer>;
  using Kept = std::map<const files::Drive*, Answer>;

  bool is_fresh(const Kept::value_type& kept, Instant now) const;
  Answers probe_drives(const Answers& asked, const files::MountTable& mounts) const;
  // Whether a drive that looks could not tell of in time is taken for one that answers slowly.
  bool answers_slowly(const files::Drive& drive) const {
    return drive.answers_slowly(patience_, first_answer_);
  }
  // Waits, beside the looks, for the first answer of a drive that has shown no pace yet.
  void await_first_answer(const files::DriveRef& drive) const;

  const Clock& clock_;
  Probe probe_;
  Duration patience_;
  Duration first_answer_;
  Guarded<Kept> answers_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace vorlen::browse
