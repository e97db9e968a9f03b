#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "native/account/callback/callback_service.h"
#include "native/account/cloud.h"
#include "native/account/config.h"
#include "native/account/session/auth_store.h"
#include "native/account/types.h"

namespace vorlen::account {

constexpr std::uint64_t focus_after = 30;
constexpr std::uint64_t session_margin = 60;
constexpr std::uint64_t profile_interval = 21600;

// The one object that knows whether the user is signed in, and so whether the rest of the
// application may be used. It combines the saved sign-in state, the pending browser sign-in and the
// cloud's answers; user actions, three driver threads and `restore` move it through its phases.
// Times are Unix seconds.
class Account {
 public:
  Account(Path profile_path, std::shared_ptr<session::auth_state::AuthStore> store,
          std::shared_ptr<auth_callback::CallbackService> callbacks,
          std::optional<auth_config::AuthConfig> config, std::unique_ptr<Cloud> cloud,
          std::unique_ptr<Browser> browser);

  void set_events(std::unique_ptr<AccountEvents> events);
  // Rebuilds the state from what was saved.
  void restore(std::uint64_t now);
  Snapshot action(Action action, std::uint64_t now);
  // Ends an attempt after its lifetime and a session at its expiry.
  void tick(std::uint64_t now);
  // Exchanges the code of at most one completed sign-in.
  void redeem_next(std::uint64_t now);
  void refresh_profile(std::uint64_t now);
  Snapshot snapshot() const;
  // Hands the live attempt's sign-in link to `copy`; answers whether it was copied.
  bool copy_sign_in_link(std::uint64_t now, const std::function<bool(std::string_view)>& copy);

  session::auth_state::AuthStore& store() const { return *store_; }

  // The snapshot's `shell_allowed`. Never waits: the account may hold its lock across a keyring
  // that does not answer, and every library command asks this first.
  bool shell_allowed() const { return shell_allowed_.load(std::memory_order_acquire); }

 private:
  struct Live {
    auth_callback::PendingSignIn pending;
    session::auth_state::AuthAttempt attempt;
    bool redeeming = false;
    bool reported = false;
  };
  struct State {
    std::optional<std::uint64_t> session_expiry;
    std::optional<Profile> profile;
    Phase phase = Phase::loading;
    std::optional<Live> live;
    std::optional<std::string> last_reported_attempt;
    std::optional<TokenResponse> held_token;
    std::uint64_t next_session_check = 0;
    std::uint64_t next_profile_refresh = 0;
    bool profile_refresh_running = false;
  };
  struct SignedIn {};
  using Outcome = std::variant<SignInError, CancelReason, SignedIn>;
  using Lock = std::unique_lock<std::mutex>;

  void report(std::uint64_t now, Outcome outcome);
  bool cancel_live();
  void begin(std::uint64_t now);
  void cancel();
  void use_account(Lock& lock, std::uint64_t now);
  void sign_out();
  void commit_response(Lock& lock, TokenResponse token, SignInIntent intent, std::uint64_t now);
  void expired_launch();
  void restore_locked(std::uint64_t now);
  void revoke(std::string_view token);
  void write_profile(std::uint64_t slot, const std::string& user_id, const Profile& profile);
  void remove_profile();
  std::optional<Profile> cached_profile();
  Snapshot snapshot_locked() const;
  // Under the lock, beside the rest of the state.
  void allow_shell(bool allowed);

  const Path profile_path_;
  const std::shared_ptr<session::auth_state::AuthStore> store_;
  const std::shared_ptr<auth_callback::CallbackService> callbacks_;
  const std::optional<auth_config::AuthConfig> config_;
  const std::unique_ptr<Cloud> cloud_;
  const std::unique_ptr<Browser> browser_;
  std::unique_ptr<AccountEvents> events_;
  mutable std::mutex mutex_;
  State state_;
  std::atomic<bool> shell_allowed_ = false;  // Read without the lock.
};

}  // namespace vorlen::account
