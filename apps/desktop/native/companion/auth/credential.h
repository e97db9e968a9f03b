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

// Changes of a credential, a store or a removal, are asked in this turn and made with it let go:
// it is held only to look at `changes()` and ask one, never across the keyring, which may keep its
// answer, so a sign-out never waits for a store under way. The last change asked for an account is
// the one that stays; changes whose keyring calls overlapped may have landed in either order, so
// the last of them to end makes the newest once more.
using ChangeTurn = std::unique_lock<std::mutex>;
ChangeTurn change_turn();

// The name of an account's credential in the keyring.
std::string credential_name(std::string_view user_id);

// Nothing when there is none. A credential that is damaged, of another schema or of another
// account is a storage failure, never taken for absence. One that is kept unsaved comes first, and
// while a change of the account is under way, what the newest change asked is the answer.
Result<std::optional<Credential>, Error> read(const Vault& vault, std::string_view user_id);

// What a store does with a credential that the keyring refuses.
enum class Refused { fail, keep_unsaved };

// Asks the store in `turn`, held on entry and let go across the keyring. Once the keyring takes
// it, nothing is kept unsaved for the account; one it refuses is kept unsaved with `keep_unsaved`
// while it is the newest change. The answer is this store's own call, which a later change may have
// replaced since.
Result<void, Error> write(const Vault& vault, std::string_view user_id,
                          const Credential& credential, ChangeTurn turn,
                          Refused refused = Refused::fail);
// As above, in a turn of its own.
Result<void, Error> write(const Vault& vault, std::string_view user_id,
                          const Credential& credential);
// Asks the removal in `turn`, as `write` does. What was kept unsaved or remembered goes at once.
Result<void, Error> remove_credential(const Vault& vault, std::string_view user_id,
                                      ChangeTurn turn);
// How many removals of a credential this process has asked, so that work that began with one can
// tell in memory, without waiting on the keyring, that it may have gone since.
std::uint64_t removals();
// How many stores and removals of a credential this process has asked, for a caller that read one
// to tell, in the turn, whether another has changed it since. A change asked in the turn that was
// taken is the next number.
std::uint64_t changes();

bool is_unsaved(const Vault& vault, std::string_view user_id);

// The access token last read from the keyring, stored or kept unsaved for the account, while it is
// good past `good_past` (in Unix seconds), so that a request whose token is still good waits on
// no keyring. A removal forgets it before the keyring is asked.
std::optional<Secret> remembered_token(const Vault& vault, std::string_view user_id,
                                       std::uint64_t good_past);

// The credential as it is stored, with its keys in a fixed order.
Secret credential_text(const Credential& credential);

}  // namespace vorlen::companion_auth
