/*
 * Counts the background places taken on each drive in one map for the whole process. The wait in
 * take runs in short slices, because a cancel or a silent drive does not signal freed; the
 * destructor gives the place back and wakes the waiters.
 */
#include "preview/scheduler/background_place.h"

#include <map>

#include "base/guarded.h"

namespace vorlen::preview {
namespace {

// How soon a waiter sees its cancel, or its drive stop answering.
constexpr auto wait_slice = std::chrono::milliseconds(10);

struct Taken {
  Guarded<std::map<const files::Drive*, std::size_t>> places;
  std::condition_variable freed;
};

Taken& taken() {
  // Never destroyed, so a place that ends during process exit still finds it.
  static Taken* const all = new Taken;
  return *all;
}

}  // namespace

std::optional<BackgroundPlace> BackgroundPlace::take(const files::DriveRef& drive,
                                                     const CancellationToken& cancel) {
  Taken& all = taken();
  auto places = all.places.lock();
  const auto has_room = [&] {
    const auto on_drive = places->find(drive.get());
    return on_drive == places->end() || on_drive->second < per_drive;
  };
  while (true) {
    if (cancel.is_cancelled() || !drive->is_answering()) return std::nullopt;
    if (has_room()) {
      ++(*places)[drive.get()];
      return BackgroundPlace(drive);
    }
    (void)places.wait_for(all.freed, wait_slice, has_room);
  }
}

BackgroundPlace::~BackgroundPlace() {
  if (!drive_) return;
  Taken& all = taken();
  {
    auto places = all.places.lock();
    const auto on_drive = places->find(drive_.get());
    if (on_drive != places->end() && --on_drive->second == 0) places->erase(on_drive);
  }
  // Waiters for different drives share freed, so waking just one might pick a thread whose drive
  // is still full.
  all.freed.notify_all();
}

}  // namespace vorlen::preview
