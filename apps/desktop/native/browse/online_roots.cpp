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

RootReach RootProbes::online_roots(const std::vector<catalog::RootInfo>& roots) {
  const auto last = last_.lock();
  if (!*last || (*last)->roots != roots || clock_.now() - (*last)->at >= answer_lifetime) {
    *last = Answer{roots, probe_volumes(roots), clock_.now()};
  }
  return (*last)->reach;
}

RootReach RootProbes::probe_volumes(const std::vector<catalog::RootInfo>& roots) const {
  const files::MountTable mounts = files::read_mount_table();
  std::map<files::DriveRef, std::vector<catalog::RootInfo>> by_drive;
  for (const catalog::RootInfo& root : roots) {
    by_drive[files::drives().of(root.path, mounts)].push_back(root);
  }

  RootReach reach;
  const auto unanswered = [&](const std::vector<catalog::RootInfo>& group) {
    for (const catalog::RootInfo& root : group) reach.not_answering.insert(root.id);
  };
  struct Asked {
    files::Drive::Started started;
    std::shared_ptr<std::set<std::int64_t>> found;
    const std::vector<catalog::RootInfo>* group;
  };
  std::vector<Asked> asked;
  for (const auto& [drive, group] : by_drive) {
    // A drive that still keeps an earlier look waiting past its limit is not asked again.
    auto found = std::make_shared<std::set<std::int64_t>>();
    std::optional<files::Drive::Started> started =
        drive->start(patience_, [found, group, mounts, probe = probe_] {
          for (const catalog::RootInfo& root : group) {
            if (probe(root.path, mounts)) found->insert(root.id);
          }
        });
    if (started) {
      asked.push_back({std::move(*started), std::move(found), &group});
    } else {
      unanswered(group);
    }
  }

  for (Asked& each : asked) {
    if (each.started.end.wait_until(each.started.deadline) == std::future_status::ready) {
      reach.online.merge(*each.found);
    } else {
      unanswered(*each.group);
    }
  }
  return reach;
}

}  // namespace vorlen::browse
