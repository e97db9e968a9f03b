#include "files/drive.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <fstream>
#include <future>
#include <list>
#include <string>

#include "files/progress.h"

namespace vorlen::files {

// Instants are kept in atomics as counts of their clock's ticks.
using Ticks = Duration::rep;

struct CallProgress {
  explicit CallProgress(Instant asked) : moved(asked.time_since_epoch().count()) {}
  // When the call last made progress, or else when its caller asked for it.
  std::atomic<Ticks> moved;
};

struct Drive::Calls {
  // When each call under way got its place, its caller's limit from then, and how far it has come.
  struct Call {
    Instant began;
    Duration limit;
    std::shared_ptr<CallProgress> progress;
  };
  // Threads whose call has ended and that wait a little for the next one, so that a run of
  // short calls, such as a copy's pieces, does not start a thread for each.
  struct Spare {
    std::deque<Task> waiting;
    std::size_t idle = 0;
  };

  explicit Calls(const Clock& clock) : clock(clock) {}

  void note(CallProgress& call, Instant now);
  // The longest that a call has waited for its next progress lately.
  Duration pace(Instant now) const;
  // Whether any call has made progress within the pace's memory.
  bool has_moved_lately(Instant now) const;
  // How long the drive has owed the calls under way something and given nothing to any call.
  Duration silence(const std::list<Call>& under_way, Instant now) const;
  // Whether a caller who would wait `patience` would still wait for the drive.
  bool is_overdue(const std::list<Call>& under_way, Instant now, Duration patience) const;

  const Clock& clock;
  Guarded<std::list<Call>> under_way;
  std::condition_variable freed;
  std::atomic<Ticks> moved = 0;  // The last progress of any call.
  std::atomic<Ticks> slowest = 0;
  std::atomic<Ticks> slowest_at = 0;
  Guarded<Spare> spare;
  std::condition_variable given;
};

namespace {

// How soon a caller that waits sees its cancel, or progress on a clock that a test moves.
constexpr auto wait_slice = std::chrono::milliseconds(10);
// How long a thread whose call has ended waits for another call to the same drive.
constexpr auto spare_for = std::chrono::seconds(1);

Ticks ticks(Instant at) {
  return at.time_since_epoch().count();
}

Instant instant(Ticks ticks) {
  return Instant(Duration(ticks));
}

// The call of a drive that this thread runs, for `note_progress`.
struct Running {
  Drive::Calls* calls = nullptr;
  CallProgress* progress = nullptr;
};
thread_local Running running;

// A device with a number is that number, wherever it is mounted; one without, as a table that a
// test or a platform gives may have, is its mount.
bool same_device(const Mount& a, const Mount& b) {
  if (a.device_number != 0 || b.device_number != 0) return a.device_number == b.device_number;
  return a.device == b.device && a.mount_point == b.mount_point;
}

// Whether the drive is still mounted where it was found: a mount of the same device that is new
// makes it another drive.
bool still_mounted(const Mount& drive, const std::set<std::uint64_t>& mount_ids,
                   const MountTable& table) {
  return std::ranges::any_of(table.mounts, [&](const Mount& mount) {
    return same_device(mount, drive) && mount_ids.contains(mount.mount_id);
  });
}

// The system's number of the mount that an open file is on, which `/proc/self/fdinfo` tells
// without asking the file's drive, and goes on telling once the mount has been let go.
std::optional<std::uint64_t> mount_id_of(const Descriptor& handle) {
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(handle.fd()));
  std::string key;
  std::uint64_t value = 0;
  while (info >> key) {
    if (key == "mnt_id:" && info >> value) return value;
  }
  return std::nullopt;
}

// Whether `id` is the number of a mount in `table`.
bool is_listed(std::uint64_t id, const MountTable& table) {
  return std::ranges::any_of(table.mounts,
                             [&](const Mount& mount) { return mount.mount_id == id; });
}

// Runs `call` on a spare thread of the drive, or else on one of its own; false where no thread
// could be had.
bool hand_to_a_thread(const std::shared_ptr<Drive::Calls>& calls, Task call) {
  {
    auto spare = calls->spare.lock();
    // Each call that waits has a spare thread of its own to take it.
    if (spare->idle > spare->waiting.size()) {
      spare->waiting.push_back(std::move(call));
      calls->given.notify_one();
      return true;
    }
  }
  IoResult<Thread> thread = Thread::spawn("drive-call", [calls, call = std::move(call)]() mutable {
    call();
    // What the call holds is let go as it ends, not once its thread does.
    call = nullptr;
    while (true) {
      Task next;
      {
        auto spare = calls->spare.lock();
        ++spare->idle;
        (void)spare.wait_for(calls->given, spare_for, [&] { return !spare->waiting.empty(); });
        --spare->idle;
        if (spare->waiting.empty()) return;
        next = std::move(spare->waiting.front());
        spare->waiting.pop_front();
      }
      next();
    }
  });
  if (!thread) return false;
  thread->detach();
  return true;
}

// Whether only the table of detached drives holds `drive`, with no call to it under way.
bool is_forgotten(const DriveRef& drive) {
  return drive.use_count() == 1 && drive->calls_under_way() == 0;
}

}  // namespace

