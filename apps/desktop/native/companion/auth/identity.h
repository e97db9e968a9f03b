#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen::companion_auth {

// The desktop's sign-in as phone sync sees it.
struct SignedIn {
  std::uint64_t generation = 0;  // Changes with every sign-in and sign-out.
  std::string user_id;
  std::int64_t expires_at = 0;  // Of the desktop session, in Unix seconds.
};

// Where the saved sign-in is asked. Phone sync never signs in itself; it only rides on this.
class Identity {
 public:
  virtual ~Identity() = default;

  // Nothing while nobody is signed in, or when the saved sign-in cannot be read.
  virtual std::optional<SignedIn> current() const = 0;
  // Whether who is signed in can be told yet: not while the account is still being made, as at a
  // launch while the keyring has not answered. Meanwhile `current` says nothing, which is then no
  // sign-out.
  virtual bool sign_in_known() const { return true; }
  // Runs `action` while no sign-in or sign-out can come between, and only if the sign-in is still
  // `generation` of `user_id`. Answers whether it ran.
  virtual bool while_current(std::uint64_t generation, std::string_view user_id,
                             const std::function<void()>& action) = 0;
};

}  // namespace vorlen::companion_auth
