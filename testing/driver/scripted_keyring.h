#pragma once

#include <condition_variable>
#include <map>

#include "base/guarded.h"
#include "native/platform/keyring.h"

namespace vorlen::driver {

// A keyring in memory, which a test can make fail or keep waiting, as a locked keyring keeps every
// caller waiting for its password. Its secrets leave with the process.
class ScriptedKeyring final : public platform::Keyring {
 public:
  // Every later call fails so, until it is called with nothing.
  void fail_with(std::optional<platform::KeyringError> error);
  // Which calls wait until the keyring is let go: as a locked keyring keeps every caller waiting,
  // or, as one that asks the user before it stores anything, only the writes.
  enum class Hold { none, every_call, writes };
  void hold(Hold held);
  // Lets the calls that wait now go on, while the keyring still holds those that come later, as a
  // keyring that the user unlocks for one prompt and that asks again.
  void pass_waiting();
  // Returns once some call has waited since the keyring was held, or after `limit`.
  bool wait_for_caller(std::chrono::seconds limit);
  // The names of the items that it holds, as "service/name".
  std::vector<std::string> items() const;

  platform::KeyringResult<std::optional<Secret>> read(std::string_view service,
                                                      std::string_view name) override;
  platform::KeyringResult<void> write(std::string_view service, std::string_view name,
                                      const Secret& secret) override;
  platform::KeyringResult<void> remove(std::string_view service, std::string_view name) override;

 private:
  // Waits for as long as the keyring holds such a call.
  void wait_while_held(bool writes);

  struct Holding {
    Hold held = Hold::none;
    bool has_caller = false;
    std::uint64_t passes = 0;
  };

  struct Contents {
    std::map<std::string, Secret, std::less<>> items;
    std::optional<platform::KeyringError> failure;
  };

  Guarded<Contents> contents_;
  Guarded<Holding> hold_;
  std::condition_variable let_go_;
};

}  // namespace vorlen::driver
