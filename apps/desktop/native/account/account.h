#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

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
//
// Each change takes a turn of its own, which it keeps across the keyring and the disk (either may
// keep its answer) and lets go across the network. A look at the account never waits for a turn:
// it answers from what the last change showed when it ended, or when it let go.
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

  // The snapshot's `shell_allowed`. Never waits: every library command asks this first.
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
    bool shell_allowed = false;
  };
  // What a look at the account answers: the state as its last change showed it.
  struct Shown {
    Snapshot snapshot;
    std::optional<std::string> link;  // The live attempt's, while it may be copied.
    std::uint64_t link_created = 0;
  };
  struct SignedIn {};
  using Outcome = std::variant<SignInError, CancelReason, SignedIn>;
  using Lock = std::unique_lock<std::mutex>;
  // A change's turn. Ending it shows the state to looks, lets go and then sends the revocations
  // that the change left, which wait on the network.
  class Turn {
   public:
    explicit Turn(Account& account) : account_(account), lock_(account.changing_) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() { (void)end(); }
    // Answers the state shown.
    Snapshot end();
    void again() { lock_.lock(); }

   private:
    Account& account_;
    Lock lock_;
  };

  void report(std::uint64_t now, Outcome outcome);
  bool cancel_live();
  // `offline` when the cloud was not reached, asked before the turn.
  void begin(std::uint64_t now, bool offline);
  void cancel();
  void use_account(std::uint64_t now);
  void sign_out();
  void commit_response(TokenResponse token, SignInIntent intent, std::uint64_t now);
  void expired_launch();
  void restore_locked(std::uint64_t now);
  // Leaves the token to be revoked once the turn ends.
  void revoke(std::string_view token);
  void write_profile(std::uint64_t slot, const std::string& user_id, const Profile& profile);
  void remove_profile();
  std::optional<Profile> cached_profile();
  // Shows the state to looks, as it stands now.
  Snapshot show();
  void allow_shell(bool allowed) { state_.shell_allowed = allowed; }

  const Path profile_path_;
  const std::shared_ptr<session::auth_state::AuthStore> store_;
  const std::shared_ptr<auth_callback::CallbackService> callbacks_;
  const std::optional<auth_config::AuthConfig> config_;
  const std::unique_ptr<Cloud> cloud_;
  const std::unique_ptr<Browser> browser_;
  std::mutex changing_;  // A change's turn; taken before `mutex_`, and never by a look.
  std::unique_ptr<AccountEvents> events_;  // Under `changing_`.
  State state_;                            // Under `changing_`.
  std::vector<Secret> revocations_;        // Under `changing_`.
  mutable std::mutex mutex_;               // Held only to copy what is shown.
  Shown shown_;
  std::atomic<bool> shell_allowed_ = false;  // Read without any lock.
};

}  // namespace vorlen::account
