/*
 * Keeps secrets in the desktop's Secret Service through libsecret, each found by its service and
 * name together. Reading, writing and removing all start with open(), which connects and turns
 * away a locked default collection; reading and removing then search with find(), which turns away
 * locked items too. Callers get a KeyringError that classify() derives from the GError, or that a
 * step picks itself. Nothing is kept between calls: the connection, items and values belong to the
 * call that fetched them.
 */
#include <libsecret/secret.h>

#include "native/platform/keyring.h"
#include "native/platform/linux/glib_support.h"

namespace vorlen::platform {
namespace {

using glib::Owned;

// The static outlives every call that is handed its address. With SECRET_SCHEMA_NONE libsecret
// matches the schema's name as well as the attributes, so renaming it would hide the secrets
// already stored. The null name ends the attribute list.
const SecretSchema* schema() {
  static const SecretSchema items = {
      .name = "app.vorlen.Secret",
      .flags = SECRET_SCHEMA_NONE,
      .attributes = {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                     {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &items;
}

struct ReleaseValue {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ReleaseTable {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
// A search hands over both the list and a reference to each item in it, so both are given up here.
struct ReleaseItems {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};

// A GError is read for its kind alone: its text may name the item.
KeyringError classify(GError* error) {
  // Owned before the first test, so that every return frees it. A null error still counts as a
  // failure, of kind storage.
  const Owned<GError> owned(error);
  if (error == nullptr) return KeyringError::storage;
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
    return KeyringError::locked;
  if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED)
    return KeyringError::access_denied;  // A prompt that the user dismissed.
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_ACCESS_DENIED:
      case G_DBUS_ERROR_AUTH_FAILED: return KeyringError::access_denied;
      // Nobody answers for the service on the bus, or it could not be started: there is no keyring
      // to ask, as opposed to one that refused.
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND: return KeyringError::unavailable;
      default: break;
    }
  }
  return KeyringError::storage;
}

std::unique_ptr<GHashTable, ReleaseTable> attributes(const std::string& service,
                                                     const std::string& name) {
  // The keys are literals, so the table gets no function to free them; the values are copies that
  // g_free releases with the table.
  std::unique_ptr<GHashTable, ReleaseTable> table(
      g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), g_strdup(service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("name"), g_strdup(name.c_str()));
  return table;
}

class SecretServiceKeyring final : public Keyring {
 public:
  KeyringResult<std::optional<Secret>> read(std::string_view service,
                                            std::string_view name) override {
    const Owned<SecretService> keyring = TRY(open());
    const auto items = TRY(find(keyring.get(), service, name));
    for (GList* item = items.get(); item != nullptr; item = item->next) {
      const std::unique_ptr<SecretValue, ReleaseValue> value(
          secret_item_get_secret(SECRET_ITEM(item->data)));
      // libsecret gives null for an item whose secret was not loaded. The first item that has one
      // wins, should several match.
      if (!value) continue;
      // The length comes separately because a secret is any bytes, NULs included.
      gsize length = 0;
      const char* bytes = secret_value_get(value.get(), &length);
      return Secret(ByteView(reinterpret_cast<const std::uint8_t*>(bytes), length));
    }
    return std::nullopt;
  }

  KeyringResult<void> write(std::string_view service, std::string_view name,
                            const Secret& secret) override {
    const Owned<SecretService> keyring = TRY(open());
    const std::string owner(service);
    const std::string item(name);
    const std::unique_ptr<SecretValue, ReleaseValue> value(
        secret_value_new(reinterpret_cast<const char*>(secret.bytes().data()),
                         static_cast<gssize>(secret.size()), "application/octet-stream"));
    // Only for people who browse their keyring, such as "app.test: session"; lookups go by the
    // attributes.
    const std::string label = owner + ": " + item;
    GError* error = nullptr;
    // Storing under attributes that an item of the collection already has replaces that item, so a
    // second write leaves one secret and not two. The temporary table lives until the call
    // returns.
    if (secret_service_store_sync(keyring.get(), schema(), attributes(owner, item).get(),
                                  SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr,
                                  &error) == 0) {
      // A failure without an error is taken as a refusal here, where classify(nullptr) would call
      // it storage.
      return fail(error != nullptr ? classify(error) : KeyringError::access_denied);
    }
    return {};
  }

  KeyringResult<void> remove(std::string_view service, std::string_view name) override {
    // Clearing passes over locked items, so without this search a locked secret would stay behind
    // while the caller was told of success.
    const Owned<SecretService> keyring = TRY(open());
    (void)TRY(find(keyring.get(), service, name));  // Refuses when one of them is locked.
    GError* error = nullptr;
    if (secret_service_clear_sync(keyring.get(), schema(),
                                  attributes(std::string(service), std::string(name)).get(),
                                  nullptr, &error) == 0 &&
        error != nullptr) {
      return fail(classify(error));
    }
    return {};  // Nothing removed and no error: there was no such item.
  }

 private:
  // The service, once its default collection is known not to be locked.
  static KeyringResult<Owned<SecretService>> open() {
    GError* error = nullptr;
    Owned<SecretService> keyring(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
    // Whatever kept us from connecting, the caller hears unavailable; classify() is called only to
    // free the error.
    if (!keyring) {
      (void)classify(error);
      return fail(KeyringError::unavailable);
    }
    // No default collection gives null without an error, and passes as not locked. `error` can be
    // used again because it is still null after a successful connection.
    const Owned<SecretCollection> collection(secret_collection_for_alias_sync(
        keyring.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    if (error != nullptr) return fail(classify(error));
    if (collection && secret_collection_get_locked(collection.get()) != 0)
      return fail(KeyringError::locked);
    return keyring;
  }

  // The items of this service and name with their secrets, refused when any of them is locked,
  // since unlocking it would prompt.
  static KeyringResult<std::unique_ptr<GList, ReleaseItems>> find(SecretService* keyring,
                                                                  std::string_view service,
                                                                  std::string_view name) {
    GError* error = nullptr;
    // SECRET_SEARCH_ALL returns every match instead of one, so the loop below sees each lock.
    // Loading the secrets here is what lets read() take them from the items. Without
    // SECRET_SEARCH_UNLOCK, locked items come back as they are. No match is a null list, which
    // passes the loop and is no error.
    std::unique_ptr<GList, ReleaseItems> items(secret_service_search_sync(
        keyring, schema(), attributes(std::string(service), std::string(name)).get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        &error));
    if (error != nullptr) return fail(classify(error));
    for (GList* item = items.get(); item != nullptr; item = item->next) {
      if (secret_item_get_locked(SECRET_ITEM(item->data)) != 0) return fail(KeyringError::locked);
    }
    return items;
  }
};

}  // namespace

std::shared_ptr<Keyring> native_keyring() {
  return std::make_shared<SecretServiceKeyring>();
}

}  // namespace vorlen::platform
