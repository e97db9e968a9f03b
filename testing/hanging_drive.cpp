/*
 * Makes disk calls below a folder hang by holding them in an interceptor until the drive answers.
 * `hang` and `answer` swap the shared `Drive` under its lock, and one condition variable wakes
 * both the held calls and `wait_for_victim`.
 */
#include "testing/hanging_drive.h"

#include "base/guarded.h"
#include "files/interceptor.h"
#include "files/paths.h"

namespace vorlen::testing {

struct HangingDrive::State {
  struct Drive {
    Path folder;
    Reach reach = Reach::opened_by_whole_path;
    bool has_victim = false;
  };

  Guarded<Drive> drive;
  std::condition_variable changed;
  files::Interceptor interceptor{[this](const files::DiskCall& call) { return hold(call); }};

  IoResult<void> hold(const files::DiskCall& call) {
    auto current = drive.lock();
    // A file opened as "a.jpg" relative to an open folder passes with `opened_by_whole_path`,
    // which looks at the name as given, but `every_call` judges it by its path.
    const Path whole = current->reach == Reach::every_call ? call.path() : Path(call.name);
    // Looks at the current folder on each wakeup, which is how the swap in `answer` frees a held
    // call.
    const auto answers = [&] { return !files::is_within(whole, current->folder); };
    if (answers()) return {};
    current->has_victim = true;
    changed.notify_all();
    current.wait(changed, answers);
    return {};
  }
};

// Never destroyed, because nobody waits for the threads that hung.
HangingDrive::State& HangingDrive::shared_state() {
  static State& state = *new State;
  return state;
}

HangingDrive::HangingDrive(const Path& folder, Reach reach, bool hanging)
    : state_(shared_state()),
      folder_(folder),
      reach_(reach),
      mounts_before_(files::mount_source_set()) {
  // The function holds copies, not this object, and builds on the source set before, or on the
  // system's table if there was none.
  files::set_mount_source([before = mounts_before_, folder] {
    files::MountTable table = before ? before() : files::system_mount_table();
    table.mounts.push_back({"hanging:" + folder.native(), folder, "fuseblk"});
    return table;
  });
  if (hanging) hang();
}

HangingDrive::~HangingDrive() {
  answer();
  files::set_mount_source(mounts_before_);
}

void HangingDrive::hang() {
  // The new `Drive` also clears `has_victim`, so `wait_for_victim` waits for a call held from now
  // on.
  state_.drive.exchange({folder_, reach_});
}

void HangingDrive::answer() {
  state_.drive.exchange({});
  state_.changed.notify_all();
}

void HangingDrive::wait_for_victim() const {
  auto drive = state_.drive.lock();
  drive.wait(state_.changed, [&] { return drive->has_victim; });
}

}  // namespace vorlen::testing
