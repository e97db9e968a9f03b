#include "native/companion/auth/credential.h"

#include "base/json/record.h"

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

}  // namespace

std::mutex& refresh_lock() {
  static std::mutex lock;
  return lock;
}

std::string credential_name(std::string_view user_id) {
  return "companion-" + std::string(user_id);
}

Result<std::optional<Credential>, Error> read(SecretStore& store, std::string_view user_id) {
  const std::optional<Secret> bytes = TRY(store.read(credential_name(user_id)));
  if (!bytes) return std::nullopt;
  if (bytes->view().size() > max_credential_bytes) return fail(Error::storage);
  Result<StoredCredential, json::Error> stored = json::read<StoredCredential>(bytes->view());
  if (!stored || stored->schema != 1 || stored->sub != user_id || stored->access_token.empty() ||
      stored->refresh_token.empty()) {
    return fail(Error::storage);
  }
  return Credential{1, std::move(stored->sub), Secret(std::move(stored->access_token)),
                    stored->expires_at, Secret(std::move(stored->refresh_token))};
}

Secret credential_text(const Credential& credential) {
  StoredCredential stored{credential.schema, credential.sub, credential.access_token.text(),
                          credential.expires_at, credential.refresh_token.text()};
  return Secret(json::write(stored));
}

Result<void, Error> write(SecretStore& store, std::string_view user_id,
                          const Credential& credential) {
  const Secret text = credential_text(credential);
  if (text.view().size() > max_credential_bytes) return fail(Error::storage);
  return store.write(credential_name(user_id), text.view());
}

Result<void, Error> remove_locked(SecretStore& store, std::string_view user_id) {
  return store.remove(credential_name(user_id));
}

}  // namespace vorlen::companion_auth
