#include "files/library_roots.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/guarded.h"
#include "base/thread.h"
#include "files/drive.h"

namespace vorlen::files {
namespace {

struct Table {
  std::uint64_t generation = 0;
  std::map<std::int64_t, RootHandle> open;
  // Only these may be filled in by a volume's thread, which is still to get to them.
  std::set<std::int64_t> awaited;
  // The number of the latest look begun, and of the change that set each root that was set.
  std::uint64_t looks = 0;
  std::map<std::int64_t, std::uint64_t> set_by;
};

// The roots of one table that lie on one drive.
struct Work {
  std::uint64_t generation;
  std::vector<RootPath> roots;
};

// A drive is listed while its thread runs, with the work that it is to do next. Known by the drive
// rather than by where it is mounted, so that a drive mounted again at the same place is opened
// afresh while a thread still hangs on the one before.
using Volumes = std::map<DriveRef, std::optional<Work>>;

RootHandle to_handle(SourceResult<Dir> opened) {
  return opened ? std::make_shared<const Dir>(std::move(*opened)) : nullptr;
}

}  // namespace

struct LibraryRoots::State {
  Guarded<Table> table;
  Guarded<Volumes> volumes;
  std::condition_variable volume_done;

  std::uint64_t expect(const std::vector<RootPath>& roots) {
    Table next;
    for (const RootPath& root : roots) next.awaited.insert(root.id);
    const auto current = table.lock();
    next.generation = current->generation + 1;
    std::swap(*current, next);  // The old folders are closed after the lock is let go.
    return current->generation;
  }

  void serve(const DriveRef& volume) {
    while (const std::optional<Work> work = take_work(volume)) open_all(*work);
    volume_done.notify_all();
  }

  std::optional<Work> take_work(const DriveRef& volume) {
    const auto running = volumes.lock();
    std::optional<Work> work = std::exchange(running->at(volume), std::nullopt);
    if (!work) running->erase(volume);
    return work;
  }

  void open_all(const Work& work) {
    for (const RootPath& root : work.roots) {
      if (table.lock()->generation != work.generation) return;
      const RootHandle handle = to_handle(open_root(root.path));
      const auto current = table.lock();
      if (current->generation == work.generation && current->awaited.erase(root.id) > 0) {
        current->open[root.id] = handle;
      }
    }
  }

  // A volume that no thread will open leaves its roots unavailable, not opening for ever.
  void give_up(std::uint64_t generation, const std::vector<RootPath>& roots) {
    const auto current = table.lock();
    if (current->generation != generation) return;
    for (const RootPath& root : roots) current->awaited.erase(root.id);
  }

  // A change with no number is newer than every look begun before it.
  bool set(std::int64_t root_id, RootHandle handle, std::optional<std::uint64_t> generation,
           std::optional<std::uint64_t> look = std::nullopt) {
    const auto current = table.lock();
    if (generation && current->generation != *generation) return false;
    std::uint64_t& set_by = current->set_by[root_id];
    if (look && *look <= set_by) return false;
    set_by = look.value_or(++current->looks);
    current->awaited.erase(root_id);
    std::swap(current->open[root_id],
              handle);  // The old folder is closed after the lock is let go.
    return true;
  }
};

SourceResult<Dir> open_root(const Path& path) {
  return Dir::open(path).map_error([](const IoError& error) {
    return SourceGuardError{SourceGuardError::Kind::root, error.kind};
  });
}

LibraryRoots::LibraryRoots() : state_(std::make_shared<State>()) {}

void LibraryRoots::open_all_within(const std::vector<RootPath>& roots, Duration wait) const {
  const MountTable mounts = read_mount_table();
  std::map<DriveRef, std::vector<RootPath>> by_volume;
  for (const RootPath& root : roots) by_volume[drives().of(root.path, mounts)].push_back(root);
  const std::uint64_t generation = state_->expect(roots);

  std::vector<RootPath> unopened;
  {
    auto running = state_->volumes.lock();
    std::vector<DriveRef> started;
    for (auto& [volume, its_roots] : by_volume) {
      // A volume that still hangs from an earlier call gets no second thread, and is not waited
      // for.
      if (!running->insert_or_assign(volume, Work{generation, its_roots}).second) continue;
      if (auto thread =
              Thread::spawn("open-roots", std::bind_front(&State::serve, state_, volume))) {
        thread->detach();
        started.push_back(volume);
      } else {
        running->erase(volume);
        std::ranges::move(its_roots, std::back_inserter(unopened));
      }
    }
    running.wait_for(state_->volume_done, wait, [&] {
      return std::ranges::none_of(started,
                                  [&](const DriveRef& key) { return running->contains(key); });
    });
  }
  state_->give_up(generation, unopened);
}

LibraryRoots LibraryRoots::bound_to_current() const {
  LibraryRoots bound = *this;
  bound.generation_ = state_->table.lock()->generation;
  return bound;
}

SourceResult<RootHandle> LibraryRoots::get(std::int64_t root_id) const {
  const auto table = state_->table.lock();
  if (generation_ && table->generation != *generation_) {
    return fail(SourceGuardError{SourceGuardError::Kind::root_unavailable});
  }
  const auto found = table->open.find(root_id);
  if (found != table->open.end() && found->second) return found->second;
  return fail(SourceGuardError{SourceGuardError::Kind::root_unavailable});
}

bool LibraryRoots::is_opening(std::int64_t root_id) const {
  const auto table = state_->table.lock();
  return (!generation_ || table->generation == *generation_) && table->awaited.contains(root_id);
}

void LibraryRoots::install_root_id(std::int64_t root_id, SourceResult<Dir> opened) const {
  state_->set(root_id, to_handle(std::move(opened)), generation_);
}

void LibraryRoots::remove_root_id(std::int64_t root_id) const {
  state_->set(root_id, nullptr, generation_);
}

RootLook LibraryRoots::begin_look(std::int64_t root_id) const {
  const auto table = state_->table.lock();
  return {root_id, generation_.value_or(table->generation), ++table->looks};
}

bool LibraryRoots::install_looked(const RootLook& look, SourceResult<Dir> opened) const {
  return state_->set(look.root_id, to_handle(std::move(opened)), look.generation, look.number);
}

}  // namespace vorlen::files
