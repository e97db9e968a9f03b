#include "native/browse/online_roots.h"

#include <future>
#include <map>

#include "base/thread.h"
#include "files/dir.h"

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
  std::map<Path, std::vector<catalog::RootInfo>> by_volume;
  for (const catalog::RootInfo& root : roots) {
    by_volume[files::volume_key(root.path, mounts)].push_back(root);
  }

  RootReach reach;
  const auto unanswered = [&](const std::vector<catalog::RootInfo>& group) {
    for (const catalog::RootInfo& root : group) reach.not_answering.insert(root.id);
  };
  std::vector<std::pair<std::future<std::set<std::int64_t>>, const std::vector<catalog::RootInfo>*>>
      answers;
  for (const auto& [volume, group] : by_volume) {
    if (!stuck_volumes_->lock()->insert(volume).second) {
      unanswered(group);
      continue;
    }
    std::packaged_task roots_that_exist(
        [volume, group, mounts, probe = probe_, stuck = stuck_volumes_] {
          std::set<std::int64_t> found;
          for (const catalog::RootInfo& root : group) {
            if (probe(root.path, mounts)) found.insert(root.id);
          }
          stuck->lock()->erase(volume);
          return found;
        });
    auto answer = roots_that_exist.get_future();
    if (auto thread = Thread::spawn("root-probe", std::move(roots_that_exist))) {
      thread->detach();
      answers.emplace_back(std::move(answer), &group);
    } else {
      stuck_volumes_->lock()->erase(volume);
    }
  }

  const Instant deadline = std::chrono::steady_clock::now() + patience_;
  for (auto& [answer, group] : answers) {
    if (answer.wait_until(deadline) == std::future_status::ready) {
      reach.online.merge(answer.get());
    } else {
      unanswered(*group);
    }
  }
  return reach;
}

}  // namespace vorlen::browse
