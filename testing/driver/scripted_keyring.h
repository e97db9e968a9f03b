#pragma once

#include <map>

#include "base/guarded.h"
#include "native/platform/keyring.h"

namespace vorlen::driver {

// A keyring in memory, which a test can make fail. Its secrets leave with the process.
class ScriptedKeyring final : public platform::Keyring {
 public:
  // Every later call fails so, until it is called with nothing.
  void fail_with(std::optional<platform::KeyringError> error);
  // The names of the items that it holds, as "service/name".
  std::vector<std::string> items() const;

  platform::KeyringResult<std::optional<Secret>> read(std::string_view service,
                                                      std::string_view name) override;
  platform::KeyringResult<void> write(std::string_view service, std::string_view name,
                                      const Secret& secret) override;
  platform::KeyringResult<void> remove(std::string_view service, std::string_view name) override;

 private:
  struct Contents {
    std::map<std::string, Secret, std::less<>> items;
    std::optional<platform::KeyringError> failure;
  };

  Guarded<Contents> contents_;
};

}  // namespace vorlen::driver
