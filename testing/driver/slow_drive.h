#pragma once

#include <condition_variable>
#include <map>
#include <set>

#include "base/guarded.h"
#include "files/interceptor.h"

namespace vorlen::driver {

// A drive that answers slowly, as a network share or a disk waking up does. While a folder is set,
// every call on a file at or below it waits `delay` first, or, without one, until the drive is set
// again. With `only_reopened`, only what lies below the folder and is opened a second time waits: a
// look at the files that is made twice is held the second time. With `only_from_parent`, only the
// folder itself waits, when it is opened by its name through the folder that holds it, as the
// folders of a library root are. With `no_entry_kinds`, a listing there reports no kinds, as some
// shares do. With `after_looks`, only the folder itself waits, once it has been looked at that
// many times, as a drive does that stops answering while some work looks at it. Every call at or
// below the folder is counted by its kind, so that a test can hold a piece of work to what it may
// ask of a slow drive.
class SlowDrive {
 public:
  struct Setting {
    Path folder;
    std::optional<std::chrono::microseconds> delay;
    bool only_reopened = false;
    bool only_from_parent = false;
    bool no_entry_kinds = false;
    std::optional<std::uint64_t> after_looks;
    bool own_drive = false;  // Mounted of its own meanwhile, as a share is, not beside the rest.
  };

  // Nothing set ends the slowness; calls that are held go on.
  void set(std::optional<Setting> setting);
  // Returns once some call has waited on the drive since it was set, or after `limit`.
  bool wait_for_caller(std::chrono::seconds limit);
  // The calls on the folder since the drive was set, by their kinds' names.
  std::map<std::string, std::uint64_t> calls();

 private:
  struct State {
    std::optional<Setting> setting;
    std::uint64_t generation = 0;
    bool has_caller = false;
    std::set<Path> opened = {};
    std::uint64_t answered = 0;
    std::map<files::DiskOp, std::uint64_t> calls = {};
  };

  IoResult<void> hold(const files::DiskCall& call);
  bool reports_entry_kinds(const files::DiskCall& call);

  Guarded<State> state_;
  std::condition_variable changed_;
  std::optional<files::Interceptor> interceptor_;
};

}  // namespace vorlen::driver
