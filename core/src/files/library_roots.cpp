#include "files/library_roots.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/guarded.h"
#include "base/listeners.h"
#include "base/thread.h"
#include "files/drive.h"
#include "files/identity.h"

namespace vorlen::files {
namespace {

using std::chrono::steady_clock;

// How long a root that was let go may take to open again before its drive is judged not to answer.
constexpr auto reopen_limit = std::chrono::seconds(2);

// A root whose folder was closed while nobody read it, so that its drive could be unmounted.
struct LetGo {
  Path path;
  SourceIdentity identity;
  DriveRef drive;  // Where it was let go; once it is mounted again, another.
  std::vector<RecordedPhoto> photos;
};

// An opening again that `get_or_open` began, and who waits to hear what it came to. It outlives
// the table that it began in, so that each of them is told.
struct Reopening {
  std::vector<LibraryRoots::Reopened> askers;
  bool told = false;  // Once its limit has passed or it has ended: later askers are told at once.
};
using ReopeningRef = std::shared_ptr<Guarded<Reopening>>;

// Tells the askers once; those who ask after are told by `get_or_open` itself.
void tell(const ReopeningRef& reopening, const SourceResult<RootHandle>& result) {
  std::vector<LibraryRoots::Reopened> askers;
  {
    const auto waiting = reopening->lock();
    if (waiting->told) return;
    waiting->told = true;
    askers = std::move(waiting->askers);
  }
  for (const LibraryRoots::Reopened& asker : askers) asker(result);
}

struct Table {
  std::uint64_t generation = 0;
  std::map<std::int64_t, RootHandle> open;
  // Only these may be filled in by a volume's thread, which is still to get to them.
  std::set<std::int64_t> awaited;
  // The number of the latest look begun, and of the change that set each root that was set.
  std::uint64_t looks = 0;
  std::map<std::int64_t, std::uint64_t> set_by;
  std::map<std::int64_t, LetGo> let_go;
  std::map<std::int64_t, Instant> asked;  // When each open root was last given out.
  // The let-go roots being opened again by `get_or_open`, until the opening ends on its drive.
  std::map<std::int64_t, ReopeningRef> reopening;
  bool waited = false;  // Whether the opening's wait for it is over.
  // Of the roots whose folders are known only within one mount, as the opening was told of them.
  std::map<std::int64_t, std::vector<RecordedPhoto>> photos;
  std::vector<IdentityRead> identities_read;  // Still to be recorded.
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

// A folder opened at a root's path, and what it was found to be where a photo of it told it.
struct Opened {
  Dir folder;
  std::optional<SourceIdentity> read_by_photos;
};

// The folder at `path`, unless the library recorded another: a disk of the same make mounted at the
// same place is not the root's, nor is another share.
SourceResult<Opened> open_recognised(const Path& path,
                                     const std::optional<SourceIdentity>& recorded,
                                     std::span<const RecordedPhoto> photos) {
  Dir folder = TRY(open_root(path));
  if (!recorded) return Opened{std::move(folder)};
  std::optional<Recognised> found = recognise(folder, *recorded, photos);
  if (!found) return fail(SourceGuardError{SourceGuardError::Kind::root_unavailable});
  std::optional<SourceIdentity> read;
  if (found->by_photos) read = std::move(found->found);
  return Opened{std::move(folder), std::move(read)};
}

RootHandle to_handle(SourceResult<Opened> opened) {
  return opened ? std::make_shared<const Dir>(std::move(opened->folder)) : nullptr;
}

// The folder at a let-go root's path, as long as it is the one that was let go.
SourceResult<Opened> open_let_go(const LetGo& closed) {
  return open_recognised(closed.path, closed.identity, closed.photos);
}

// What a let-go root's opening again found its folder to be, where a photo of it told it.
std::optional<IdentityRead> read_of(std::int64_t root_id, const LetGo& closed,
                                    const SourceResult<Opened>& opened) {
  if (!opened || !opened->read_by_photos) return std::nullopt;
  return IdentityRead{root_id, closed.path.native(), *opened->read_by_photos};
}

// What a root's entry answers at once, under the table's lock: its folder where it is open, a
// refusal where it is not of the library or of the table that `bound_to` names; nothing where it
// was let go and is to be opened again.
std::optional<SourceResult<RootHandle>> answer_at_once(Table& table, std::int64_t root_id,
                                                       std::optional<std::uint64_t> bound_to) {
  const auto unavailable = [] {
    return fail(SourceGuardError{SourceGuardError::Kind::root_unavailable});
  };
  if (bound_to && table.generation != *bound_to) return unavailable();
  if (const auto found = table.open.find(root_id); found != table.open.end() && found->second) {
    table.asked[root_id] = steady_clock::now();
    return found->second;
  }
  if (!table.let_go.contains(root_id)) return unavailable();
  return std::nullopt;
}

// What opening a let-go root again needs of the table, taken under its lock.
struct Retake {
  LetGo closed;
  std::uint64_t generation;
  std::uint64_t set_before;
};

Retake retake_of(Table& table, std::int64_t root_id) {
  return {table.let_go.at(root_id), table.generation, table.set_by[root_id]};
}

}  // namespace

struct LibraryRoots::State {
  Guarded<Table> table;
  Guarded<Volumes> volumes;
  std::condition_variable volume_done;
  Listeners<> opened_late;
  Listeners<> opened_again;