void note_progress() {
  if (running.calls != nullptr) running.calls->note(*running.progress, running.calls->clock.now());
}

namespace {

// How often the watch of an opaque piece of work looks at its thread.
constexpr auto watch_every = std::chrono::milliseconds(100);

// How many times the thread `thread` has given up its processor to wait, which it does at each
// call to the system that must wait on a drive.
std::optional<std::uint64_t> waits_of(pid_t thread) {
  std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
  std::string key;
  while (status >> key) {
    std::uint64_t value = 0;
    if (key == "voluntary_ctxt_switches:" && status >> value) return value;
  }
  return std::nullopt;
}

}  // namespace

void with_progress_watched(const std::function<void()>& work) {
  const Running call = running;
  if (call.calls == nullptr) {
    work();
    return;
  }
  struct Watch {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
  };
  const auto watch = std::make_shared<Watch>();
  const pid_t worker = ::gettid();
  // The call and its progress outlive the watch, which is joined before `work`'s call ends.
  IoResult<Thread> watcher = Thread::spawn("drive-watch", [watch, worker, call] {
    std::optional<std::uint64_t> seen = waits_of(worker);
    std::unique_lock held(watch->lock);
    while (!watch->ended.wait_for(held, watch_every, [&] { return watch->done; })) {
      const std::optional<std::uint64_t> now = waits_of(worker);
      if (now && seen && *now != *seen) call.calls->note(*call.progress, call.calls->clock.now());
      seen = now;
    }
  });
  work();
  if (!watcher) return;
  {
    const std::lock_guard held(watch->lock);
    watch->done = true;
  }
  watch->ended.notify_all();
  watcher->join();
}

void Drive::Calls::note(CallProgress& call, Instant now) {
  const Ticks at = ticks(now);
  const Duration waited = now - instant(call.moved.exchange(at));
  Ticks last = moved.load();
  while (last < at && !moved.compare_exchange_weak(last, at)) {}
  // Two calls that note at once may each keep their own: either is the drive's pace.
  if (waited.count() >= slowest.load() || now - instant(slowest_at.load()) > pace_memory) {
    slowest = waited.count();
    slowest_at = at;
  }
}

Duration Drive::Calls::pace(Instant now) const {
  if (now - instant(slowest_at.load()) > pace_memory) return Duration::zero();
  return Duration(slowest.load());
}

bool Drive::Calls::has_moved_lately(Instant now) const {
  const Ticks last = moved.load();
  return last != 0 && now - instant(last) <= pace_memory;
}

Duration Drive::Calls::silence(const std::list<Call>& under_way, Instant now) const {
  if (under_way.empty()) return Duration::zero();
  Instant owed = now;
  for (const Call& call : under_way) owed = std::min(owed, call.began);
  return now - std::max(owed, instant(moved.load()));
}

bool Drive::Calls::is_overdue(const std::list<Call>& under_way, Instant now,
                              Duration patience) const {
  patience = std::max(patience, pace(now));
  for (const Call& call : under_way) patience = std::max(patience, call.limit);
  return silence(under_way, now) > patience;
}

Drive::Drive(Mount mount, const Clock& clock)
    : mount_(std::move(mount)), calls_(std::make_shared<Calls>(clock)) {}

bool Drive::is_answering() const {
  return !calls_->is_overdue(*calls_->under_way.lock(), calls_->clock.now(), Duration::zero());
}

