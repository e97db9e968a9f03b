#include "native/companion/auth/credential.h"

#include <atomic>
#include <map>

#include "base/guarded.h"
#include "base/json/record.h"
#include "base/log.h"
#include "native/account/wiped_json.h"

namespace vorlen::companion_auth {
namespace {

// Read as plain strings and moved into secrets at once; the parsed copies are wiped.
struct StoredCredential {
  std::uint8_t schema = 0;
  std::string sub;
  std::string access_token;
  std::uint64_t expires_at = 0;
  std::string refresh_token;

  ~StoredCredential() {
    wipe(access_token);
    wipe(refresh_token);
  }
};
JSON_RECORD_WITH(StoredCredential, strict, schema, sub, access_token, expires_at, refresh_token);

std::atomic<std::uint64_t> removals_begun = 0;
std::atomic<std::uint64_t> changes_begun = 0;

using Unsaved = std::map<std::string, Credential, std::less<>>;

Guarded<Unsaved>& unsaved() {
  static Guarded<Unsaved> credentials;
  return credentials;
}

std::string unsaved_key(const Vault& vault, std::string_view user_id) {
  return vault.service + '\n' + std::string(user_id);
}

Credential copy_of(const Credential& credential) {
  return {credential.schema, credential.sub, credential.access_token.copy(), credential.expires_at,
          credential.refresh_token.copy()};
}

struct Token {
  Secret access_token;
  std::uint64_t expires_at = 0;
};

Guarded<std::map<std::string, Token, std::less<>>>& remembered() {
  static Guarded<std::map<std::string, Token, std::less<>>> tokens;
  return tokens;
}

void remember(const Vault& vault, std::string_view user_id, const Credential& credential) {
  remembered().lock()->insert_or_assign(
      unsaved_key(vault, user_id), Token{credential.access_token.copy(), credential.expires_at});
}

// The changes of an account under way: the newest asked and what it asked, nothing for a
// removal. Kept in the turn, and gone once no call is under way and none is to be made again.
struct Pending {
  std::uint64_t newest = 0;
  std::optional<Credential> target;
  Refused refused = Refused::fail;
  int under_way = 0;
  bool overlapped = false;
};

std::mutex& turn_mutex() {
  static std::mutex turn;
  return turn;
}

// In the turn.
std::map<std::string, Pending, std::less<>>& pending() {
  static std::map<std::string, Pending, std::less<>> changes;
  return changes;
}

bool make(const Vault& vault, std::string_view user_id, const std::optional<Credential>& target) {
  if (!target) return bool(vault.keyring->remove(vault.service, credential_name(user_id)));
  return bool(
      vault.keyring->write(vault.service, credential_name(user_id), credential_text(*target)));
}

// What the newest change leaves in memory once its call ended. In the turn.
void settle(const Vault& vault, std::string_view user_id, const Pending& change, bool made) {
  if (!change.target) return;  // A removal forgot the account when it was asked.
  const std::string key = unsaved_key(vault, user_id);
  if (made) {
    unsaved().lock()->erase(key);
    remember(vault, user_id, *change.target);
  } else if (change.refused == Refused::keep_unsaved) {
    remember(vault, user_id, *change.target);
    unsaved().lock()->insert_or_assign(key, copy_of(*change.target));
  }
}

Result<void, Error> change(const Vault& vault, std::string_view user_id,
                           std::optional<Credential> target, Refused refused, ChangeTurn turn) {
  const std::string key = unsaved_key(vault, user_id);
  const std::uint64_t number = ++changes_begun;
  if (!target) {
    ++removals_begun;
    remembered().lock()->erase(key);
    unsaved().lock()->erase(key);
  }
  Pending& account = pending()[key];  // Stays put while a call of it is under way.
  account.newest = number;
  account.target = std::move(target);
  account.refused = refused;
  if (++account.under_way > 1) account.overlapped = true;
  std::optional<Credential> mine;
  if (account.target) mine = copy_of(*account.target);
  turn.unlock();
  const bool made = make(vault, user_id, mine);
  turn.lock();
  --account.under_way;
  if (account.newest == number) settle(vault, user_id, account, made);
  // The keyring may have taken overlapping calls in either order: the last to end makes the
  // newest change once more, and so on while others overlap it.
  while (account.under_way == 0 && account.overlapped) {
    account.overlapped = false;
    ++account.under_way;
    const std::uint64_t again = account.newest;
    std::optional<Credential> newest;
    if (account.target) newest = copy_of(*account.target);
    turn.unlock();
    const bool remade = make(vault, user_id, newest);
    turn.lock();
    --account.under_way;
    if (!remade) log_line("companion: the newest change of a credential could not be made again");
    if (account.newest == again) settle(vault, user_id, account, remade);
  }
  if (account.under_way == 0) pending().erase(key);
  if (!made) return fail(Error::storage);
  return {};
}

}  // namespace

ChangeTurn change_turn() {
  return ChangeTurn(turn_mutex());
}

std::string credential_name(std::string_view user_id) {
  return "companion-" + std::string(user_id);
}

namespace {

Result<Credential, Error> parsed_credential(const Secret& bytes, std::string_view user_id) {
  auto parsed = json::parse_secret(bytes.text());
  if (!parsed) return fail(Error::storage);
  const account::WipedValue held{std::move(*parsed)};
  Result<StoredCredential, json::Error> stored = json::from_value<StoredCredential>(held.value);
  if (!stored || stored->schema != 1 || stored->sub != user_id || stored->access_token.empty() ||
      stored->refresh_token.empty()) {
    return fail(Error::storage);
  }
  return Credential{1, std::move(stored->sub), Secret(stored->access_token), stored->expires_at,
                    Secret(stored->refresh_token)};
}

}  // namespace

Result<std::optional<Credential>, Error> read(const Vault& vault, std::string_view user_id) {
  {
    const auto kept = unsaved().lock();
    if (const auto found = kept->find(unsaved_key(vault, user_id)); found != kept->end()) {
      return copy_of(found->second);
    }
  }
  std::uint64_t changes_before = 0;
  {
    const ChangeTurn turn = change_turn();
    if (const auto found = pending().find(unsaved_key(vault, user_id)); found != pending().end()) {
      if (!found->second.target) return std::nullopt;
      return copy_of(*found->second.target);
    }
    changes_before = changes_begun.load();
  }
  platform::KeyringResult<std::optional<Secret>> bytes =
      vault.keyring->read(vault.service, credential_name(user_id));
  if (!bytes) return fail(Error::storage);
  if (!*bytes) return std::nullopt;
  if ((*bytes)->size() > max_credential_bytes) return fail(Error::storage);
  Credential credential = TRY(parsed_credential(**bytes, user_id));
  // What was read before a change that was asked meanwhile may be gone.
  const ChangeTurn turn = change_turn();
  if (changes_begun.load() == changes_before) remember(vault, user_id, credential);
  return credential;
}

Secret credential_text(const Credential& credential) {
  StoredCredential stored{credential.schema, credential.sub,
                          std::string(credential.access_token.text()), credential.expires_at,
                          std::string(credential.refresh_token.text())};
  const account::WipedValue value{json::to_value(stored)};
  return account::secret_text(value.value);
}

Result<void, Error> write(const Vault& vault, std::string_view user_id,
                          const Credential& credential, ChangeTurn turn, Refused refused) {
  if (credential_text(credential).size() > max_credential_bytes) return fail(Error::storage);
  return change(vault, user_id, copy_of(credential), refused, std::move(turn));
}

Result<void, Error> write(const Vault& vault, std::string_view user_id,
                          const Credential& credential) {
  return write(vault, user_id, credential, change_turn());
}

bool is_unsaved(const Vault& vault, std::string_view user_id) {
  return unsaved().lock()->contains(unsaved_key(vault, user_id));
}

std::uint64_t removals() {
  return removals_begun.load();
}

std::uint64_t changes() {
  return changes_begun.load();
}

std::optional<Secret> remembered_token(const Vault& vault, std::string_view user_id,
                                       std::uint64_t good_past) {
  const auto tokens = remembered().lock();
  const auto found = tokens->find(unsaved_key(vault, user_id));
  if (found == tokens->end() || found->second.expires_at <= good_past) return std::nullopt;
  return found->second.access_token.copy();
}

Result<void, Error> remove_credential(const Vault& vault, std::string_view user_id,
                                      ChangeTurn turn) {
  return change(vault, user_id, std::nullopt, Refused::fail, std::move(turn));
}

}  // namespace vorlen::companion_auth