  std::uint64_t expect(const std::vector<RootPath>& roots) {
    Table next;
    for (const RootPath& root : roots) {
      next.awaited.insert(root.id);
      if (!root.photos.empty()) next.photos[root.id] = root.photos;
    }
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
      SourceResult<Opened> opened = open_recognised(root.path, root.identity, root.photos);
      std::optional<SourceIdentity> read = opened ? opened->read_by_photos : std::nullopt;
      const RootHandle handle = to_handle(std::move(opened));
      bool late = false;
      {
        const auto current = table.lock();
        if (current->generation == work.generation && current->awaited.erase(root.id) > 0) {
          current->open[root.id] = handle;
          late = current->waited;
          if (read) current->identities_read.push_back({root.id, root.path, std::move(*read)});
        }
      }
      if (late) opened_late.notify();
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
    current->let_go.erase(root_id);
    std::swap(current->open[root_id],
              handle);  // The old folder is closed after the lock is let go.
    return true;
  }

  // Sets a root that was let go and has been opened again, unless something else set it
  // meanwhile, and answers what the table holds for it then. `handle` is the caller's to close,
  // after the lock is let go.
  std::optional<RootHandle> keep_reopened(std::int64_t root_id, std::uint64_t generation,
                                          std::uint64_t set_before, const RootHandle& handle,
                                          const std::optional<IdentityRead>& read) {
    const auto current = table.lock();
    if (current->generation != generation) return std::nullopt;
    if (const auto found = current->open.find(root_id);
        found != current->open.end() && found->second) {
      return found->second;  // Opened again by another caller meanwhile.
    }
    if (current->set_by[root_id] != set_before || current->let_go.erase(root_id) == 0) {
      return std::nullopt;
    }
    current->open[root_id] = handle;
    current->asked[root_id] = steady_clock::now();
    if (read) current->identities_read.push_back(*read);
    return handle;
  }