bool Drive::answers_slowly(Duration patience, Duration first_answer) const {
  const Instant now = calls_->clock.now();
  const auto under_way = calls_->under_way.lock();
  const Duration silence = calls_->silence(*under_way, now);
  if (!calls_->has_moved_lately(now)) return !under_way->empty() && silence <= first_answer;
  const Duration pace = calls_->pace(now);
  return pace > patience && silence <= pace;
}

bool Drive::has_shown_its_pace() const {
  return calls_->has_moved_lately(calls_->clock.now());
}

std::size_t Drive::calls_under_way() const {
  return calls_->under_way.lock()->size();
}

Instant Drive::Started::deadline() const {
  return instant(progress->moved.load()) + limit;
}

Drive::Ended Drive::Started::wait(const CancellationToken* cancel) const {
  while (true) {
    if (end.wait_for(Duration::zero()) == std::future_status::ready) return Ended::in_time;
    const Instant now = clock->now();
    const Instant until = deadline();
    if (now >= until) return Ended::not_answering;
    if (cancel != nullptr && cancel->is_cancelled()) return Ended::cancelled;
    // In slices, since progress moves the deadline, and a test's clock moves by itself.
    (void)end.wait_for(std::min<Duration>(until - now, wait_slice));
  }
}

Drive::Ended Drive::run(Duration limit, Task task, const CancellationToken* cancel) const {
  std::optional<Started> started = start(limit, std::move(task), cancel);
  if (!started) {
    return cancel != nullptr && cancel->is_cancelled() ? Ended::cancelled : Ended::not_answering;
  }
  return started->wait(cancel);
}

Drive::Ended Drive::wait_for_place(Duration limit, const CancellationToken* cancel) const {
  const Instant deadline = calls_->clock.now() + limit;
  auto under_way = calls_->under_way.lock();
  while (true) {
    const Instant now = calls_->clock.now();
    if (cancel != nullptr && cancel->is_cancelled()) return Ended::cancelled;
    if (calls_->is_overdue(*under_way, now, deadline - now)) return Ended::not_answering;
    if (under_way->size() < places) return Ended::in_time;
    if (now >= deadline) return Ended::not_answering;
    (void)under_way.wait_for(calls_->freed, wait_slice, [&] { return under_way->size() < places; });
  }
}

std::optional<Drive::Started> Drive::start(Duration limit, Task task,
                                           const CancellationToken* cancel) const {
  return begin(limit, std::move(task), cancel, std::nullopt);
}

std::optional<Drive::Started> Drive::start_if_free(Duration limit, Task task,
                                                   const CancellationToken* cancel) const {
  return begin(limit, std::move(task), cancel, calls_->clock.now());
}

std::optional<Drive::Started> Drive::begin(Duration limit, Task task,
                                           const CancellationToken* cancel,
                                           std::optional<Instant> place_by) const {
  const Clock& clock = calls_->clock;
  const Instant asked = clock.now();
  const Instant deadline = asked + limit;
  std::list<Calls::Call>::iterator place;
  auto progress = std::make_shared<CallProgress>(asked);
  {
    auto under_way = calls_->under_way.lock();
    while (true) {
      const Instant now = clock.now();
      if (calls_->is_overdue(*under_way, now, deadline - now)) return std::nullopt;
      if (cancel != nullptr && cancel->is_cancelled()) return std::nullopt;
      if (under_way->size() < places) break;
      if (now >= place_by.value_or(deadline)) return std::nullopt;
      // Woken when a place comes free; and in slices, to see a cancel or a drive that has just
      // outlived every limit.
      (void)under_way.wait_for(calls_->freed, wait_slice,
                               [&] { return under_way->size() < places; });
    }
    // Judged by what is left of its caller's patience once it has a place.
    const Instant now = clock.now();
    place = under_way->insert(under_way->end(),
                              {.began = now, .limit = deadline - now, .progress = progress});
  }

  std::promise<void> ended;
  Started started{.end = ended.get_future(), .progress = progress, .limit = limit, .clock = &clock};
  Task call = [calls = calls_, place, progress = std::move(progress), task = std::move(task),
               ended = std::move(ended)]() mutable {
    running = {calls.get(), progress.get()};
    task();
    running = {};
    calls->note(*progress, calls->clock.now());
    // Given back before the answer is, so that a caller who has it may make the next call.
    calls->under_way.lock()->erase(place);
    calls->freed.notify_all();
    ended.set_value();
  };
  if (!hand_to_a_thread(calls_, std::move(call))) {
    calls_->under_way.lock()->erase(place);
    calls_->freed.notify_all();
    return std::nullopt;
  }
  return started;
}

