#pragma once

#include <memory>
#include <mutex>

#include "base/guarded.h"
#include "base/listeners.h"
#include "native/account/account.h"
#include "native/bridge/commands.h"

namespace vorlen::account::startup {

enum class Status { busy, failed, ready };

// The account, built in the background while the window already shows. Until it is there every
// reader sees `busy`; when building it failed, `failed`, and `retry_read` tries again.
class Startup {
 public:
  struct Answer {
    Status status = Status::busy;
    std::shared_ptr<Account> account;
  };

  // Never waits for the account's making.
  Answer status() const;
  // Builds the account unless another call is doing so.
  Answer retry(App& app);
  // Whether the account has been in the making for longer than a keyring is given to answer: its
  // service does not answer, or waits for the user to unlock it.
  bool keyring_is_slow(const Clock& clock) const;

  // After a sign-out that succeeded, with the user who signed out.
  Listeners<const std::string&> on_signed_out;

 private:
  struct State {
    std::shared_ptr<Account> account;
    bool failed = false;
    bool building = false;
  };

  // Held only to look at or change `state_`, never across the making.
  mutable std::mutex state_mutex_;
  std::mutex run_lock_;
  State state_;
  Guarded<std::optional<Instant>> building_since_;
};

}  // namespace vorlen::account::startup

namespace vorlen::account_ipc {

// Whether this build has a cloud service, and so an account at all.
bool has_cloud(const App& app);

// Tells analytics that the phone-sync credential of a user who signed out could not be removed.
void credential_removal_failed();

void add_states(App& app);
// Creates the sign-in call-back service, hands it the call-backs that came early, and builds the
// account in the background. Without a cloud service it touches nothing.
void set_up(App& app);
void add_commands(bridge::CommandTable& table);

}  // namespace vorlen::account_ipc
