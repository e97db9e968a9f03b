#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json/record.h"
#include "base/uuid.h"
#include "files/descriptor.h"
#include "native/account/session/session.h"

// The saved sign-in state: `auth-state.json`, and `auth-generation.json`, the floor below which no
// slot is handed out again, which survives the loss of the state file.
namespace vorlen::session::auth_state {

NAMED_ENUM(EndCause, signed_out, expired, rejected);

enum class AuthErrorKind {
  credential,
  state_unavailable,
  stale_attempt,
  blocked,
  generation_exhausted,
  recovery_unavailable,
  unsupported_allocation_schema,
  could_not_sign_out,
};

struct AuthError {
  AuthErrorKind kind = AuthErrorKind::state_unavailable;
  SessionError credential = SessionError::unavailable;  // For `credential` alone.

  AuthError(AuthErrorKind kind) : kind(kind) {}  // NOLINT(google-explicit-constructor)
  AuthError(SessionError error)                  // NOLINT(google-explicit-constructor)
      : kind(AuthErrorKind::credential), credential(error) {}
  bool operator==(const AuthError&) const = default;
};

std::string_view message_of(const AuthError& error);

template <class T>
using AuthResult = Result<T, AuthError>;

// A numbered slot, or the legacy item "session" of the time before slots.
struct Slot {
  std::optional<std::uint64_t> number;

  static Slot legacy() { return {}; }
  bool operator==(const Slot&) const = default;
};

struct Active {
  std::uint64_t slot = 0;
  std::string user_id;
};
struct Staged {
  std::uint64_t slot = 0;
  std::string attempt_id;
};
struct Ended {
  EndCause cause = EndCause::signed_out;
  std::string user_id;  // Empty after a sign-out.
};

struct AuthState {
  std::uint32_t schema = 1;
  std::uint64_t auth_generation = 0;
  std::optional<Active> active;
  std::optional<Staged> staged;
  std::vector<Slot> pending_delete = {Slot::legacy()};
  std::optional<std::string> live_attempt;  // A UUID with hyphens.
  std::optional<Ended> ended;

  AuthResult<void> validate() const;
  bool is_live(const Uuid& attempt) const;
  // Moves a staged slot to those that are to be deleted.
  void retire_staged();
  void retire(Slot slot);
};

struct GenerationFloor {
  std::uint32_t schema = 1;
  std::uint64_t auth_generation = 0;
};

// How the store keeps its state, so that a test can fail it.
class StateBackend {
 public:
  virtual ~StateBackend() = default;
  virtual AuthResult<std::optional<AuthState>> load() = 0;
  virtual AuthResult<void> save(const AuthState& state) = 0;
  // Zero without a floor.
  virtual AuthResult<std::uint64_t> generation_floor() = 0;
  // Starts again above the floor when the state file cannot be read, keeping that file aside.
  virtual AuthResult<AuthState> recover_begin(const Uuid& attempt) = 0;
};

class FileState final : public StateBackend {
 public:
  explicit FileState(Path folder) : folder_(std::move(folder)) {}

  AuthResult<std::optional<AuthState>> load() override;
  AuthResult<void> save(const AuthState& state) override;
  AuthResult<std::uint64_t> generation_floor() override;
  AuthResult<AuthState> recover_begin(const Uuid& attempt) override;

  // The floor as it is on disk.
  AuthResult<std::optional<std::uint64_t>> floor() const;
  // The same, rebuilt from the state file when the floor's file is damaged.
  AuthResult<std::optional<std::uint64_t>> usable_floor();

 private:
  Path folder_;
};

// Writes a small file whole, so that a crash leaves the old one or the new one.
AuthResult<void> atomic_write(const Path& path, ByteView bytes);

}  // namespace vorlen::session::auth_state

namespace vorlen::json {

template <>
struct Codec<session::auth_state::Slot> {
  static Status read(const Value& value, session::auth_state::Slot& out);
  static Value write(const session::auth_state::Slot& slot);
  static std::string typescript(TypeScript&) { return R"(number | "legacy")"; }
};

}  // namespace vorlen::json
