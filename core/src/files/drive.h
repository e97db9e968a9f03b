#pragma once

#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "base/cancellation.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "base/listeners.h"
#include "base/thread.h"
#include "files/mounts.h"

namespace vorlen::files {

// How far one call to a drive has come.
struct CallProgress;

// One mounted file system, known by its device as the mount table names it, so that finding it
// never asks the drive itself. Every path and open folder on it has this one drive, in whichever
// library; once it is unmounted and mounted again it is another drive, which knows nothing of the
// calls that still hang on the old one.
//
// Whatever waits on the outside goes through the drive that it touches, which has a few places of
// its own: a drive that hangs uses up only its own. A drive and each call to it are judged by how
// long they have gone without progress, which is each call to the system that returns within the
// call (`note_progress`), and the call's end: a slow share that gives a piece a second is slow, not
// gone. A caller stops waiting for its call once the call has gone without progress for its limit;
// the call goes on by itself, keeping nothing but its place on its own drive. The drive does not
// answer once it has given nothing to the calls under way for longer than the most patient of them
// would wait, and than the slowest it has been seen to answer lately; every further call that
// would not wait longer then answers at once, starting no thread, until the drive gives something
// again. A call that stalls while others on the drive move says nothing of the drive, and a disk
// that spins up outlasts a quick look while a read with the patience for it goes ahead.
class Drive {
 public:
  // Calls under way at once on one drive; a further one waits for a place, within its limit. Half
  // are left to the previews made in the background, whose every worker must find one on the one
  // drive that a card's photos lie on.
  static constexpr std::size_t places = 8;
  // How long the slowest answer of a drive is remembered as its pace.
  static constexpr Duration pace_memory = std::chrono::minutes(1);

  enum class Ended { in_time, not_answering, cancelled };

  // The drive of `mount`; the one of paths that the table does not place has an empty mount. Its
  // patience is measured on `clock`, which must outlive the calls to it.
  explicit Drive(Mount mount, const Clock& clock = system_clock());

  // As the table gave it when the drive was first found.
  const Mount& mount() const { return mount_; }
  // False while the drive has given nothing to the calls under way for longer than all of them
  // would wait, and than its pace.
  bool is_answering() const;
  // How long a drive that has shown no pace yet may keep the calls under way waiting before a look
  // that outlasted its own patience takes it for one that does not answer.
  static constexpr Duration first_answer_patience = std::chrono::seconds(5);

  // Whether a caller that gave up on a call of `patience` may take the drive for one that answers
  // slowly: it has given the calls under way something within the longest it has been seen to
  // take lately, and that longest is more than `patience`. A drive that was quick until it stopped
  // is not. One that has given nothing lately, as in a process that has yet to see it answer, has
  // no pace to be judged by: a call that outlasts a look says nothing of it then, and it is taken
  // for slow while the calls under way have waited no longer than `first_answer`.
  bool answers_slowly(Duration patience, Duration first_answer = first_answer_patience) const;
  // Whether the drive has shown how fast it answers: a call to it has made progress lately.
  bool has_shown_its_pace() const;
  // Calls that have started and not yet ended, whether or not anybody still waits for them.
  std::size_t calls_under_way() const;

  // Runs `task` on a thread of its own once the drive has a place for it, and waits for it as long
  // as it goes no longer than `limit` without progress, until `cancel` is raised. A task that has
  // not ended by then goes on by itself, keeping its place, and must own all that it uses. What the
  // task holds is let go on its thread once it has given back its place, so that what that sets
  // off finds the drive answering.
  Ended run(Duration limit, Task task, const CancellationToken* cancel = nullptr) const;

  // A task that `start` began, for a caller that waits on several drives at once.
  struct Started {
    std::future<void> end;
    // Waits for the end as `run` does.
    Ended wait(const CancellationToken* cancel = nullptr) const;
    // When its caller stops waiting unless the task makes progress before then.
    Instant deadline() const;

    std::shared_ptr<const CallProgress> progress;
    Duration limit;
    const Clock* clock;
  };
  // Begins `task` as `run` does, without waiting for its end. Nothing when the drive does not
  // answer, or has no place within `limit`.
  std::optional<Started> start(Duration limit, Task task,
                               const CancellationToken* cancel = nullptr) const;
  // `start`, but nothing at once where every place is taken, for a caller that must not wait for
  // one; `wait_for_place` waits for one elsewhere.
  std::optional<Started> start_if_free(Duration limit, Task task,
                                       const CancellationToken* cancel = nullptr) const;
  // Returns once the drive has a free place, as `start` waits for one: in time, or not answering
  // where none came free within `limit` or the drive stopped answering meanwhile, or cancelled.
  Ended wait_for_place(Duration limit, const CancellationToken* cancel = nullptr) const;

