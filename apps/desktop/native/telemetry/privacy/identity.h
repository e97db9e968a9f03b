#pragma once

#include "base/cancellation.h"
#include "base/guarded.h"
#include "base/listeners.h"
#include "base/uuid.h"
#include "native/telemetry/privacy/choices.h"

namespace vorlen::telemetry {

struct Permissions {
  bool linking = false;
  bool analytics = false;
  bool error_reports = false;

  bool operator==(const Permissions&) const = default;
};

// One combination of permissions and install id, under a random name. Every report is bound to the
// epoch in which it arose, so nothing captured under one state of consent is sent under another.
struct Epoch {
  Permissions permissions;
  std::string distinct_id = Uuid::v4().text();  // The install id, while there is one.
  std::string id = Uuid::v4().text();
  Uuid session_id = Uuid::v4();
  CancellationToken ended;  // Stops the epoch's requests in mid-flight.
};

// A random id that is kept in a file of its own.
class StoredId {
 public:
  explicit StoredId(Path path) : path_(std::move(path)) {}

  // The id in the file, or a new one when that has none.
  IoResult<Uuid> read_or_create() const;
  // Durably; a file that is not there counts as removed.
  IoResult<void> remove() const;

 private:
  Path path_;
};

// Owns the current epoch, the anonymous install id and the job epoch, which is the period in which
// the jobs' records in the catalog may be reported. Any thread may read; one at a time may change,
// and a change reads, replaces and announces the epoch under one lock, so that two changes on
// different threads cannot build on the same old epoch.
class Identity {
 public:
  Identity(const Path& folder, privacy::BuildChannel channel);

  Epoch epoch() const { return state_.lock()->epoch; }
  // Nothing, at once, while the identity is being changed.
  std::optional<Epoch> try_epoch() const {
    const auto state = state_.try_lock();
    return state ? std::optional((*state)->epoch) : std::nullopt;
  }
  std::optional<Uuid> job_epoch() const { return job_epoch_.copy(); }
  // Hears of every epoch that replaces another, in order, while the identity is locked: a listener
  // must not ask for the epoch, nor change the identity.
  Listeners<const Epoch&> on_epoch;

  // Each of these begins a new epoch if it changes anything.
  void set_permissions(Permissions permissions);
  // Makes the install id when analytics are on, and removes it when they are off.
  IoResult<void> sync_install_id(bool analytics);
  IoResult<void> reset_install_id(bool analytics);
  // Begins a new epoch and drops the link to an account.
  void forget();

  // Takes up the last run's job epoch, or begins one. Without one, jobs are not reported.
  void open_job_epoch();
  IoResult<void> end_job_epoch();

 private:
  struct State {
    Epoch epoch;
    std::optional<Uuid> install_id;
  };

  IoResult<void> sync_install_id(State& state, bool analytics);
  void rotate(State& state, Permissions permissions);
  void drop_account_link();

  Path identity_file_;
  privacy::BuildChannel channel_;
  StoredId install_id_file_;
  StoredId job_epoch_file_;
  Guarded<State> state_;
  Guarded<std::optional<Uuid>> job_epoch_;
};

// Whether `text` has the form of an id that is linked to an account.
bool is_account_id(std::string_view text);

}  // namespace vorlen::telemetry