  // Opens a root that was let go by its path, unless the folder there is another, and sets it
  // unless something else set the root meanwhile. An opening that ends after its limit still sets
  // it then, so that a drive slower than the limit is not asked again and again in vain.
  static SourceResult<RootHandle> take_again(const std::shared_ptr<State>& state,
                                             std::int64_t root_id, std::uint64_t generation,
                                             std::uint64_t set_before, const LetGo& closed) {
    const auto unavailable = [] {
      return fail(SourceGuardError{SourceGuardError::Kind::root_unavailable});
    };
    std::optional<SourceResult<Opened>> opened =
        drives()
            .of(closed.path)
            ->call_or_late(
                reopen_limit, [closed] { return open_let_go(closed); },
                [state, root_id, generation, set_before, closed](SourceResult<Opened> late) {
                  if (!late) return;
                  const std::optional<IdentityRead> read = read_of(root_id, closed, late);
                  const RootHandle handle = to_handle(std::move(late));
                  (void)state->keep_reopened(root_id, generation, set_before, handle, read);
                });
    // A drive that is there but slow is not one that is not connected.
    if (!opened) return fail(SourceGuardError{SourceGuardError::Kind::root_not_answering});
    if (!*opened) return unavailable();
    const std::optional<IdentityRead> read = read_of(root_id, closed, *opened);
    const RootHandle handle = to_handle(std::move(*opened));
    std::optional<RootHandle> kept =
        state->keep_reopened(root_id, generation, set_before, handle, read);
    if (!kept) return unavailable();
    return std::move(*kept);
  }

  // Opens a let-go root again as `take_again` does, but on a drive's call that nobody waits for:
  // its askers are told at its limit or its end, and the root counts as being opened again until
  // the call ends, so that a drive that hangs is asked nothing more meanwhile.
  static void reopen_unwaited(const std::shared_ptr<State>& state, std::int64_t root_id,
                              std::uint64_t generation, std::uint64_t set_before,
                              const LetGo& closed, const ReopeningRef& reopening) {
    const DriveRef drive = drives().of(closed.path);
    std::optional<Drive::Started> started =
        drive->start(reopen_limit, [state, root_id, generation, set_before, closed, reopening] {
          SourceResult<RootHandle> opened =
              open_again(*state, root_id, generation, set_before, closed);
          state->end_reopening(root_id, reopening);
          tell(reopening, opened);
          if (opened) state->opened_again.notify();
        });
    if (!started) {
      state->end_reopening(root_id, reopening);
    } else if (started->wait() == Drive::Ended::in_time) {
      return;
    }
    tell(reopening, fail(SourceGuardError{SourceGuardError::Kind::root_not_answering}));
  }

  static SourceResult<RootHandle> open_again(State& state, std::int64_t root_id,
                                             std::uint64_t generation, std::uint64_t set_before,
                                             const LetGo& closed) {
    SourceResult<Opened> opened = open_let_go(closed);
    const std::optional<IdentityRead> read = read_of(root_id, closed, opened);
    const RootHandle handle = to_handle(TRY(std::move(opened)));
    std::optional<RootHandle> kept =
        state.keep_reopened(root_id, generation, set_before, handle, read);
    if (!kept) return fail(SourceGuardError{SourceGuardError::Kind::root_unavailable});
    return std::move(*kept);
  }

