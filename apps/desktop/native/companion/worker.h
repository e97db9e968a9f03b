#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/cancellation.h"
#include "base/clock.h"
#include "catalog/companion/companion_job.h"
#include "catalog/store/catalog_connection.h"
#include "native/companion/bounded_read.h"
#include "native/companion/cloud/http_cloud.h"
#include "native/companion/placement.h"
#include "native/telemetry/vocabulary/names.h"

// The thread that keeps the open library and its cloud library in step, one shoot at a time.
namespace vorlen::companion_ipc {

using catalog::companion_job::CloudFailure;
using catalog::companion_job::StepOutcome;

inline constexpr std::chrono::seconds settled_rest{5};
inline constexpr std::chrono::seconds first_back_off{2};
inline constexpr std::chrono::seconds longest_back_off{60};
// Held entries of a library beyond which analytics hears of the backlog, once until it has fallen
// below half of it again.
inline constexpr std::int64_t held_backlog_threshold = 1'000;

// How long to rest after a round, given what each step of it did, and how long the last back-off
// was (zero when the round before did not fail).
struct Rest {
  Duration wait{};
  Duration back_off{};          // To pass to the next round.
  bool clear_catch_up = false;  // The cloud is out of reach for now: let the shoots be edited.
};
Rest rest_after(const std::vector<StepOutcome>& outcomes, Duration back_off);

// Clears the catch-up mark of every synced shoot; `catalog::companion_job::mark_catching_up` sets
// them.
SqlResult<void> clear_catch_up(sqlite::Connection& db);

// A connection of the worker's own to the open catalog, and which opening of the library it is of:
// a number of its own for each, however many share a path.
struct OpenCatalog {
  catalog::CatalogConnection db;
  std::uint64_t opening = 0;
};

// Lets others cut the worker's rest short, as an opening does. A wake while it works ends its next
// rest at once.
class Wakeup {
 public:
  void wake();
  // Rests for `wait`, or less if woken or once `stop` is cancelled.
  void rest(Duration wait, const CancellationToken& stop);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool woken_ = false;
};

struct WorkerEnv {
  // The open catalog, bound for sync; none without a library.
  std::function<SqlResult<std::optional<OpenCatalog>>()> open_catalog;
  Path installation;
  const files::LibraryRoots* roots = nullptr;
  std::function<std::optional<preview::PreviewStore>()> previews;
  companion_cloud::CloudEnv cloud;
  // Answers when the user is not culling, or false when the worker is to stop first.
  std::function<bool(const CancellationToken&)> wait_for_culling = nullptr;
  // Announces that a round changed what the library shows, as a decision, a name or a shoot's
  // photos pulled from the phone.
  std::function<void()> catalog_changed = nullptr;
  const Clock* clock = &system_clock();
  std::shared_ptr<Wakeup> wakeup = std::make_shared<Wakeup>();
  // How long a round waits for the keyring to say who is signed in. Without an answer by then the
  // round goes by the answer of an earlier read that came within `sign_in_kept_for`, as from a
  // keyring that is slow but answers, while the sign-in that it tells of still holds; or else as
  // one signed out, and the next asks again.
  Duration sign_in_patience = std::chrono::seconds(2);
  Duration sign_in_kept_for = std::chrono::minutes(1);
};

class Worker {
 public:
  explicit Worker(WorkerEnv env);

  // One round over every synced shoot of the open library, and its cards, which ends early when
  // that library is left. Answers the rest.
  Duration round(const CancellationToken& stop);
  // Rounds until `stop`.
  void run(const CancellationToken& stop);

 private:
  struct Signed {
    std::uint64_t generation;
    std::string user_id;
    std::uint64_t removals = 0;   // Of credentials, before this one was read.
    std::int64_t expires_at = 0;  // Of the desktop session.
  };
  // Whether phone sync is available now: signed in, connected and configured. Not when the
  // keyring has not answered within `sign_in_patience`, nor within `sign_in_kept_for` before, nor
  // when the sign-in that it answered has been ended or disconnected since.
  std::optional<Signed> eligible();
  // Reads the sign-in and its credential from the keyring, on a thread of its own.
  static std::optional<Signed> read_sign_in(const companion_cloud::CloudEnv& cloud);
  // Whether phone sync is still available as it was for `signed_in`: the same sign-in, this
  // computer still connected and the cloud still configured. Told in memory, so that no shoot of
  // a round waits on the keyring with the round's connection held.
  bool still_current(const Signed& signed_in) const;
  // Makes the client of the cloud for `signed_in` unless it is made already, and gives its
  // requests the round's `stop`; false if it could not be made.
  bool use_cloud(const Signed& signed_in, const CancellationToken& stop);
  std::optional<StepOutcome> cards_step(sqlite::Connection& db, std::string_view library,
                                        catalog::companion_job::CloudPort& cloud,
                                        const Signed& signed_in);
  // Steps every synced shoot, then the library's log and its cards; `tell_changes` after each
  // shoot, before the wait for culling to pause that comes with the next.
  std::vector<StepOutcome> steps(sqlite::Connection& db, const files::LibraryRoots& roots,
                                 std::string_view library, const Signed& signed_in,
                                 const CancellationToken& stop,
                                 const std::function<void()>& tell_changes);
  Duration rest(sqlite::Connection* db, const std::vector<StepOutcome>& outcomes);
  // What a round does first in a library opened since the last: false if it could not.
  bool begin_opening(sqlite::Connection& db, std::uint64_t opening);

  // Why a shoot cannot go on, as analytics last heard of it.
  struct Trouble {
    enum class Kind { none, quota, failed } kind = Kind::none;
    std::optional<telemetry::CompanionStepFailureReason> reason;
    bool operator==(const Trouble&) const = default;
  };
  struct ShootView {
    std::optional<std::string> state;  // None once the shoot no longer syncs.
    std::optional<CloudFailure> paused_by;
  };
  static ShootView view_of(sqlite::Connection& db, std::string_view shoot);
  static std::optional<Trouble> trouble_of(const ShootView& view);
  // Tells analytics what a step changed for its shoot and its library; each change once.
  void report_step(sqlite::Connection& db, std::string_view library, std::string_view shoot,
                   const ShootView& before, const std::optional<std::string>& pull_stop_before,
                   const std::optional<catalog::companion::CompanionError>& failed);
  void report_held_backlog(sqlite::Connection& db, std::string_view library);

  WorkerEnv env_;
  BoundedRead<std::optional<Signed>> sign_in_;
  bool sign_in_unanswered_ = false;  // Told once until the keyring answers again.
  std::unique_ptr<companion_cloud::HttpCloud> cloud_;
  std::optional<Signed> cloud_for_;
  std::uint64_t opening_seen_ = 0;  // The opening that the last round served.
  Duration back_off_{};
  PendingRoots pending_roots_;
  std::map<std::string, Trouble, std::less<>> troubles_;  // By shoot, for the open catalog.
  std::map<std::string, bool, std::less<>> held_over_;    // By library.
};

}  // namespace vorlen::companion_ipc
