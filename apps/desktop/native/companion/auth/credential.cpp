#include "native/companion/auth/credential.h"

#include <atomic>
#include <map>

#include "base/guarded.h"
#include "base/json/record.h"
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

}  // namespace

std::mutex& change_turn() {
  static std::mutex lock;
  return lock;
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
  const std::uint64_t removals_before = removals_begun.load();
  platform::KeyringResult<std::optional<Secret>> bytes =
      vault.keyring->read(vault.service, credential_name(user_id));
  if (!bytes) return fail(Error::storage);
  if (!*bytes) return std::nullopt;
  if ((*bytes)->size() > max_credential_bytes) return fail(Error::storage);
  Credential credential = TRY(parsed_credential(**bytes, user_id));
  // What was read before a removal that began meanwhile may be gone.
  if (removals_begun.load() == removals_before) remember(vault, user_id, credential);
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
                          const Credential& credential) {
  const Secret text = credential_text(credential);
  if (text.size() > max_credential_bytes) return fail(Error::storage);
  ++changes_begun;
  if (!vault.keyring->write(vault.service, credential_name(user_id), text)) {
    return fail(Error::storage);
  }
  unsaved().lock()->erase(unsaved_key(vault, user_id));
  remember(vault, user_id, credential);
  return {};
}

void keep_unsaved(const Vault& vault, std::string_view user_id, Credential credential) {
  remember(vault, user_id, credential);
  unsaved().lock()->insert_or_assign(unsaved_key(vault, user_id), std::move(credential));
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

Result<void, Error> remove_locked(const Vault& vault, std::string_view user_id) {
  ++removals_begun;  // Before the keyring is asked, which may be slow to answer.
  ++changes_begun;
  remembered().lock()->erase(unsaved_key(vault, user_id));
  unsaved().lock()->erase(unsaved_key(vault, user_id));
  if (!vault.keyring->remove(vault.service, credential_name(user_id))) return fail(Error::storage);
  return {};
}

}  // namespace vorlen::companion_auth
