#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/secret.h"
#include "native/platform/keyring.h"

// The saved sign-in session, which lives only in the user's keyring.
namespace vorlen::session {

constexpr std::size_t max_session_bytes = 2048;

enum class SessionError {
  too_large,
  invalid_format,
  unsupported_schema,
  locked,
  access_denied,
  unavailable,
  native,  // Unused here: the keyring has no status codes of its own.
  unsupported_platform,
  invalid_app_identity,
};

std::string_view message_of(SessionError error);
SessionError from_keyring(platform::KeyringError error);

// Schema 1 is the single session of old; schema 2 the session of one sign-in slot. Its strings are
// wiped when it is destroyed.
struct Session {
  std::uint32_t schema = 0;
  std::string user_id;
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::uint64_t expires_at = 0;
  std::optional<std::uint64_t> auth_generation;

  Session() = default;
  Session(const Session& other) = default;
  Session& operator=(const Session&) = default;
  Session(Session&&) noexcept = default;
  Session& operator=(Session&&) noexcept = default;
  ~Session();

  // A schema-2 session for `slot`, once it is known to be storable.
  static Result<Session, SessionError> for_slot(std::string user_id, std::string access_token,
                                                std::uint64_t expires_at, std::uint64_t slot);
  static Result<Session, SessionError> decode(ByteView bytes);
  // Compact JSON of at most `max_session_bytes`.
  Result<Secret, SessionError> encode() const;
};

// The keyring's items of the sign-in, under the application's identifier as their service.
class SessionStore {
 public:
  // Only this build's own release or development identifier may hold sessions.
  static Result<SessionStore, SessionError> for_app(std::shared_ptr<platform::Keyring> keyring,
                                                    std::string_view identifier,
                                                    std::string_view release_identifier);

  // The legacy item "session", or nothing.
  Result<std::optional<Session>, SessionError> read() const;

  Result<std::optional<Secret>, SessionError> read_item(std::string_view name) const;
  Result<void, SessionError> replace(std::string_view name, const Secret& bytes) const;
  // An item that is not there counts as cleared.
  Result<void, SessionError> clear(std::string_view name) const;

 private:
  SessionStore(std::shared_ptr<platform::Keyring> keyring, std::string service)
      : keyring_(std::move(keyring)), service_(std::move(service)) {}

  std::shared_ptr<platform::Keyring> keyring_;
  std::string service_;
};

// "session" for the legacy slot, "session-<n>" for slot n.
std::string item_name(std::optional<std::uint64_t> slot);

}  // namespace vorlen::session
