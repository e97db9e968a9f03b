#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/secret.h"
#include "native/companion/auth/error.h"
#include "native/platform/keyring.h"

namespace vorlen::companion_auth {

// The tokens that the sign-in issuer gave this computer for phone sync, one set an account.
struct Credential {
  std::uint8_t schema = 1;
  std::string sub;  // The account's user id, which the tokens were checked to name.
  Secret access_token;
  std::uint64_t expires_at = 0;  // In Unix seconds.
  Secret refresh_token;
};

// Where credentials are kept. Every failure of the keyring is one of storage.
struct Vault {
  std::shared_ptr<platform::Keyring> keyring;
  std::string service;  // The release identifier followed by ".companion", in every build.
};

// The largest credential that is stored.
inline constexpr std::size_t max_credential_bytes = 65'536;

// Held only across a change of a credential in the keyring, a store or a removal, so that changes
// take turns and one that read before another stores nothing over it. No read and no request is
// made under it, and no reader takes it.
std::mutex& change_turn();

// The name of an account's credential in the keyring.
std::string credential_name(std::string_view user_id);

// Nothing when there is none. A credential that is damaged, of another schema or of another
// account is a storage failure, never taken for absence. One that is kept unsaved comes first.
Result<std::optional<Credential>, Error> read(const Vault& vault, std::string_view user_id);
// Callers hold `change_turn`. Once the keyring takes it, nothing is kept unsaved for the account.
Result<void, Error> write(const Vault& vault, std::string_view user_id,
                          const Credential& credential);
// Without taking `change_turn`; for a caller that holds it. What was kept unsaved goes too.
Result<void, Error> remove_locked(const Vault& vault, std::string_view user_id);
// How many removals of a credential this process has begun, so that work that began with one can
// tell in memory, without waiting on the keyring, that it may have gone since.
std::uint64_t removals();
// How many stores and removals of a credential this process has begun, for a caller that read one
// to tell, under `change_turn`, whether another has changed it since.
std::uint64_t changes();

// Keeps for the run a credential that the keyring would not take, for `read` to find and a later
// `write` to store. Callers hold `change_turn`.
void keep_unsaved(const Vault& vault, std::string_view user_id, Credential credential);
bool is_unsaved(const Vault& vault, std::string_view user_id);

// The access token last read from the keyring, stored or kept unsaved for the account, while it is
// good past `good_past` (in Unix seconds), so that a request whose token is still good waits on
// no keyring. A removal forgets it before the keyring is asked.
std::optional<Secret> remembered_token(const Vault& vault, std::string_view user_id,
                                       std::uint64_t good_past);

// The credential as it is stored, with its keys in a fixed order.
Secret credential_text(const Credential& credential);

}  // namespace vorlen::companion_auth
