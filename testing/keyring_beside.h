#pragma once

#include <memory>

#include "native/platform/keyring.h"

namespace vorlen::testing {

// A keyring that passes every call on to another, for a test's keyring to change only the calls
// that it is about.
class KeyringBeside : public platform::Keyring {
 public:
  explicit KeyringBeside(std::shared_ptr<platform::Keyring> kept) : kept_(std::move(kept)) {}

  platform::KeyringResult<std::optional<Secret>> read(std::string_view service,
                                                      std::string_view name) override {
    return kept_->read(service, name);
  }
  platform::KeyringResult<void> write(std::string_view service, std::string_view name,
                                      const Secret& secret) override {
    return kept_->write(service, name, secret);
  }
  platform::KeyringResult<void> remove(std::string_view service, std::string_view name) override {
    return kept_->remove(service, name);
  }

 private:
  std::shared_ptr<platform::Keyring> kept_;
};

}  // namespace vorlen::testing
