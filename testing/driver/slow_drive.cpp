/*
 * Holds disk calls at a test's folder from inside an interceptor that the first `set` installs and
 * later ones leave in place. Threads that touch the disk run `hold`, which counts and may block
 * them. `set` frees them by moving the generation on, and `wait_for_caller` waits on the same
 * condition variable for one to be held.
 */
#include "testing/driver/slow_drive.h"

#include <thread>

#include "files/paths.h"

namespace vorlen::driver {

void SlowDrive::set(std::optional<Setting> setting) {
  {
    auto state = state_.lock();
    state->setting = std::move(setting);
    // A held call waits for this number to differ from the one it noted, so even an equal setting
    // frees it.
    ++state->generation;
    state->has_caller = false;
    state->opened.clear();
    state->calls.clear();
  }
  changed_.notify_all();
  if (!interceptor_) {
    interceptor_.emplace([this](const files::DiskCall& call) { return hold(call); },
                         [this](const files::DiskCall& call) { return reports_entry_kinds(call); });
  }
}

bool SlowDrive::wait_for_caller(std::chrono::seconds limit) {
  auto state = state_.lock();
  return state.wait_for(changed_, limit, [&] { return state->has_caller; });
}

std::map<std::string, std::uint64_t> SlowDrive::calls() {
  std::map<std::string, std::uint64_t> named;
  // Copied under the lock: a range's lock would be let go before the loop begins.
  const std::map<files::DiskOp, std::uint64_t> counted = state_.lock()->calls;
  for (const auto& [op, count] : counted) named.emplace(name_of(op), count);
  return named;
}

bool SlowDrive::reports_entry_kinds(const files::DiskCall& call) {
  const std::optional<Setting> setting = state_.lock()->setting;
  return !setting || !setting->no_entry_kinds || !files::is_within(call.path(), setting->folder);
}

IoResult<void> SlowDrive::hold(const files::DiskCall& call) {
  std::optional<Setting> setting = state_.lock()->setting;
  if (!setting) return {};
  const Path path = call.path();
  if (!files::is_within(path, setting->folder)) return {};
  // Counted before the narrower filters, so calls that pass unheld count too.
  ++state_.lock()->calls[call.op];
  if (setting->only_from_parent &&
      (call.op != files::DiskOp::open || call.fd < 0 || path != setting->folder)) {
    return {};
  }
  std::uint64_t generation = 0;
  {
    auto state = state_.lock();
    // The insert succeeds on a path's first open, which passes; the second open finds it there and
    // is held.
    if (setting->only_reopened && (call.op != files::DiskOp::open || path == setting->folder ||
                                   state->opened.insert(path).second)) {
      return {};
    }
    // With `after_looks` at 2, calls 0 and 1 on the folder pass and the third is held.
    if (setting->after_looks &&
        (path != setting->folder || state->answered++ < *setting->after_looks)) {
      return {};
    }
    state->has_caller = true;
    // Noted under the lock, so a `set` that comes before the wait below ends that wait at once.
    generation = state->generation;
  }
  changed_.notify_all();
  if (setting->delay) {
    std::this_thread::sleep_for(*setting->delay);
    return {};
  }
  auto state = state_.lock();
  state.wait(changed_, [&] { return state->generation != generation; });
  return {};
}

}  // namespace vorlen::driver
