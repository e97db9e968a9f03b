/*
 * Defines the values in which the account's state and happenings are passed on. A Snapshot joins a
 * Phase with permission for the shell and an optional Profile, while an AccountEvent holds exactly
 * one of the event structs and goes to whichever AccountEvents sink the caller was given.
 */
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "base/json/record.h"
#include "native/telemetry/vocabulary/names.h"

// What the account shares with the interface, the reports and its cached profile.
namespace vorlen::account {

using telemetry::CancelReason;
using telemetry::SignInError;
using telemetry::SignInIntent;

NAMED_ENUM(Phase, loading, disabled, first_run, first_offline, waiting, not_finished, timed_out,
           invalid_code, network, unexpected, store_failed, startup_failed, locked,
           keyring_not_answering, newer_schema, mismatch, development_not_configured, signed_in,
           signed_out, sign_out_failed, session_ended, offline_expired);

NAMED_ENUM(Action, begin, reopen, cancel, focus, dismiss, retry_read, sign_out, use_account);

struct Profile {
  std::string name;  // May be empty.
  std::string email;
  bool operator==(const Profile&) const = default;
};
JSON_RECORD(Profile, name, email);

struct Snapshot {
  // The defaults grant nothing: a snapshot that nobody has filled in is still loading, keeps the
  // shell closed and names no profile.
  Phase phase = Phase::loading;
  bool shell_allowed = false;
  std::optional<Profile> profile;
};
JSON_RECORD(Snapshot, phase, shell_allowed, profile);

// `account-profile.json`, trusted only for the slot and user that it names.
struct CachedProfile {
  std::uint32_t schema = 1;
  std::uint64_t slot = 0;
  std::string user_id;
  Profile profile;
};
JSON_RECORD(CachedProfile, schema, slot, user_id, profile);

namespace event {
struct Started {
  SignInIntent intent;
};
struct SignedIn {
  SignInIntent intent;
  std::uint32_t duration_ms;
};
struct Failed {
  SignInError error;
  SignInIntent intent;
};
struct Cancelled {
  CancelReason reason;
  SignInIntent intent;
};
// Carries no data, so a receiver learns only that something changed and must get the new state
// elsewhere.
struct Changed {};
}  // namespace event

using AccountEvent =
    std::variant<event::Started, event::SignedIn, event::Failed, event::Cancelled, event::Changed>;

class AccountEvents {
 public:
  virtual ~AccountEvents() = default;
  virtual void emit(const AccountEvent& event) = 0;
};

// Lets code that requires a sink run without one that listens, so it needs no null check before it
// emits.
class NoEvents final : public AccountEvents {
 public:
  void emit(const AccountEvent&) override {}
};

}  // namespace vorlen::account