  // `run` with an answer: nothing unless `work` ended in time.
  template <class Work>
  auto call(Duration limit, Work work, const CancellationToken* cancel = nullptr) const
      -> std::optional<decltype(work())> {
    const auto found = std::make_shared<std::optional<decltype(work())>>();
    const Ended ended =
        run(limit, [found, work = std::move(work)]() mutable { found->emplace(work()); }, cancel);
    if (ended != Ended::in_time) return std::nullopt;
    return std::move(*found);
  }

  // `call`, but what `work` finds after its caller gave up on it is handed to `late(found)` on its
  // thread instead of being thrown away: either the caller has it or `late` does, never both and
  // never neither, once the work ends. `late` is destroyed with the work, after it ran.
  template <class Work, class Late>
  auto call_or_late(Duration limit, Work work, Late late) const -> std::optional<decltype(work())> {
    using Found = decltype(work());
    struct Handoff {
      std::optional<Found> found;
      bool given_up = false;
    };
    const auto handoff = std::make_shared<Guarded<Handoff>>();
    (void)run(limit, [handoff, work = std::move(work), late = std::move(late)]() mutable {
      Found found = work();
      if (const auto waiting = handoff->lock(); !waiting->given_up) {
        waiting->found.emplace(std::move(found));
        return;
      }
      late(std::move(found));
    });
    // Work that ended since the limit passed is still the caller's.
    const auto taken = handoff->lock();
    if (taken->found) return std::exchange(taken->found, std::nullopt);
    taken->given_up = true;
    return std::nullopt;
  }

  // Shared with the threads of the calls, which may outlive the drive's last other holder.
  struct Calls;

 private:
  // `start`, waiting for a place until `place_by` at the latest.
  std::optional<Started> begin(Duration limit, Task task, const CancellationToken* cancel,
                               std::optional<Instant> place_by) const;

  Mount mount_;
  std::shared_ptr<Calls> calls_;
};

using DriveRef = std::shared_ptr<Drive>;

// The drives that the mount table shows, each found again for as long as it stays mounted.
class Drives {
 public:
  // The drive that holds `path`, judged by its text as the mount table places it: links must have
  // been resolved for the answer to be exact.
  DriveRef of(const Path& path);
  DriveRef of(const Path& path, const MountTable& table);
  // The drive of an open folder or file, by where the system says that it is, which no drive is
  // asked: it stays on its drive whatever happens to its path, and once its drive has been
  // unmounted lazily, as a disk that was pulled is, it is on that drive still, never the system's.
  DriveRef of(const Descriptor& handle);
  // The drive of `beneath`, a path below the open folder `folder`, judged by its whole path: a
  // drive mounted inside the folder holds what lies on it.
  DriveRef of(const Descriptor& folder, const Path& beneath);

  // Forgets the drives that have left `table`, or are mounted again and so other drives, for a
  // watcher of the mount table to call when it changes; `of` does so too.
  void refresh(const MountTable& table);

  // Told of each drive once it is first found, and once it has left the mount table, or is
  // mounted again and so another drive; on the thread that found it so, never under a lock.
  Listeners<const DriveRef&> found;
  Listeners<const DriveRef&> gone;

 private:
  struct Known {
    DriveRef drive;
    std::set<std::uint64_t> mount_ids;  // Of the mounts at which it was found.
  };
  struct Seen {
    std::vector<Known> drives;
    DriveRef unplaced;
    // The drives whose mounts have left the table, by the ids of those mounts, for the folders and
    // files that are still open on them: each is held while anybody else holds it or a call to it
    // is under way, so that a call that hangs on it is known to the next caller.
    std::map<std::uint64_t, DriveRef> detached;
  };

  // Takes the drives that have left `table` out of `seen`.
  static std::vector<DriveRef> forget_gone(Seen& seen, const MountTable& table);
  // The drive of a mount that is no longer in the table.
  DriveRef detached(std::uint64_t mount_id);

  Guarded<Seen> seen_;
};

// Those of the whole process.
Drives& drives();
// `drives().of(…)`.
DriveRef drive_of(const Path& path);
DriveRef drive_of(const Descriptor& handle);
DriveRef drive_of(const Descriptor& folder, const Path& beneath);

}  // namespace vorlen::files
