#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/hash.h"
#include "base/json/record.h"
#include "base/uuid.h"
#include "native/telemetry/vocabulary/names.h"

// The return trip of a browser sign-in: it mints the attempt's secrets, keeps the one pending
// sign-in across a restart, and checks the call-back link strictly before it completes anything.
namespace vorlen::auth_callback {

using telemetry::SignInIntent;

constexpr std::string_view standard_redirect = "vorlen-beta://auth/callback";
constexpr std::string_view development_redirect = "vorlen-dev://auth/callback";
constexpr std::uint64_t attempt_lifetime = 600;

// Whole seconds since the epoch, none before it.
std::uint64_t unix_now(const Clock& clock);

// One sign-in waiting for its call-back. Its strings are wiped when it is destroyed.
struct PendingSignIn {
  std::string attempt_id;  // 32 hex digits.
  std::string state;       // 64 hex digits, sent as the OAuth state.
  std::string verifier;    // 96 hex digits: the PKCE code verifier.
  std::string redirect;
  std::uint64_t auth_generation = 0;
  std::uint64_t created_at = 0;
  SignInIntent intent = SignInIntent::sign_in;

  PendingSignIn() = default;
  PendingSignIn(const PendingSignIn&) = default;
  PendingSignIn& operator=(const PendingSignIn&) = default;
  PendingSignIn(PendingSignIn&&) noexcept = default;
  PendingSignIn& operator=(PendingSignIn&&) noexcept = default;
  ~PendingSignIn();

  bool valid(std::uint64_t now) const;
};

struct CompletedSignIn {
  PendingSignIn sign_in;
  std::string code;

  CompletedSignIn() = default;
  CompletedSignIn(PendingSignIn sign_in, std::string code)
      : sign_in(std::move(sign_in)), code(std::move(code)) {}
  CompletedSignIn(CompletedSignIn&&) noexcept = default;
  CompletedSignIn& operator=(CompletedSignIn&&) noexcept = default;
  ~CompletedSignIn();
};

NAMED_ENUM(CallbackOutcome, consumed, dropped, duplicate, not_found);

// Every failure of the service: "Sign-in storage is unavailable; try signing in again".
struct StorageError {};
std::string_view message_of(StorageError);

// Where the pending sign-ins are kept. A failure carries no detail.
class PendingStore {
 public:
  virtual ~PendingStore() = default;
  virtual Result<std::vector<PendingSignIn>, StorageError> load() = 0;
  // Replaces whatever was kept, all at once.
  virtual Result<void, StorageError> save(const std::vector<PendingSignIn>& entries) = 0;
  // Moves unreadable data aside for good.
  virtual Result<void, StorageError> quarantine() = 0;
};

class CallbackService {
 public:
  // Fills its bytes from a secure generator, or answers false.
  using RandomSource = bool (*)(std::span<std::uint8_t>);

  // The development service takes only development call-backs, the standard one only the others.
  CallbackService(std::unique_ptr<PendingStore> store, bool development, const Clock& clock,
                  RandomSource random = &try_fill_random);

  // A new pending sign-in, in place of any other.
  Result<PendingSignIn, StorageError> begin(SignInIntent intent, std::uint64_t auth_generation);
  CallbackOutcome receive(std::string_view url);
  // Forgets the sign-ins of this state; answers whether there were any.
  Result<bool, StorageError> cancel(std::string_view state);
  Result<void, StorageError> cancel_all();
  // The pending sign-in, else the oldest completed one.
  std::optional<PendingSignIn> pending() const;
  std::optional<CompletedSignIn> take_completed();

  std::string_view redirect() const {
    return development_ ? development_redirect : standard_redirect;
  }

 private:
  struct Seen {
    Hash256 hash;
    std::uint64_t at = 0;
  };
  struct State {
    std::vector<PendingSignIn> pending;
    std::deque<CompletedSignIn> completed;
    std::deque<Seen> seen;
    bool loaded = false;
  };

  Result<std::vector<PendingSignIn>, StorageError> restore_pending(std::uint64_t now);

  std::unique_ptr<PendingStore> store_;
  const bool development_;
  const Clock& clock_;
  const RandomSource random_;
  mutable std::mutex mutex_;
  State state_;
};

}  // namespace vorlen::auth_callback
