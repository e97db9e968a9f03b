/*
 * Keeps one optional sign-in behind a lock, so a test can switch it while other threads read it or
 * act under it.
 */
#pragma once

#include "base/guarded.h"
#include "native/companion/auth/credential.h"
#include "native/companion/auth/identity.h"

namespace vorlen::testing {

// A desktop sign-in that a test switches at will.
class FakeIdentity final : public companion_auth::Identity {
 public:
  explicit FakeIdentity(std::optional<companion_auth::SignedIn> signed_in)
      : signed_in_(std::move(signed_in)) {}

  void set(std::optional<companion_auth::SignedIn> signed_in) {
    *signed_in_.lock() = std::move(signed_in);
  }

  std::optional<companion_auth::SignedIn> current() const override { return signed_in_.copy(); }
  // With generation 2 signed in, a call for generation 1 returns false without running `action`,
  // even for the same user.
  bool while_current(std::uint64_t generation, std::string_view user_id,
                     const std::function<void()>& action) override {
    // Held until `action` returns, so a concurrent `set` waits instead of switching the account
    // midway.
    const auto now = signed_in_.lock();
    if (!*now || (*now)->generation != generation || (*now)->user_id != user_id) return false;
    action();
    return true;
  }

 private:
  Guarded<std::optional<companion_auth::SignedIn>> signed_in_;
};

}  // namespace vorlen::testing
