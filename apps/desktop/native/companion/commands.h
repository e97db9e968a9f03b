#pragma once

#include <future>
#include <memory>

#include "base/thread.h"
#include "native/bridge/app.h"
#include "native/bridge/commands.h"
#include "native/companion/auth/identity.h"
#include "native/companion/cloud/http_cloud.h"
#include "native/companion/worker.h"

// The commands of phone sync. Without a cloud in this build they show nothing and change nothing:
// reads answer empty and changes fail as `unavailable`, and no keyring, file or thread is touched.
namespace vorlen::companion_ipc {

// What phone sync shares between its commands and its worker.
class CompanionState {
 public:
  explicit CompanionState(App& app) : app_(app) {}

  // The desktop's sign-in, once the account area provides it. Until then nobody is signed in.
  void set_identity(std::shared_ptr<companion_auth::Identity> identity);
  std::shared_ptr<companion_auth::Identity> identity() const { return identity_.copy(); }

  // Where the cloud client finds its base, the issuer and the credential; empty without a cloud.
  companion_cloud::CloudEnv cloud_env() const;

  // Starts the worker once, with a cloud; stops it for good at quit. The worker may be streaming
  // an original from the cloud or reading a drive that hangs, so the stop waits for it as long as
  // `patience` at most, and leaves it behind after that.
  void start_worker();
  void stop_worker(std::chrono::milliseconds patience);

  // A library was opened: it may have missed what other devices did meanwhile, so its synced
  // shoots wait for the cloud to be heard from now on, and the worker goes to it at once. Takes
  // the catalog for that alone, and asks nothing of the keyring.
  void library_opened();

  // The sign-in that phone sync last read from the keyring, for work that may use it while the
  // desktop tells in memory that it is still the current one, and asks no keyring.
  void remember_sign_in(std::optional<companion_auth::SignedIn> signed_in) {
    *sign_in_.lock() = std::move(signed_in);
  }
  std::optional<companion_auth::SignedIn> remembered_sign_in() const { return sign_in_.copy(); }
  // Cancelled once the application shuts phone sync down, which ends every request to the cloud.
  const CancellationToken& stopping() const { return stop_; }

 private:
  App& app_;
  Guarded<std::shared_ptr<companion_auth::Identity>> identity_;
  Guarded<std::optional<companion_auth::SignedIn>> sign_in_;
  CancellationToken stop_;
  Guarded<std::optional<Thread>> worker_;
  std::shared_future<void> worker_ended_;  // Set beside `worker_`.
  std::shared_ptr<Wakeup> wakeup_ = std::make_shared<Wakeup>();
};

// At start, with a cloud: starts the "companion-sync" thread.
void startup(App& app);
void shut_down(App& app);

// The sign-in for which phone sync may act now, with the client's way to it: none without a
// cloud, without a sign-in, or when the desktop session ends within a minute.
struct Authority {
  companion_cloud::CloudEnv env;
  companion_auth::SignedIn signed_in;
};
std::optional<Authority> authority(App& app);
// The same from the sign-in last read, while the desktop tells in memory that it is still the
// current one: none where the keyring would have to be asked.
std::optional<Authority> authority_in_memory(App& app);

void add_states(App& app);
void add_commands(bridge::CommandTable& table);

}  // namespace vorlen::companion_ipc