DriveRef Drives::of(const Path& path) {
  return of(path, read_mount_table());
}

DriveRef Drives::of(const Path& path, const MountTable& table) {
  const Mount* mount = table.find(path);
  std::vector<DriveRef> left;
  std::optional<DriveRef> new_one;
  DriveRef drive;
  {
    const auto seen = seen_.lock();
    left = forget_gone(*seen, table);
    if (mount == nullptr) {
      if (!seen->unplaced) seen->unplaced = std::make_shared<Drive>(Mount{});
      drive = seen->unplaced;
    } else {
      const auto known = std::ranges::find_if(seen->drives, [&](const Known& known) {
        return same_device(known.drive->mount(), *mount);
      });
      if (known != seen->drives.end()) {
        // Another mount of a device that is still mounted where it was found, such as a bind.
        known->mount_ids.insert(mount->mount_id);
        drive = known->drive;
      } else {
        drive = std::make_shared<Drive>(*mount);
        seen->drives.push_back({drive, {mount->mount_id}});
        new_one = drive;
      }
    }
  }
  for (const DriveRef& gone_drive : left) gone.notify(gone_drive);
  if (new_one) found.notify(*new_one);
  return drive;
}

void Drives::refresh(const MountTable& table) {
  const std::vector<DriveRef> left = forget_gone(*seen_.lock(), table);
  for (const DriveRef& gone_drive : left) gone.notify(gone_drive);
}

std::vector<DriveRef> Drives::forget_gone(Seen& seen, const MountTable& table) {
  std::vector<DriveRef> left;
  // A table that tells nothing says nothing of what has left it.
  if (table.mounts.empty()) return left;
  std::erase_if(seen.drives, [&](const Known& known) {
    const bool is_gone = !still_mounted(known.drive->mount(), known.mount_ids, table);
    if (is_gone) {
      left.push_back(known.drive);
      for (const std::uint64_t id : known.mount_ids) seen.detached[id] = known.drive;
    }
    return is_gone;
  });
  std::erase_if(seen.detached, [](const auto& each) { return is_forgotten(each.second); });
  return left;
}

DriveRef Drives::detached(std::uint64_t mount_id) {
  const auto seen = seen_.lock();
  for (const Known& known : seen->drives) {
    if (known.mount_ids.contains(mount_id)) return known.drive;
  }
  std::erase_if(seen->detached, [&](const auto& each) {
    return each.first != mount_id && is_forgotten(each.second);
  });
  DriveRef& drive = seen->detached[mount_id];
  if (!drive) drive = std::make_shared<Drive>(Mount{.mount_id = mount_id});
  return drive;
}

DriveRef Drives::of(const Descriptor& handle) {
  return of(handle, Path());
}

DriveRef Drives::of(const Descriptor& folder, const Path& beneath) {
  const MountTable table = read_mount_table();
  const IoResult<Path> where = folder.path();
  const Mount* placed = where ? table.find(*where) : nullptr;
  // A folder on a mount that has left the table, as one that was unmounted lazily: the system
  // then gives its path from the top of that mount, which the table places on the system's own
  // drive, or nowhere.
  if (const std::optional<std::uint64_t> mount_id = mount_id_of(folder);
      mount_id && !table.mounts.empty() && !is_listed(*mount_id, table) &&
      (placed == nullptr || placed->mount_point == "/")) {
    return detached(*mount_id);
  }
  if (!where) return of(Path(), table);
  return of(beneath.empty() ? *where : *where / beneath, table);
}

Drives& drives() {
  static auto& all = *new Drives;  // The threads of calls that hang outlive the process's end.
  return all;
}

DriveRef drive_of(const Path& path) {
  return drives().of(path);
}

DriveRef drive_of(const Descriptor& handle) {
  return drives().of(handle);
}

DriveRef drive_of(const Descriptor& folder, const Path& beneath) {
  return drives().of(folder, beneath);
}

}  // namespace vorlen::files
