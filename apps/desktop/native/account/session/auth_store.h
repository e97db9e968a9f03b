#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "native/account/session/auth_files.h"

namespace vorlen::session::auth_state {

// The one function that must agree before a new identity is committed, and that is told when one
// ends. Installed once, by telemetry; later calls change nothing.
void install_identity_boundary(std::function<bool()> boundary);
// Success without an installed function; `state_unavailable` when it refuses.
AuthResult<void> identity_boundary();

struct AuthAttempt {
  Uuid attempt_id;
  std::uint64_t auth_generation = 0;
};

struct AuthStatus {
  std::optional<Uuid> live_attempt;
  std::uint64_t auth_generation = 0;
  std::optional<EndCause> ended_cause;
};

// Told of every change of the identity, with the cause when a sign-in ended.
using TelemetryReset = std::function<void(std::optional<EndCause>)>;

// Which sign-in is active, under which keyring slot, which browser attempt may still commit, and
// which old items remain to be deleted. Every change of identity is crash-safe: a slot number is
// never used twice, and a commit is staged before its session is written. Each operation reads the
// state file afresh. The store's lock is held only in memory, never across the keyring, which may
// keep its answer, nor across the state file, whose fsync may be slow: what the keyring answers is
// taken only while the sign-in is unchanged, a session written for a sign-in that changed meanwhile
// is deleted again, and a look at the sign-in while the state is being saved answers from the
// state being saved. Changes of the state take turns of their own, which no look waits for.
class AuthStore {
 public:
  AuthStore(SessionStore sessions, std::unique_ptr<StateBackend> backend);

  AuthResult<AuthAttempt> begin(const Uuid& attempt);
  AuthResult<void> cancel(const Uuid& attempt);
  // Answers the new slot. The token is wiped.
  AuthResult<std::uint64_t> commit(const AuthAttempt& attempt, const std::string& user_id,
                                   Secret access_token, std::uint64_t expires_at);
  AuthResult<std::optional<Session>> read();
  AuthResult<AuthStatus> status();
  AuthResult<std::optional<std::string>> known_user();
  AuthResult<bool> profile_matches(std::uint64_t slot, const std::string& user_id);
  AuthResult<bool> ended_profile_matches(std::uint64_t generation, const std::string& user_id);
  // Runs `step`, with the lock let go, when that sign-in is the current one; answers whether it
  // ran. What it writes names its sign-in, and readers take it only while that sign-in matches.
  AuthResult<bool> with_current_profile(std::uint64_t generation, std::uint64_t slot,
                                        const std::string& user_id,
                                        const std::function<void()>& step);
  AuthResult<void> with_identity_authority(std::uint64_t generation, const std::string& user_id,
                                           const std::function<void()>& step);
  // The active sign-in and its generation.
  AuthResult<std::optional<std::pair<std::uint64_t, Session>>> identity_session();

  AuthResult<void> invalidate_inner(EndCause cause, bool delete_now);
  AuthResult<bool> invalidate_current(std::uint64_t generation, std::uint64_t slot,
                                      const std::string& user_id, EndCause cause);
  AuthResult<std::optional<Secret>> revocation_token();
  AuthResult<std::uint64_t> recovery_generation();
  AuthResult<AuthAttempt> recover_and_begin(const Uuid& attempt);
  std::optional<std::string> previous_identity_user() const;
  void set_telemetry_reset(TelemetryReset hook);

 private:
  struct Authority {
    std::uint64_t generation = 0;
    std::string user_id;
    bool operator==(const Authority&) const = default;
  };
  struct Inner {
    std::optional<std::string> previous_identity_user;
    std::optional<Authority> identity_authority;
    TelemetryReset telemetry_reset;
    bool blocked = false;
    std::optional<std::uint64_t> committing;  // The slot whose session is being written.
    std::optional<AuthState> saving;          // The state whose save is under way.
    std::uint64_t saves = 0;                  // Saves begun and ended.
  };
  using Lock = std::unique_lock<std::mutex>;
  // The state, and the active sign-in's item as the keyring answered while that sign-in held.
  // `outrun` when the sign-in changed at every try.
  struct ActiveItem {
    std::optional<AuthState> state;
    std::optional<Secret> bytes;
    bool outrun = false;
  };

  // Each lets go of the lock across the state file. Only a holder of `changing_` saves, and it
  // reads and saves in one turn of it.
  AuthResult<std::optional<AuthState>> load(Lock& lock);
  AuthResult<std::optional<AuthState>> guarded_load(Lock& lock);
  AuthResult<void> save(Lock& lock, const AuthState& state);
  AuthResult<std::uint64_t> generation_floor(Lock& lock);
  bool sweep_save(Lock& lock, const AuthState& state);
  void observe(const AuthState& state);
  void reset_telemetry(std::optional<EndCause> cause) const;
  // Whether a sweep waits for a change of the state under way, or leaves the sweep to a later one.
  enum class Turn { wait, if_free };
  void sweep(Turn turn = Turn::wait);
  AuthResult<ActiveItem> active_item(Lock& lock, bool guarded);
  AuthResult<Session> read_active(const AuthState& state, const Secret& bytes) const;
  // Answers the items to delete at once, when the state could not be saved.
  AuthResult<std::vector<Slot>> invalidate_locked(Lock& lock, EndCause cause);
  AuthResult<void> clear_at_once(const std::vector<Slot>& targets, bool delete_now);
  AuthResult<std::uint64_t> next_generation(Lock& lock, std::uint64_t generation);

  std::mutex changing_;  // Taken before `mutex_`, by every change of the state, never by a look.
  mutable std::mutex mutex_;
  Inner inner_;
  SessionStore sessions_;
  std::unique_ptr<StateBackend> backend_;
};

}  // namespace vorlen::session::auth_state
