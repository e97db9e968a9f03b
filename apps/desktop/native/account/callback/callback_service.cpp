/*
 * Runs the return half of a browser sign-in: begin mints an attempt and stores it, receive matches
 * a call-back link to it, and take_completed hands over the resulting code. An attempt moves from
 * the pending list to the completed queue, both kept in state_ under mutex_. Each change goes to
 * the store before memory, so a failed save leaves memory as it was. Links are parsed before the
 * lock is taken, and secrets are compared as SHA-256 hashes in constant time.
 */
#include "native/account/callback/callback_service.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "base/scope_exit.h"
#include "base/secret.h"
#include "base/text.h"
#include "base/uuid.h"
#include "native/net/url.h"

namespace vorlen::auth_callback {
namespace {

using Lock = std::unique_lock<std::mutex>;

constexpr std::size_t max_url_bytes = 2048;
constexpr std::size_t max_value_bytes = 512;
constexpr std::size_t seen_capacity = 32;
// Redirects that a stored entry may carry and still pass valid(). The list is wider than what a
// service accepts: restore_pending also drops an entry whose redirect differs from its own
// redirect().
constexpr std::array<std::string_view, 3> known_bases = {"vorlen://auth/callback",
                                                         development_redirect, standard_redirect};

bool is_hex(std::string_view text, std::size_t length) {
  return text.size() == length && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// The order test comes first because the subtraction is unsigned: a time in the future would wrap
// to a huge age. The end is exclusive, so with at = 1000 a now of 1599 is inside and 1600 is not.
bool within_lifetime(std::uint64_t now, std::uint64_t at) {
  return now >= at && now - at < attempt_lifetime;
}

bool same_hash(const Hash256& a, const Hash256& b) {
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool is_control(std::string_view value) {
  // Decoded bytes as UTF-8: C0 controls, DEL and the C1 controls U+0080 to U+009F.
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Plain char may be signed, and then bytes from 0x80 up would be negative and pass for C0
    // controls.
    const auto byte = static_cast<unsigned char>(value[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < value.size()) {
      const auto next = static_cast<unsigned char>(value[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

bool escapes_are_whole(std::string_view query) {
  for (std::size_t i = 0; i < query.size(); ++i) {
    if (query[i] != '%') continue;
    // Both digits must lie inside the query. For "code=%4" the percent sign is at 5 and the size
    // is 7, so 5 + 2 >= 7 refuses it.
    if (i + 2 >= query.size()) return false;
    if (!is_hex(query.substr(i + 1, 2), 2)) return false;
  }
  return true;
}

// The text may be the code itself, so the copy made on the way is wiped.
std::string form_decoded(std::string_view text) {
  std::string spaced(text);
  // Plus signs must become spaces before the percent decoding; the other way round, an escaped
  // plus (%2B) would turn into a space too.
  std::ranges::replace(spaced, '+', ' ');
  std::string decoded = net::percent_decoded(spaced);
  wipe(spaced);
  return decoded;
}

// Holds the parsed secrets for the length of one receive call. Copying is deleted so that no
// second copy arises, and the destructor wipes whatever a refused or partly parsed link left
// behind.
struct Callback {
  std::string base;
  std::string state;
  std::string code;

  Callback() = default;
  Callback(const Callback&) = delete;
  Callback& operator=(const Callback&) = delete;
  ~Callback() {
    wipe(state);
    wipe(code);
  }
};

// The call-back's two values, if the link is exactly what a sign-in sends.
bool parse_callback(std::string_view url, bool development, Callback& out) {
  const std::string_view dev_prefix = "vorlen-dev://auth/callback?";
  // The link's scheme and the service's kind must agree in both directions: a development service
  // refuses other links, and a standard one refuses development links.
  if (development != url.starts_with(dev_prefix)) return false;
  if (url.starts_with("vorlen://") || url.size() > max_url_bytes) return false;
  if (std::ranges::any_of(url, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
      }))
    return false;
  const std::size_t question = url.find('?');
  if (question == std::string_view::npos) return false;
  out.base = url.substr(0, question);
  // The prefix test above says nothing about a standard link, so the whole text before the
  // question mark is compared here, path included.
  if (out.base != development_redirect && out.base != standard_redirect) return false;
  if (url.contains('#')) return false;
  const std::string_view query = url.substr(question + 1);
  const std::vector<std::string_view> pieces = text::split(query, '&');
  // With exactly two pieces, and each key accepted once in the loop, the query must be one state
  // and one code, in either order. Escapes are checked before any piece is decoded.
  if (pieces.size() != 2 || !escapes_are_whole(query)) return false;
  bool has_state = false;
  bool has_code = false;
  for (const std::string_view piece : pieces) {
    const std::size_t equals = piece.find('=');
    const std::string key = form_decoded(piece.substr(0, equals));
    std::string value =
        equals == std::string_view::npos ? std::string() : form_decoded(piece.substr(equals + 1));
    // The limit counts decoded bytes, so a value of 512 escaped characters passes although it
    // takes 1536 bytes in the link.
    const bool good = !value.empty() && value.size() <= max_value_bytes && !is_control(value);
    if (!good) return wipe(value), false;
    if (key == "state" && !has_state) {
      has_state = true;
      out.state = std::move(value);
    } else if (key == "code" && !has_code) {
      has_code = true;
      out.code = std::move(value);
    } else {
      // Reached by an unknown key and by a repeated one, since a key whose flag is already set
      // matches neither branch above.
      return wipe(value), false;
    }
  }
  return has_state && has_code;
}

// Random ids in simple form, one after another, each made of 16 bytes of `random`.
std::string random_hex(std::span<const std::uint8_t> random) {
  std::string text;
  for (std::size_t at = 0; at + 16 <= random.size(); at += 16) {
    std::array<std::uint8_t, 16> bytes{};
    std::ranges::copy(random.subspan(at, 16), bytes.begin());
    text += Uuid::v4_of(bytes).simple();
  }
  return text;
}

}  // namespace

// A clock before the epoch counts as 0; cast directly, -1 would become the largest 64-bit value.
std::uint64_t unix_now(const Clock& clock) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(clock.unix_seconds(), 0));
}

PendingSignIn::~PendingSignIn() {
  wipe(attempt_id);
  wipe(state);
  wipe(verifier);
  wipe(redirect);
  auth_generation = 0;
  created_at = 0;
}

bool PendingSignIn::valid(std::uint64_t now) const {
  return is_hex(attempt_id, 32) && within_lifetime(now, created_at) && is_hex(state, 64) &&
         is_hex(verifier, 96) && std::ranges::find(known_bases, redirect) != known_bases.end();
}

CompletedSignIn::~CompletedSignIn() {
  wipe(code);
}

std::string_view message_of(StorageError) {
  return "Sign-in storage is unavailable; try signing in again";
}

// Restoring needs no lock, as no other thread can hold the object yet. A failure isn't reported
// here: loaded stays false, begin tries the restore again, and until then receive and cancel can't
// act on any sign-in.
CallbackService::CallbackService(std::unique_ptr<PendingStore> store, bool development,
                                 const Clock& clock, RandomSource random)
    : store_(std::move(store)), development_(development), clock_(clock), random_(random) {
  if (auto restored = restore_pending(unix_now(clock_))) {
    state_.pending = std::move(*restored);
    state_.loaded = true;
  }
}

Result<std::vector<PendingSignIn>, StorageError> CallbackService::restore_pending(
    std::uint64_t now) {
  auto loaded = store_->load();
  if (loaded && loaded->size() <= 1) {
    std::erase_if(*loaded, [&](const PendingSignIn& entry) {
      return !entry.valid(now) || entry.redirect != redirect();
    });
    // The pruned list is written back at once, so expired or foreign entries leave the store as
    // well as memory.
    if (store_->save(*loaded)) return loaded;
  }
  // The order matters: save replaces what was kept, so the old data has to be set aside first.
  TRY(store_->quarantine());
  TRY(store_->save({}));
  return std::vector<PendingSignIn>();
}

Result<PendingSignIn, StorageError> CallbackService::begin(SignInIntent intent,
                                                           std::uint64_t auth_generation) {
  const std::uint64_t now = unix_now(clock_);
  const Lock lock(mutex_);
  if (!state_.loaded) {
    state_.pending = TRY(restore_pending(now));
    state_.loaded = true;
  }
  // The attempt's id, then two ids of state and three of verifier.
  std::array<std::uint8_t, 16 * 6> random{};
  if (!random_(random)) return fail(StorageError{});
  // Runs on every way out from here on, including a failed save, so the raw bytes behind the
  // secrets don't stay on the stack.
  const ScopeExit forget([&] { OPENSSL_cleanse(random.data(), random.size()); });
  PendingSignIn entry;
  std::array<std::uint8_t, 16> id{};
  std::ranges::copy(std::span(random).first(16), id.begin());
  entry.attempt_id = Uuid{id}.simple();
  // Bytes 16 to 47 give two ids, 64 hex digits; bytes 48 to 95 give three, 96 digits. These are
  // the lengths valid() demands.
  entry.state = random_hex(std::span(random).subspan(16, 32));
  entry.verifier = random_hex(std::span(random).subspan(48, 48));
  entry.redirect = redirect();
  entry.auth_generation = auth_generation;
  entry.created_at = now;
  entry.intent = intent;
  // If this fails, the earlier sign-in stays pending in memory and its completed code, if any,
  // isn't lost.
  TRY(store_->save({entry}));
  state_.pending = {entry};
  // An untaken code of an earlier attempt goes too; otherwise take_completed could hand it out as
  // the answer to the new one.
  state_.completed.clear();
  return entry;
}

CallbackOutcome CallbackService::receive(std::string_view url) {
  const std::uint64_t now = unix_now(clock_);
  Callback callback;
  if (!parse_callback(url, development_, callback)) return CallbackOutcome::dropped;

  const Lock lock(mutex_);
  // The whole link is hashed, so the same state with another code isn't a duplicate. Keeping the
  // hash avoids holding the code in the seen list.
  const Hash256 url_hash = sha256(url);
  std::erase_if(state_.seen, [&](const Seen& seen) { return !within_lifetime(now, seen.at); });
  if (std::ranges::any_of(state_.seen,
                          [&](const Seen& seen) { return same_hash(seen.hash, url_hash); }))
    return CallbackOutcome::duplicate;
  if (!state_.loaded) return CallbackOutcome::dropped;

  const Hash256 state_hash = sha256(callback.state);
  std::optional<std::size_t> matched;
  for (std::size_t i = 0; i < state_.pending.size(); ++i) {  // No early exit: constant time.
    const PendingSignIn& entry = state_.pending[i];
    const bool same = same_hash(sha256(entry.state), state_hash);
    if (same && entry.valid(now) && entry.redirect == callback.base) matched = i;
  }
  if (!matched) return CallbackOutcome::not_found;
  if (!state_.completed.empty()) return CallbackOutcome::dropped;

  std::vector<PendingSignIn> rest = state_.pending;
  rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(*matched));
  // On failure nothing in memory has changed and the link isn't marked as seen, so the same link
  // can be received again.
  if (!store_->save(rest)) return CallbackOutcome::dropped;
  // The entry must be moved out before the next line replaces the vector that the index refers to.
  PendingSignIn entry = std::move(state_.pending[*matched]);
  state_.pending = std::move(rest);
  state_.completed.emplace_back(std::move(entry), std::exchange(callback.code, {}));
  if (state_.seen.size() == seen_capacity) state_.seen.pop_front();
  // Only consumed links are remembered. Dropping the oldest first keeps the list within 32.
  state_.seen.push_back({url_hash, now});
  return CallbackOutcome::consumed;
}

Result<bool, StorageError> CallbackService::cancel(std::string_view state) {
  const Lock lock(mutex_);
  if (!state_.loaded) return fail(StorageError{});
  const Hash256 wanted = sha256(state);
  const auto matches = [&](const PendingSignIn& entry) {
    return same_hash(sha256(entry.state), wanted);
  };
  std::vector<PendingSignIn> rest = state_.pending;
  const std::size_t removed = std::erase_if(rest, matches);
  const bool completed = std::ranges::any_of(
      state_.completed, [&](const CompletedSignIn& done) { return matches(done.sign_in); });
  // No match means no write. A match among the completed ones alone still goes through the save
  // below, though the list it writes is unchanged.
  if (removed == 0 && !completed) return false;
  TRY(store_->save(rest));
  state_.pending = std::move(rest);
  std::erase_if(state_.completed,
                [&](const CompletedSignIn& done) { return matches(done.sign_in); });
  return true;
}

// Seen links are kept, so a link consumed earlier still answers duplicate within its lifetime.
Result<void, StorageError> CallbackService::cancel_all() {
  const Lock lock(mutex_);
  if (!state_.loaded) return fail(StorageError{});
  TRY(store_->save({}));
  state_.pending.clear();
  state_.completed.clear();
  return {};
}

std::optional<PendingSignIn> CallbackService::pending() const {
  const Lock lock(mutex_);
  if (!state_.pending.empty()) return state_.pending.front();
  if (!state_.completed.empty()) return state_.completed.front().sign_in;
  return std::nullopt;
}

// Moves the sign-in and its code out, so a second call finds nothing until another link is
// consumed.
std::optional<CompletedSignIn> CallbackService::take_completed() {
  const Lock lock(mutex_);
  if (state_.completed.empty()) return std::nullopt;
  CompletedSignIn done = std::move(state_.completed.front());
  state_.completed.pop_front();
  return done;
}

}  // namespace vorlen::auth_callback
