#include "native/browse/online_roots.h"

#include <map>

#include "files/dir.h"
#include "files/drive.h"

namespace vorlen::browse {
namespace {

constexpr std::chrono::seconds answer_lifetime(3);

bool is_empty_folder(const Path& path) {
  const auto folder = files::Dir::open(path);
  if (!folder) return false;
  const auto entries = folder->list();
  return entries && entries->empty();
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

RootReach RootProbes::online_roots(const std::vector<catalog::RootInfo>& roots,
                                   const std::vector<catalog::RootInfo>& away) {
  const auto last = last_.lock();
  if (!*last || (*last)->roots != roots || (*last)->away != away ||
      clock_.now() - (*last)->at >= answer_lifetime) {
    *last = Answer{roots, away, probe_volumes(roots, away), clock_.now()};
  }
  return (*last)->reach;
}

RootReach RootProbes::probe_volumes(const std::vector<catalog::RootInfo>& roots,
                                    const std::vector<catalog::RootInfo>& away) const {
  const files::MountTable mounts = files::read_mount_table();
  struct Group {
    std::vector<catalog::RootInfo> roots;
    std::vector<catalog::RootInfo> away;
  };
  std::map<files::DriveRef, Group> by_drive;
  for (const catalog::RootInfo& root : roots) {
    by_drive[files::drives().of(root.path, mounts)].roots.push_back(root);
  }
  for (const catalog::RootInfo& root : away) {
    by_drive[files::drives().of(root.path, mounts)].away.push_back(root);
  }

  RootReach reach;
  const auto unanswered = [&](const std::vector<catalog::RootInfo>& group) {
    for (const catalog::RootInfo& root : group) reach.not_answering.insert(root.id);
  };
  struct Found {
    std::set<std::int64_t> online;
    std::set<std::int64_t> moved;
  };
  struct Asked {
    files::Drive::Started started;
    std::shared_ptr<Found> found;
    const std::vector<catalog::RootInfo>* group;
  };
  std::vector<Asked> asked;
  for (const auto& [drive, group] : by_drive) {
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
      asked.push_back({std::move(*started), std::move(found), &group.roots});
    } else {
      unanswered(group.roots);
    }
  }

  // A root away on a drive that does not answer stays away, as it was before it was asked.
  for (Asked& each : asked) {
    if (each.started.wait() == files::Drive::Ended::in_time) {
      reach.online.merge(each.found->online);
      reach.moved.merge(each.found->moved);
    } else {
      unanswered(*each.group);
    }
  }
  return reach;
}

}  // namespace vorlen::browse
