#include "native/browse/online_roots.h"

#include <algorithm>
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

bool RootProbes::is_fresh(const Kept::value_type& kept, Instant now) const {
  const auto& [drive, answer] = kept;
  // A drive unmounted meanwhile is another once it is mounted again.
  const std::shared_ptr<const files::Drive> same = answer.drive.lock();
  if (same.get() != drive || now - answer.at >= answer_lifetime) return false;
  // Once its first answer has come, or is past waiting for, the drive is asked again.
  if (answer.before_its_pace && (same->calls_under_way() == 0 || !answers_slowly(*same))) {
    return false;
  }
  // Once the look that did not end in time has ended, or the drive that had nothing to give a
  // look gives something again, the drive may well answer the next.
  if (answer.unlooked && same->is_answering()) return false;
  return !answer.late_look ||
         answer.late_look->wait_for(Duration::zero()) != std::future_status::ready;
}

RootReach RootProbes::online_roots(const std::vector<catalog::RootInfo>& roots,
                                   const std::vector<catalog::RootInfo>& away) {
  const files::MountTable mounts = files::read_mount_table();
  Answers asked;
  for (const catalog::RootInfo& root : roots) {
    asked[files::drives().of(root.path, mounts)].roots.push_back(root);
  }
  for (const catalog::RootInfo& root : away) {
    asked[files::drives().of(root.path, mounts)].away.push_back(root);
  }

  // The answers kept are read, and those found are kept, under the lock; no drive is waited on
  // under it, so that a list that only reads what is kept never waits on a drive either.
  Answers answered;
  {
    const auto kept = answers_.lock();
    const Instant now = clock_.now();
    std::erase_if(*kept, [&](const auto& each) { return !is_fresh(each, now); });
    for (auto each = asked.begin(); each != asked.end();) {
      const auto found = kept->find(each->first.get());
      if (found != kept->end() && found->second.roots == each->second.roots &&
          found->second.away == each->second.away) {
        answered.emplace(each->first, found->second);
        each = asked.erase(each);
      } else {
        ++each;
      }
    }
  }
  Answers probed = probe_drives(asked, mounts);
  {
    const auto kept = answers_.lock();
    for (auto& [drive, answer] : probed) (*kept)[drive.get()] = answer;
  }
  for (const auto& [drive, answer] : probed) {
    if (answer.before_its_pace) await_first_answer(drive);
  }
  answered.merge(probed);

  RootReach reach;
  for (auto& [drive, answer] : answered) {
    reach.online.insert(answer.reach.online.begin(), answer.reach.online.end());
    reach.not_answering.insert(answer.reach.not_answering.begin(),
                               answer.reach.not_answering.end());
    reach.moved.insert(answer.reach.moved.begin(), answer.reach.moved.end());
  }
  return reach;
}

std::optional<RootProbes::Told> RootProbes::told(const catalog::RootInfo& root) const {
  const files::DriveRef drive = files::drives().of(root.path);
  const auto kept = answers_.lock();
  const auto found = kept->find(drive.get());
  // Root ids start afresh in every catalog: one of another library that was at the same place is
  // the same folder.
  const auto asked_of = [&](const std::vector<catalog::RootInfo>& asked) {
    return std::ranges::any_of(asked, [&](const catalog::RootInfo& each) {
      return each.id == root.id && each.path == root.path;
    });
  };
  if (found == kept->end() || !is_fresh(*found, clock_.now()) ||
      (!asked_of(found->second.roots) && !asked_of(found->second.away))) {
    return std::nullopt;
  }
  const RootReach& reach = found->second.reach;
  if (reach.online.contains(root.id)) return Told::online;
  if (reach.not_answering.contains(root.id)) return Told::not_answering;
  return reach.moved.contains(root.id) ? Told::moved : Told::away;
}

RootProbes::Answers RootProbes::probe_drives(const Answers& asked,
                                             const files::MountTable& mounts) const {
  struct Found {
    std::set<std::int64_t> online;
    std::set<std::int64_t> moved;
  };
  struct Look {
    files::Drive::Started started;
    std::shared_ptr<Found> found;
  };
  Answers answers;
  std::map<files::DriveRef, Look> looks;
  for (const auto& [drive, group] : asked) {
    Answer& answer = answers[drive];
    answer.drive = drive;
    answer.roots = group.roots;
    answer.away = group.away;
    // A drive that still keeps an earlier look waiting past its limit is not asked again.
    auto found = std::make_shared<Found>();
    std::optional<files::Drive::Started> started = drive->start(
        patience_, [found, roots = group.roots, away = group.away, mounts, probe = probe_] {
          for (const catalog::RootInfo& root : roots) {
            if (probe(root.path, mounts)) {
              found->online.insert(root.id);
            } else if (root_has_moved(root.path, mounts)) {
              found->moved.insert(root.id);  // Since the catalog opened it.
            }
          }
          for (const catalog::RootInfo& root : away) {
            if (root_has_moved(root.path, mounts)) found->moved.insert(root.id);
          }
        });
    if (started) looks.emplace(drive, Look{std::move(*started), std::move(found)});
  }

  // A root on a drive that has been seen to take longer than the look to answer, and that gives
  // the calls under way something within that, is taken to be there: it is slow, not gone. So is
  // one on a drive that has yet to show its pace, as at a launch's first look at a share, for a
  // while. A root away on such a drive stays away, as it was before it was asked; on a drive that
  // does not answer, it does not answer, as the others there.
  for (auto& [drive, answer] : answers) {
    const auto look = looks.find(drive);
    const auto each_root = [&](std::set<std::int64_t>& into) {
      for (const catalog::RootInfo& root : answer.roots) into.insert(root.id);
    };
    const auto unanswered = [&] {
      each_root(answer.reach.not_answering);
      for (const catalog::RootInfo& root : answer.away) answer.reach.not_answering.insert(root.id);
    };
    if (look != looks.end() && look->second.started.wait() == files::Drive::Ended::in_time) {
      answer.reach.online = std::move(look->second.found->online);
      answer.reach.moved = std::move(look->second.found->moved);
    } else if (answers_slowly(*drive)) {
      each_root(answer.reach.online);
      answer.before_its_pace = !drive->has_shown_its_pace();
    } else if (look == looks.end()) {
      unanswered();
      answer.unlooked = true;
    } else {
      answer.late_look = std::move(look->second.started.end).share();
      unanswered();
    }
    answer.at = clock_.now();
  }
  return answers;
}

}  // namespace vorlen::browse