  void end_reopening(std::int64_t root_id, const ReopeningRef& reopening) {
    const auto current = table.lock();
    if (const auto found = current->reopening.find(root_id);
        found != current->reopening.end() && found->second == reopening) {
      current->reopening.erase(found);
    }
  }
};

SourceResult<Dir> open_root(const Path& path) {
  return Dir::open(path).map_error([](const IoError& error) {
    return SourceGuardError{SourceGuardError::Kind::root, error.kind};
  });
}

LibraryRoots::LibraryRoots() : state_(std::make_shared<State>()) {}

void LibraryRoots::open_all_within(const std::vector<RootPath>& roots, Duration wait) const {
  wait_for_opening(begin_opening(roots), wait);
}

LibraryRoots::Opening LibraryRoots::begin_opening(const std::vector<RootPath>& roots) const {
  return begin_opening(roots, read_mount_table());
}

LibraryRoots::Opening LibraryRoots::begin_opening(const std::vector<RootPath>& roots,
                                                  const MountTable& mounts) const {
  std::map<DriveRef, std::vector<RootPath>> by_volume;
  for (const RootPath& root : roots) by_volume[drives().of(root.path, mounts)].push_back(root);
  const std::uint64_t generation = state_->expect(roots);

  Opening opening;
  std::vector<RootPath> unopened;
  {
    const auto running = state_->volumes.lock();
    for (auto& [volume, its_roots] : by_volume) {
      // A volume that still hangs from an earlier call gets no second thread, and is not waited
      // for.
      if (!running->insert_or_assign(volume, Work{generation, its_roots}).second) continue;
      if (auto thread =
              Thread::spawn("open-roots", std::bind_front(&State::serve, state_, volume))) {
        thread->detach();
        opening.started.push_back(volume);
      } else {
        running->erase(volume);
        std::ranges::move(its_roots, std::back_inserter(unopened));
      }
    }
  }
  state_->give_up(generation, unopened);
  opening.generation = generation;
  return opening;
}

void LibraryRoots::wait_for_opening(const Opening& opening, Duration wait) const {
  {
    auto running = state_->volumes.lock();
    running.wait_for(state_->volume_done, wait, [&] {
      return std::ranges::none_of(opening.started,
                                  [&](const DriveRef& key) { return running->contains(key); });
    });
  }
  // What is opened from now on, its caller no longer hears of.
  if (const auto table = state_->table.lock(); table->generation == opening.generation) {
    table->waited = true;
  }
}

void LibraryRoots::on_opened_late(std::function<void()> listener) const {
  state_->opened_late.add(std::move(listener));
}

LibraryRoots LibraryRoots::bound_to_current() const {
  LibraryRoots bound = *this;
  bound.generation_ = state_->table.lock()->generation;
  return bound;
}

SourceResult<RootHandle> LibraryRoots::get(std::int64_t root_id) const {
  std::optional<Retake> retake;
  {
    const auto table = state_->table.lock();
    if (auto answer = answer_at_once(*table, root_id, generation_)) return std::move(*answer);
    retake = retake_of(*table, root_id);
  }
  return State::take_again(state_, root_id, retake->generation, retake->set_before, retake->closed);
}

SourceResult<RootHandle> LibraryRoots::get_or_open(std::int64_t root_id, Reopened reopened) const {
  const auto not_answering = [] {
    return fail(SourceGuardError{SourceGuardError::Kind::root_not_answering});
  };
  std::optional<Retake> retake;  // Where this call begins the opening again.
  ReopeningRef reopening;
  {
    const auto table = state_->table.lock();
    if (auto answer = answer_at_once(*table, root_id, generation_)) return std::move(*answer);
    if (const auto under_way = table->reopening.find(root_id);
        under_way != table->reopening.end()) {
      reopening = under_way->second;
    } else {
      reopening = std::make_shared<Guarded<Reopening>>();
      table->reopening.emplace(root_id, reopening);
      retake = retake_of(*table, root_id);
    }
    if (reopened) {
      const auto waiting = reopening->lock();
      // One that was given up on already is told so at once, after the locks are let go.
      if (!waiting->told) waiting->askers.push_back(std::exchange(reopened, nullptr));
    }
  }
  if (reopened) reopened(not_answering());
  if (!retake) return not_answering();
  // Its own thread waits for the drive's call, holding nothing but what it owns.
  IoResult<Thread> thread =
      Thread::spawn("reopen-root", [state = state_, root_id, retake = *retake, reopening] {
        State::reopen_unwaited(state, root_id, retake.generation, retake.set_before, retake.closed,
                               reopening);
      });
  if (thread) {
    thread->detach();
  } else {
    state_->end_reopening(root_id, reopening);
    tell(reopening, not_answering());
  }
  return not_answering();
}

void LibraryRoots::on_opened_again(std::function<void()> listener) const {
  state_->opened_again.add(std::move(listener));
}

bool LibraryRoots::holds(std::int64_t root_id, const RootHandle& handle) const {
  const auto table = state_->table.lock();
  if (generation_ && table->generation != *generation_) return false;
  const auto found = table->open.find(root_id);
  return handle && found != table->open.end() && found->second == handle;
}

bool LibraryRoots::is_available(std::int64_t root_id, const MountTable& mounts) const {
  std::optional<LetGo> closed;
  {
    const auto table = state_->table.lock();
    if (generation_ && table->generation != *generation_) return false;
    const auto found = table->open.find(root_id);
    if (found != table->open.end() && found->second) return true;
    const auto let = table->let_go.find(root_id);
    if (let == table->let_go.end()) return false;
    closed = let->second;
  }
  return drives().of(closed->path, mounts) == closed->drive;
}

std::set<DriveRef> LibraryRoots::let_go_idle(Duration idle, const DriveRef& drive,
                                             Duration limit) const {
  const MountTable mounts = read_mount_table();
  // Chosen under the lock, looked at without it: the table's own reference is then the only one.
  struct Idle {
    std::int64_t root_id;
    std::uint64_t set_by;
    RootHandle handle;
    DriveRef drive;
  };
  std::vector<Idle> chosen;
  std::uint64_t generation = 0;
  {
    const auto table = state_->table.lock();
    if (generation_ && table->generation != *generation_) return {};
    generation = table->generation;
    const Instant now = steady_clock::now();
    for (const auto& [root_id, handle] : table->open) {
      if (!handle || handle.use_count() > 1) continue;
      if (const auto asked = table->asked.find(root_id);
          asked != table->asked.end() && now - asked->second < idle) {
        continue;
      }
      const IoResult<Path> where = handle->path();
      if (!where) continue;
      const DriveRef on = drives().of(*where, mounts);
      // Nobody unmounts the system's own disk, and a drive that the table does not place is none.
      const Path& mount_point = on->mount().mount_point;
      if (mount_point.empty() || mount_point == "/" || (drive && on != drive)) continue;
      chosen.push_back({root_id, table->set_by[root_id], handle, on});
    }
  }

  std::set<DriveRef> let_go;
  for (Idle& each : chosen) {
    // What the folder is, so that it is known again; a drive that does not answer keeps it.
    const IoResult<Path> where = each.handle->path();
    if (!where) continue;
    const std::optional<IoResult<SourceIdentity>> identity =
        each.drive->call(limit, [path = *where] { return SourceIdentity::of_path(path); });
    if (!identity || !*identity) continue;
    // The folder is closed once `chosen` goes, after the lock is let go.
    const auto table = state_->table.lock();
    const auto open = table->open.find(each.root_id);
    if (table->generation != generation || open == table->open.end() ||
        open->second != each.handle || table->set_by[each.root_id] != each.set_by) {
      continue;
    }
    // Given out again while it was looked at.
    if (const auto asked = table->asked.find(each.root_id);
        asked != table->asked.end() && steady_clock::now() - asked->second < idle) {
      continue;
    }
    if (open->second.use_count() > 2) continue;  // The table's, and `each`'s.
    table->open.erase(open);
    const auto photos = table->photos.find(each.root_id);
    table->let_go[each.root_id] =
        LetGo{*where, **identity, each.drive,
              photos != table->photos.end() ? photos->second : std::vector<RecordedPhoto>()};
    let_go.insert(each.drive);
  }
  return let_go;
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

std::vector<IdentityRead> LibraryRoots::take_identities_read() const {
  const auto table = state_->table.lock();
  if (generation_ && table->generation != *generation_) return {};
  return std::exchange(table->identities_read, {});
}

RootLook LibraryRoots::begin_look(std::int64_t root_id) const {
  const auto table = state_->table.lock();
  return {root_id, generation_.value_or(table->generation), ++table->looks};
}

bool LibraryRoots::install_looked(const RootLook& look, SourceResult<Dir> opened) const {
  return state_->set(look.root_id, to_handle(std::move(opened)), look.generation, look.number);
}

}  // namespace vorlen::files
