#include "native/browse/online_roots.h"

#include <map>

#include "files/dir.h"
#include "files/drive.h"

namespace vorlen::browse {
namespace {

constexpr std::chrono::seconds answer_lifetime(3);
// How often a drive's first answer is looked for.
constexpr std::chrono::milliseconds first_answer_slice(50);

bool is_empty_folder(const Path& path) {
  const auto folder = files::Dir::open(path);
  if (!folder) return false;
  const auto entries = folder->list();
  return entries && entries->empty();
}

// Returns once the drive has answered the calls under way, or is no longer taken for slow, or has
// gone; holding it only while it looks, so that a drive that leaves is forgotten.
void wait_for_first_answer(const std::weak_ptr<files::Drive>& weak, Duration patience,
                           Duration first_answer) {
  while (const files::DriveRef drive = weak.lock()) {
    if (drive->calls_under_way() == 0 || !drive->answers_slowly(patience, first_answer)) return;
    std::this_thread::sleep_for(first_answer_slice);
  }
}

// The roots that the catalog opened, and those that it could not, by their drives.
struct Group {
  std::vector<catalog::RootInfo> roots;
  std::vector<catalog::RootInfo> away;
};
std::map<files::DriveRef, Group> by_drive(const std::vector<catalog::RootInfo>& roots,
                                          const std::vector<catalog::RootInfo>& away,
                                          const files::MountTable& mounts) {
  std::map<files::DriveRef, Group> groups;
  for (const catalog::RootInfo& root : roots) {
    groups[files::drives().of(root.path, mounts)].roots.push_back(root);
  }
  for (const catalog::RootInfo& root : away) {
    groups[files::drives().of(root.path, mounts)].away.push_back(root);
  }
  return groups;
}

}  // namespace

bool root_is_reachable(const Path& root, const files::MountTable& mounts) {
  if (!files::stat_path(root)) return false;
  // An ordinary folder can lie where drives are mounted too, but then it has the photos in it.
  const std::optional<Path> drive = files::drive_folder(root);
  return !drive || files::volume_key(root, mounts) == drive || !is_empty_folder(root);
}

bool root_has_moved(const Path& root, const files::MountTable& mounts) {
  const Path folder = (root / "").parent_path();
  if (files::stat_path(folder)) return false;
  const std::optional<Path> drive = files::drive_folder(folder);
  if (drive && files::volume_key(folder, mounts) != *drive) return false;
  const IoResult<files::Metadata> parent = files::stat_path(folder.parent_path());
  return parent && parent->is_dir();
}

RootProbes::~RootProbes() {
  shared_->told.exchange(nullptr);
}

RootReach RootProbes::online_roots(const std::vector<catalog::RootInfo>& roots,
                                   const std::vector<catalog::RootInfo>& away) {
  const auto last = last_.lock();
  if (*last && (*last)->roots == roots && (*last)->away == away &&
      clock_.now() - (*last)->at < answer_lifetime) {
    return (*last)->reach;
  }
  std::vector<files::DriveRef> unknown;
  RootReach reach = probe_volumes(roots, away, unknown);
  // Asked afresh until each drive has shown its pace, since the page asks again once it has.
  *last = unknown.empty() ? std::optional(Answer{roots, away, reach, clock_.now()}) : std::nullopt;
  for (const files::DriveRef& drive : unknown) await_first_answer(drive);
  return reach;
}

void RootProbes::await_first_answer(const files::DriveRef& drive) const {
  if (!shared_->awaited.lock()->insert(drive.get()).second) return;
  auto waiter = Thread::spawn("vrn-first-answer",
                              [shared = shared_, weak = std::weak_ptr(drive), key = drive.get(),
                               patience = patience_, first = first_answer_] {
                                wait_for_first_answer(weak, patience, first);
                                shared->awaited.lock()->erase(key);
                                // Under the lock, so that this is never told once its owner has
                                // gone.
                                const auto told = shared->told.lock();
                                if (*told) (*told)();
                              });
  if (!waiter) {
    shared_->awaited.lock()->erase(drive.get());
    return;
  }
  waiter->detach();
}

RootReach RootProbes::probe_volumes(const std::vector<catalog::RootInfo>& roots,
                                    const std::vector<catalog::RootInfo>& away,
                                    std::vector<files::DriveRef>& unknown) const {
  const files::MountTable mounts = files::read_mount_table();
  const std::map<files::DriveRef, Group> groups = by_drive(roots, away, mounts);
  RootReach reach;
  // A look that did not end in time: a drive that answers slowly is taken to be there, and one
  // that has shown no pace yet is waited for beside the looks; the others do not answer.
  const auto judged_late = [&](const files::DriveRef& drive,
                               const std::vector<catalog::RootInfo>& group) {
    const bool slow = drive->answers_slowly(patience_, first_answer_);
    for (const catalog::RootInfo& root : group) {
      (slow ? reach.online : reach.not_answering).insert(root.id);
    }
    if (slow && !drive->has_shown_its_pace()) unknown.push_back(drive);
  };
  struct Found {
    std::set<std::int64_t> online;
    std::set<std::int64_t> moved;
  };
  struct Asked {
    files::DriveRef drive;
    files::Drive::Started started;
    std::shared_ptr<Found> found;
    const std::vector<catalog::RootInfo>* group;
  };
  std::vector<Asked> asked;
  for (const auto& [drive, group] : groups) {
    // A drive that still keeps an earlier look waiting past its limit is not asked again.
    auto found = std::make_shared<Found>();
    std::optional<files::Drive::Started> started =
        drive->start(patience_, [found, group, mounts, probe = probe_] {
          for (const catalog::RootInfo& root : group.roots) {
            if (probe(root.path, mounts)) {
              found->online.insert(root.id);
            } else if (root_has_moved(root.path, mounts)) {
              found->moved.insert(root.id);  // Since the catalog opened it.
            }
          }
          for (const catalog::RootInfo& root : group.away) {
            if (root_has_moved(root.path, mounts)) found->moved.insert(root.id);
          }
        });
    if (started) {
      asked.push_back({drive, std::move(*started), std::move(found), &group.roots});
    } else {
      judged_late(drive, group.roots);
    }
  }

  // A root away on a drive that does not answer stays away, as it was before it was asked. One on
  // a drive that has been seen to take longer than the look to answer, and that gives the calls
  // under way something within that, is taken to be there: it is slow, not gone. So is one on a
  // drive that has yet to show its pace, as at a launch's first look at a share, for a while.
  for (Asked& each : asked) {
    if (each.started.wait() == files::Drive::Ended::in_time) {
      reach.online.merge(each.found->online);
      reach.moved.merge(each.found->moved);
    } else {
      judged_late(each.drive, *each.group);
    }
  }
  return reach;
}

}  // namespace vorlen::browse
