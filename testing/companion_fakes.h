#pragma once

#include <map>

#include "base/guarded.h"
#include "native/companion/auth/credential.h"
#include "native/companion/auth/identity.h"
#include "native/platform/keyring.h"

namespace vorlen::testing {

// A keyring in memory, of one service.
class MemorySecrets final : public platform::Keyring {
 public:
  platform::KeyringResult<std::optional<Secret>> read(std::string_view,
                                                      std::string_view name) override {
    const auto secrets = secrets_.lock();
    const auto found = secrets->find(std::string(name));
    if (found == secrets->end()) return std::nullopt;
    return Secret(ByteView(found->second));
  }
  platform::KeyringResult<void> write(std::string_view, std::string_view name,
                                      const Secret& secret) override {
    (*secrets_.lock())[std::string(name)] = secret.text();
    return {};
  }
  platform::KeyringResult<void> remove(std::string_view, std::string_view name) override {
    secrets_.lock()->erase(std::string(name));
    return {};
  }

  // The item's text, as a test looks at it.
  std::optional<std::string> get(std::string_view name) const {
    const auto secrets = secrets_.lock();
    const auto found = secrets->find(std::string(name));
    if (found == secrets->end()) return std::nullopt;
    return found->second;
  }

 private:
  Guarded<std::map<std::string, std::string>> secrets_;
};

// A desktop sign-in that a test switches at will.
class FakeIdentity final : public companion_auth::Identity {
 public:
  explicit FakeIdentity(std::optional<companion_auth::SignedIn> signed_in)
      : signed_in_(std::move(signed_in)) {}

  void set(std::optional<companion_auth::SignedIn> signed_in) {
    *signed_in_.lock() = std::move(signed_in);
  }

  std::optional<companion_auth::SignedIn> current() const override { return signed_in_.copy(); }
  bool while_current(std::uint64_t generation, std::string_view user_id,
                     const std::function<void()>& action) override {
    const auto now = signed_in_.lock();
    if (!*now || (*now)->generation != generation || (*now)->user_id != user_id) return false;
    action();
    return true;
  }

 private:
  Guarded<std::optional<companion_auth::SignedIn>> signed_in_;
};

}  // namespace vorlen::testing
