#include "files/drive.h"

#include <algorithm>
#include <fstream>
#include <future>
#include <string>

namespace vorlen::files {
namespace {

using std::chrono::steady_clock;

// How soon a caller that waits sees its cancel.
constexpr auto cancel_slice = std::chrono::milliseconds(10);
// How long a thread whose call has ended waits for another call to the same drive.
constexpr auto spare_for = std::chrono::seconds(1);

// Whether a call under way has run longer than any of their callers, or a caller who would wait
// `patience`, would wait for it: a call past a limit shorter than that may still end in time.
template <class Calls>
bool is_overdue(const Calls& under_way, Instant now, Duration patience = Duration::zero()) {
  if (under_way.empty()) return false;
  Instant oldest = now;
  for (const auto& call : under_way) {
    oldest = std::min(oldest, call.began);
    patience = std::max(patience, call.limit);
  }
  return now - oldest > patience;
}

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

// Waits for `ended` until `deadline`, or until `cancel` is raised.
Drive::Ended wait_for_end(const std::future<void>& ended, Instant deadline,
                          const CancellationToken* cancel) {
  while (true) {
    const Instant now = steady_clock::now();
    if (now >= deadline) {
      return ended.wait_for(Duration::zero()) == std::future_status::ready
                 ? Drive::Ended::in_time
                 : Drive::Ended::not_answering;
    }
    const Duration slice =
        cancel != nullptr ? std::min<Duration>(deadline - now, cancel_slice) : deadline - now;
    if (ended.wait_for(slice) == std::future_status::ready) return Drive::Ended::in_time;
    if (cancel != nullptr && cancel->is_cancelled()) return Drive::Ended::cancelled;
  }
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

}  // namespace

Drive::Drive(Mount mount) : mount_(std::move(mount)) {}

bool Drive::is_answering() const {
  return !is_overdue(*calls_->under_way.lock(), steady_clock::now());
}

std::size_t Drive::calls_under_way() const {
  return calls_->under_way.lock()->size();
}

Drive::Ended Drive::run(Duration limit, Task task, const CancellationToken* cancel) const {
  std::optional<Started> started = start(limit, std::move(task), cancel);
  if (!started) {
    return cancel != nullptr && cancel->is_cancelled() ? Ended::cancelled : Ended::not_answering;
  }
  return wait_for_end(started->end, started->deadline, cancel);
}

std::optional<Drive::Started> Drive::start(Duration limit, Task task,
                                           const CancellationToken* cancel) const {
  const Instant deadline = steady_clock::now() + limit;
  std::list<Call>::iterator place;
  {
    auto under_way = calls_->under_way.lock();
    while (true) {
      const Instant now = steady_clock::now();
      if (is_overdue(*under_way, now, deadline - now)) return std::nullopt;
      if (cancel != nullptr && cancel->is_cancelled()) return std::nullopt;
      if (under_way->size() < places) break;
      if (now >= deadline) return std::nullopt;
      // Woken when a place comes free; and in slices, to see a cancel or a call that has just
      // outlived every limit.
      (void)under_way.wait_for(calls_->freed, std::min<Duration>(deadline - now, cancel_slice),
                               [&] { return under_way->size() < places; });
    }
    // Judged by what is left of its caller's patience once it has a place.
    const Instant now = steady_clock::now();
    place = under_way->insert(under_way->end(), Call{.began = now, .limit = deadline - now});
  }

  std::promise<void> ended;
  std::future<void> end = ended.get_future();
  Task call = [calls = calls_, place, task = std::move(task), ended = std::move(ended)]() mutable {
    task();
    // Given back before the answer is, so that a caller who has it may make the next call.
    calls->under_way.lock()->erase(place);
    calls->freed.notify_all();
    ended.set_value();
  };
  {
    auto spare = calls_->spare.lock();
    // Each call that waits has a spare thread of its own to take it.
    if (spare->idle > spare->waiting.size()) {
      spare->waiting.push_back(std::move(call));
      calls_->given.notify_one();
      return Started{std::move(end), deadline};
    }
  }
  IoResult<Thread> thread =
      Thread::spawn("drive-call", [calls = calls_, call = std::move(call)]() mutable {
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
  if (!thread) {
    calls_->under_way.lock()->erase(place);
    calls_->freed.notify_all();
    return std::nullopt;
  }
  thread->detach();
  return Started{std::move(end), deadline};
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
  std::erase_if(seen.detached, [](const auto& each) { return each.second.expired(); });
  return left;
}

DriveRef Drives::detached(std::uint64_t mount_id) {
  const auto seen = seen_.lock();
  for (const Known& known : seen->drives) {
    if (known.mount_ids.contains(mount_id)) return known.drive;
  }
  std::weak_ptr<Drive>& was = seen->detached[mount_id];
  DriveRef drive = was.lock();
  if (!drive) {
    drive = std::make_shared<Drive>(Mount{.mount_id = mount_id});
    was = drive;
  }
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
