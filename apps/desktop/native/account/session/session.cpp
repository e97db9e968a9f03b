/*
 * Checks sessions, turns them into JSON and back, and carries their bytes to and from the keyring.
 * `for_slot` builds a session and proves it by encoding it; `encode` and `decode` hold to the same
 * rules and the same byte limit, so neither lets through what the other would refuse for them. The
 * store's item calls handle plain bytes and check only their size, which leaves decoding to the
 * caller except for the legacy item. Keyring errors are translated on the way out.
 */
#include "native/account/session/session.h"

#include "base/json/record.h"
#include "native/account/wiped_json.h"

namespace vorlen::session {

using namespace json::options;
// Strict: an unknown key fails the decoding. An absent `auth_generation` is left out of the text,
// as schema 1 needs, while an absent `refresh_token` is written as null.
JSON_RECORD_WITH(Session, strict, schema, user_id, access_token, refresh_token, expires_at,
                 (auth_generation, omit_none));

namespace {

// Reads the schema alone and lets other keys pass. A session of a newer schema can so be reported
// as unsupported, where the strict record would only call it invalid.
struct SchemaProbe {
  std::uint32_t schema = 0;
};
JSON_RECORD(SchemaProbe, schema);

// The two schemas exclude each other's fields: 2 needs a generation and no refresh token, 1 a
// refresh token and no generation.
Result<void, SessionError> check_rules(const Session& session) {
  if (session.schema == 2) {
    // `value_or(0)` refuses a missing generation and a generation of 0 alike; slots start at 1.
    if (session.refresh_token || session.auth_generation.value_or(0) == 0)
      return fail(SessionError::invalid_format);
  } else if (session.schema == 1) {
    if (!session.refresh_token || session.refresh_token->empty() || session.auth_generation)
      return fail(SessionError::invalid_format);
  } else {
    return fail(SessionError::unsupported_schema);
  }
  if (session.user_id.empty() || session.access_token.empty())
    return fail(SessionError::invalid_format);
  return {};
}

}  // namespace

std::string_view message_of(SessionError error) {
  switch (error) {
    // The number in this text is written out, so it has to change together with
    // `max_session_bytes`.
    case SessionError::too_large: return "The session exceeds the 2,048-byte storage limit";
    case SessionError::invalid_format: return "The saved session format is invalid; sign in again";
    case SessionError::unsupported_schema: return "The saved session version is unsupported";
    case SessionError::locked: return "The credential store is locked; unlock it and try again";
    case SessionError::access_denied:
      return "Credential access was denied; allow access and try again";
    case SessionError::unavailable: return "The credential store is unavailable";
    case SessionError::native: return "The credential operation failed";
    case SessionError::unsupported_platform:
      return "Session storage is unsupported on this platform";
    case SessionError::invalid_app_identity:
      return "This app identity cannot access session storage";
  }
  // Reached only by a value outside the enumerators. Without a `default`, compilers can warn when
  // a new one has no message.
  return "The credential store is unavailable";
}

SessionError from_keyring(platform::KeyringError error) {
  switch (error) {
    case platform::KeyringError::unavailable: return SessionError::unavailable;
    case platform::KeyringError::locked: return SessionError::locked;
    case platform::KeyringError::access_denied: return SessionError::access_denied;
    // Leaves the switch and ends as `native`, as an unknown value would.
    case platform::KeyringError::storage: break;
  }
  return SessionError::native;
}

Session::~Session() {
  wipe(user_id);
  wipe(access_token);
  // Wiped before the reset, which would free the text without clearing it. Copies own their
  // strings, so each one is wiped by its own destructor.
  if (refresh_token) wipe(*refresh_token);
  refresh_token.reset();
  schema = 0;
  expires_at = 0;
  auth_generation.reset();
}

Result<Session, SessionError> Session::for_slot(std::string user_id, std::string access_token,
                                                std::uint64_t expires_at, std::uint64_t slot) {
  Session session;
  session.schema = 2;
  session.user_id = std::move(user_id);
  session.access_token = std::move(access_token);
  session.expires_at = expires_at;
  session.auth_generation = slot;
  (void)TRY(session.encode());  // Proves that it can be stored; the bytes are wiped.
  return session;
}

Result<Secret, SessionError> Session::encode() const {
  // Goes first: it ensures that a schema-1 session has a refresh token, which the length check
  // below reads without asking.
  TRY(check_rules(*this));
  // Spares building JSON from a text that can't fit. It isn't enough alone: a token of exactly
  // 2048 bytes passes here and fails below, once keys and quotes are added.
  const bool too_long = user_id.size() > max_session_bytes ||
                        access_token.size() > max_session_bytes ||
                        (schema == 1 && refresh_token->size() > max_session_bytes);
  if (too_long) return fail(SessionError::too_large);
  const account::WipedValue value{json::to_value(*this)};
  Secret bytes = account::secret_text(value.value);
  if (bytes.size() > max_session_bytes) return fail(SessionError::too_large);
  return bytes;
}

Result<Session, SessionError> Session::decode(ByteView bytes) {
  if (bytes.size() > max_session_bytes) return fail(SessionError::too_large);
  // Parsed once, into texts that are wiped: the probe reads the same value as the session.
  auto parsed = json::parse_secret(bytes.text());
  if (!parsed) return fail(SessionError::invalid_format);
  const account::WipedValue held{std::move(*parsed)};
  const auto probe = json::from_value<SchemaProbe>(held.value);
  if (!probe) return fail(SessionError::invalid_format);
  // Decided before the whole record is read, so an unknown schema is named even when its other
  // fields don't fit.
  if (probe->schema != 1 && probe->schema != 2) return fail(SessionError::unsupported_schema);
  auto session = json::from_value<Session>(held.value);
  if (!session) return fail(SessionError::invalid_format);
  if (!check_rules(*session)) return fail(SessionError::invalid_format);
  return std::move(*session);
}

Result<SessionStore, SessionError> SessionStore::for_app(std::shared_ptr<platform::Keyring> keyring,
                                                         std::string_view identifier,
                                                         std::string_view release_identifier) {
  // For the release identifier "app.test" this accepts "app.test" and "app.test.dev". The accepted
  // one becomes the service, which keeps the items of the two builds apart.
  const std::string development = std::string(release_identifier) + ".dev";
  if (identifier != release_identifier && identifier != development)
    return fail(SessionError::invalid_app_identity);
  // Checked after the identity, so a wrong identifier is reported even where there is no keyring.
  if (!keyring) return fail(SessionError::unsupported_platform);
  return SessionStore(std::move(keyring), std::string(identifier));
}

Result<std::optional<Session>, SessionError> SessionStore::read() const {
  const std::optional<Secret> bytes = TRY(read_item(item_name(std::nullopt)));
  // A missing item is a success without a session; a failed read has already returned its error.
  if (!bytes) return std::nullopt;
  return TRY(Session::decode(bytes->bytes()));
}

Result<std::optional<Secret>, SessionError> SessionStore::read_item(std::string_view name) const {
  std::optional<Secret> bytes = TRY(keyring_->read(service_, name).map_error(from_keyring));
  if (bytes && bytes->size() > max_session_bytes) return fail(SessionError::too_large);
  return bytes;
}

Result<void, SessionError> SessionStore::replace(std::string_view name, const Secret& bytes) const {
  // Refused before the keyring is called, so an item already there stays as it is.
  if (bytes.size() > max_session_bytes) return fail(SessionError::too_large);
  return keyring_->write(service_, name, bytes).map_error(from_keyring);
}

Result<void, SessionError> SessionStore::clear(std::string_view name) const {
  return keyring_->remove(service_, name).map_error(from_keyring);
}

std::string item_name(std::optional<std::uint64_t> slot) {
  // Only an absent slot names the legacy item: slot 3 gives "session-3", and even 0 would give
  // "session-0".
  return slot ? "session-" + std::to_string(*slot) : "session";
}

}  // namespace vorlen::session
