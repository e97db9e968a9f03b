#include "native/account/session/auth_store.h"

#include <algorithm>
#include <limits>

#include "base/guarded.h"

namespace vorlen::session::auth_state {
namespace {

constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

Guarded<std::function<bool()>>& installed_boundary() {
  static Guarded<std::function<bool()>> boundary;
  return boundary;
}

std::string item_of(const Slot& slot) {
  return item_name(slot.number);
}

}  // namespace

void install_identity_boundary(std::function<bool()> boundary) {
  const auto installed = installed_boundary().lock();
  if (!*installed) *installed = std::move(boundary);
}

AuthResult<void> identity_boundary() {
  const std::function<bool()> boundary = installed_boundary().copy();
  if (!boundary || boundary()) return {};
  return fail(AuthErrorKind::state_unavailable);
}

AuthStore::AuthStore(SessionStore sessions, std::unique_ptr<StateBackend> backend)
    : sessions_(std::move(sessions)), backend_(std::move(backend)) {}

void AuthStore::reset_telemetry(std::optional<EndCause> cause) const {
  if (inner_.telemetry_reset) inner_.telemetry_reset(cause);
}

// A look that comes while a save is under way answers from the state being saved; one whose read
// of the file a save began or ended beside reads it again, as it may have read either.
AuthResult<std::optional<AuthState>> AuthStore::load(Lock& lock) {
  constexpr int tries = 3;
  for (int attempt = 0;; ++attempt) {
    if (inner_.saving) return inner_.saving;
    const std::uint64_t saves = inner_.saves;
    lock.unlock();
    auto state = backend_->load();
    lock.lock();
    if (inner_.saves == saves || attempt + 1 == tries) return state;
  }
}

AuthResult<std::optional<AuthState>> AuthStore::guarded_load(Lock& lock) {
  if (inner_.blocked) return fail(AuthErrorKind::blocked);
  auto state = load(lock);
  if (inner_.blocked) return fail(AuthErrorKind::blocked);
  if (!state) {
    inner_.blocked = true;
    reset_telemetry(std::nullopt);
    return state;
  }
  if (*state) observe(**state);
  return state;
}

AuthResult<void> AuthStore::save(Lock& lock, const AuthState& state) {
  inner_.saving = state;
  ++inner_.saves;
  lock.unlock();
  const auto saved = backend_->save(state);
  lock.lock();
  inner_.saving.reset();
  ++inner_.saves;
  if (!saved) {
    inner_.blocked = true;
    reset_telemetry(std::nullopt);
    return saved;
  }
  observe(state);
  return {};
}

// As `save`, but a failure leaves the store as it was.
bool AuthStore::sweep_save(Lock& lock, const AuthState& state) {
  inner_.saving = state;
  ++inner_.saves;
  lock.unlock();
  const bool saved = backend_->save(state).has_value();
  lock.lock();
  inner_.saving.reset();
  ++inner_.saves;
  return saved;
}

AuthResult<std::uint64_t> AuthStore::generation_floor(Lock& lock) {
  lock.unlock();
  auto floor = backend_->generation_floor();
  lock.lock();
  return floor;
}

void AuthStore::observe(const AuthState& state) {
  const std::string* user = state.active  ? &state.active->user_id
                            : state.ended ? &state.ended->user_id
                                          : nullptr;
  if (user != nullptr && !user->empty()) inner_.previous_identity_user = *user;
  std::optional<Authority> authority;
  if (state.active) authority = Authority{state.auth_generation, state.active->user_id};
  if (authority == inner_.identity_authority) return;
  // Someone signing in where no one was carries nothing over: the identity boundary has already
  // ended what the jobs recorded, and the reports go on in the same epoch.
  const bool first = !inner_.identity_authority && authority;
  inner_.identity_authority = std::move(authority);
  if (!first) reset_telemetry(std::nullopt);
}

// The items of retired slots are cleared with the lock let go, since the keyring may keep its
// answer: a slot is never written again once retired, so nothing else races the clearing, and only
// the slots cleared are struck from the state, under the lock again. A commit under way keeps its
// staged slot.
void AuthStore::sweep(Turn turn) {
  const auto take = [&](std::unique_lock<std::mutex>& changing) {
    if (turn == Turn::wait) {
      changing.lock();
      return true;
    }
    return changing.try_lock();
  };
  std::vector<Slot> targets;
  {
    std::unique_lock changing(changing_, std::defer_lock);
    if (!take(changing)) return;
    Lock lock(mutex_);
    if (inner_.blocked) return;
    auto loaded = load(lock);
    if (!loaded || !*loaded) return;
    AuthState state = std::move(**loaded);
    if (state.staged && state.staged->slot != inner_.committing) {
      state.retire_staged();
      if (!sweep_save(lock, state)) return;  // It costs only a later try.
    }
    targets = state.pending_delete;
  }
  if (targets.empty()) return;
  std::vector<Slot> cleared;
  for (const Slot& slot : targets) {
    if (sessions_.clear(item_of(slot))) cleared.push_back(slot);
  }
  std::unique_lock changing(changing_, std::defer_lock);
  if (!take(changing)) return;  // The slots cleared are cleared again by a later sweep.
  Lock lock(mutex_);
  if (inner_.blocked) return;
  auto loaded = load(lock);
  if (!loaded || !*loaded) return;
  AuthState state = std::move(**loaded);
  const std::size_t before = state.pending_delete.size();
  std::erase_if(state.pending_delete, [&](const Slot& slot) {
    return std::ranges::find(cleared, slot) != cleared.end();
  });
  if (state.pending_delete.size() != before) (void)sweep_save(lock, state);
}

AuthResult<std::uint64_t> AuthStore::next_generation(Lock& lock, std::uint64_t generation) {
  const std::uint64_t floor = TRY(generation_floor(lock));
  const std::uint64_t base = std::max(generation, floor);
  if (base == largest) return fail(AuthErrorKind::generation_exhausted);
  return base + 1;
}

AuthResult<Session> AuthStore::read_active(const AuthState& state, const Secret& bytes) const {
  Session session = TRY(Session::decode(bytes.bytes()));
  if (session.user_id != state.active->user_id || session.auth_generation != state.active->slot)
    return fail(SessionError::invalid_format);
  return session;
}

AuthResult<AuthAttempt> AuthStore::begin(const Uuid& attempt) {
  bool had_state = false;  // A first state keeps the legacy session until the next read.
  AuthResult<AuthAttempt> begun = [&]() -> AuthResult<AuthAttempt> {
    const std::lock_guard changing(changing_);
    Lock lock(mutex_);
    std::optional<AuthState> loaded = TRY(guarded_load(lock));
    AuthState state;
    had_state = loaded.has_value();
    if (loaded) {
      state = std::move(*loaded);
      state.retire_staged();
    }
    state.live_attempt = attempt.text();
    TRY(save(lock, state));
    return AuthAttempt{attempt, state.auth_generation};
  }();
  if (had_state) sweep();
  return begun;
}

AuthResult<void> AuthStore::cancel(const Uuid& attempt) {
  const std::lock_guard changing(changing_);
  Lock lock(mutex_);
  std::optional<AuthState> state = TRY(guarded_load(lock));
  if (!state || !state->is_live(attempt)) return {};
  state->live_attempt.reset();
  state->retire_staged();
  return save(lock, *state);
}

// The session is written to its slot with the lock let go. A sign-out, a cancel or a new attempt
// meanwhile retires the slot, and the commit then clears what it wrote, which may have landed after
// a sweep had cleared the slot: no late write outlives the sign-in it was for.
AuthResult<std::uint64_t> AuthStore::commit(const AuthAttempt& attempt, const std::string& user_id,
                                            Secret access_token, std::uint64_t expires_at) {
  std::uint64_t slot = 0;
  Secret bytes;
  std::string committed_user;
  bool superseded = false;
  {
    const std::lock_guard changing(changing_);
    Lock lock(mutex_);
    std::optional<AuthState> state = TRY(guarded_load(lock));
    if (!state) return fail(AuthErrorKind::stale_attempt);
    if (!state->is_live(attempt.attempt_id) || state->auth_generation != attempt.auth_generation)
      return fail(AuthErrorKind::stale_attempt);
    TRY(identity_boundary());
    state->retire_staged();
    slot = TRY(next_generation(lock, state->auth_generation));
    state->auth_generation = slot;

    std::string token(access_token.text());
    access_token.clear();
    auto session = Session::for_slot(user_id, std::move(token), expires_at, slot);
    if (!session) return fail(session.error());
    bytes = TRY(session->encode());
    committed_user = session->user_id;
    state->staged = Staged{slot, attempt.attempt_id.text()};
    TRY(save(lock, *state));  // Phase one: the slot is taken before anything is written to it.
    inner_.committing = slot;
  }

  const auto written = sessions_.replace(item_name(slot), bytes);
  AuthResult<std::uint64_t> committed = [&]() -> AuthResult<std::uint64_t> {
    const std::lock_guard changing(changing_);
    Lock lock(mutex_);
    inner_.committing.reset();
    auto loaded = guarded_load(lock);
    if (!loaded || !*loaded) {
      superseded = written.has_value();
      if (!loaded) return fail(loaded.error());
      return fail(AuthErrorKind::state_unavailable);
    }
    std::optional<AuthState>& reloaded = *loaded;
    const bool unchanged = reloaded->is_live(attempt.attempt_id) && reloaded->staged &&
                           reloaded->staged->slot == slot && reloaded->auth_generation == slot;
    if (!written) {
      if (unchanged) {
        reloaded->live_attempt.reset();
        reloaded->retire_staged();
        (void)save(lock, *reloaded);
      }
      return fail(written.error());
    }
    if (!unchanged) {
      superseded = true;
      return fail(AuthErrorKind::stale_attempt);
    }
    if (reloaded->active) reloaded->retire(Slot{reloaded->active->slot});
    reloaded->active = Active{slot, committed_user};
    reloaded->staged.reset();
    reloaded->live_attempt.reset();
    reloaded->ended.reset();
    TRY(save(lock, *reloaded));  // Phase two: the new session is the active one.
    return slot;
  }();
  // A slot that did not become the active one is never used again.
  if (superseded) (void)sessions_.clear(item_name(slot));
  sweep();
  return committed;
}

AuthResult<std::optional<Session>> AuthStore::read() {
  AuthResult<std::optional<Session>> read = [&]() -> AuthResult<std::optional<Session>> {
    Lock lock(mutex_);
    ActiveItem asked = TRY(active_item(lock, true));
    if (asked.outrun) return std::nullopt;
    if (!asked.state) {
      lock.unlock();
      std::optional<Session> legacy = TRY(sessions_.read());
      if (legacy && legacy->schema != 1) return fail(SessionError::unsupported_schema);
      return legacy;
    }
    const AuthState& seen = *asked.state;
    if (!seen.active) return std::nullopt;
    if (!asked.bytes) {
      // The item vanished: the sign-in is gone, and its slot is never used again, unless it
      // changed meanwhile. The change takes its turn with the lock let go.
      const Active gone = *seen.active;
      const std::uint64_t generation = seen.auth_generation;
      lock.unlock();
      const std::lock_guard changing(changing_);
      lock.lock();
      std::optional<AuthState> loaded = TRY(guarded_load(lock));
      if (!loaded || !loaded->active || loaded->auth_generation != generation ||
          loaded->active->slot != gone.slot || loaded->active->user_id != gone.user_id) {
        return std::nullopt;
      }
      AuthState& state = *loaded;
      state.active.reset();
      state.auth_generation = TRY(next_generation(lock, state.auth_generation));
      state.live_attempt.reset();
      state.retire_staged();
      TRY(save(lock, state));
      return std::nullopt;
    }
    return TRY(read_active(seen, *asked.bytes));
  }();
  sweep(Turn::if_free);  // A look waits for no change under way.
  return read;
}

// The keyring may wait for the user to unlock it, so it is asked with the lock let go, and what it
// answered is taken only while the sign-in is still the one that it was asked for.
AuthResult<AuthStore::ActiveItem> AuthStore::active_item(Lock& lock, bool guarded) {
  constexpr int tries = 3;  // Each one outrun by a change of sign-in meanwhile.
  const auto fresh = [&]() -> AuthResult<std::optional<AuthState>> {
    if (guarded) return guarded_load(lock);
    return load(lock);
  };
  for (int attempt = 0; attempt < tries; ++attempt) {
    std::optional<AuthState> asked = TRY(fresh());
    if (!asked || !asked->active) return ActiveItem{std::move(asked), std::nullopt, false};
    lock.unlock();
    auto bytes = sessions_.read_item(item_name(asked->active->slot));
    lock.lock();
    std::optional<AuthState> state = TRY(fresh());
    if (!state || !state->active) return ActiveItem{std::move(state), std::nullopt, false};
    if (state->auth_generation != asked->auth_generation ||
        state->active->slot != asked->active->slot) {
      continue;
    }
    std::optional<Secret> item = TRY(std::move(bytes));
    return ActiveItem{std::move(state), std::move(item), false};
  }
  return ActiveItem{std::nullopt, std::nullopt, true};
}

AuthResult<AuthStatus> AuthStore::status() {
  Lock lock(mutex_);
  const std::optional<AuthState> state = TRY(guarded_load(lock));
  if (!state) return AuthStatus{};
  AuthStatus status{.auth_generation = state->auth_generation};
  if (state->live_attempt) status.live_attempt = Uuid::parse(*state->live_attempt);
  if (state->ended) status.ended_cause = state->ended->cause;
  return status;
}

AuthResult<std::optional<std::string>> AuthStore::known_user() {
  Lock lock(mutex_);
  const std::optional<AuthState> state = TRY(guarded_load(lock));
  if (!state) return std::nullopt;
  if (state->active) return state->active->user_id;
  if (state->ended && state->ended->cause != EndCause::signed_out) return state->ended->user_id;
  return std::nullopt;
}

AuthResult<bool> AuthStore::profile_matches(std::uint64_t slot, const std::string& user_id) {
  Lock lock(mutex_);
  const std::optional<AuthState> state = TRY(guarded_load(lock));
  return state && state->active && state->active->slot == slot && state->active->user_id == user_id;
}

AuthResult<bool> AuthStore::ended_profile_matches(std::uint64_t generation,
                                                  const std::string& user_id) {
  Lock lock(mutex_);
  const std::optional<AuthState> state = TRY(guarded_load(lock));
  return state && !state->active && generation < state->auth_generation && state->ended &&
         state->ended->cause != EndCause::signed_out && state->ended->user_id == user_id;
}

AuthResult<bool> AuthStore::with_current_profile(std::uint64_t generation, std::uint64_t slot,
                                                 const std::string& user_id,
                                                 const std::function<void()>& step) {
  {
    Lock lock(mutex_);
    const std::optional<AuthState> state = TRY(guarded_load(lock));
    if (!state || state->auth_generation != generation || !state->active ||
        state->active->slot != slot || state->active->user_id != user_id)
      return false;
  }
  step();  // Its write may wait on the disk.
  return true;
}

AuthResult<void> AuthStore::with_identity_authority(std::uint64_t generation,
                                                    const std::string& user_id,
                                                    const std::function<void()>& step) {
  const Lock lock(mutex_);
  if (inner_.blocked) return fail(AuthErrorKind::blocked);
  if (inner_.identity_authority != Authority{generation, user_id})
    return fail(AuthErrorKind::stale_attempt);
  step();
  return {};
}

AuthResult<std::optional<std::pair<std::uint64_t, Session>>> AuthStore::identity_session() {
  Lock lock(mutex_);
  if (inner_.blocked) return fail(AuthErrorKind::blocked);
  const ActiveItem asked = TRY(active_item(lock, false));
  if (inner_.blocked) return fail(AuthErrorKind::blocked);
  if (asked.outrun || !asked.state || !asked.state->active || !asked.bytes) return std::nullopt;
  Session session = TRY(read_active(*asked.state, *asked.bytes));
  observe(*asked.state);
  return std::pair(asked.state->auth_generation, std::move(session));
}

AuthResult<std::vector<Slot>> AuthStore::invalidate_locked(Lock& lock, EndCause cause) {
  (void)identity_boundary();
  reset_telemetry(cause);
  auto loaded = load(lock);
  if (!loaded) {
    inner_.blocked = true;
    return fail(AuthErrorKind::could_not_sign_out);
  }
  AuthState state = loaded->value_or(AuthState{});
  std::vector<Slot> targets = state.pending_delete;
  if (state.staged) targets.push_back(Slot{state.staged->slot});
  if (state.active) targets.push_back(Slot{state.active->slot});
  if (state.active) state.ended = Ended{cause, state.active->user_id};
  if (cause == EndCause::signed_out) state.ended = Ended{EndCause::signed_out, ""};
  state.active.reset();

  bool saved = false;
  if (const auto floor = generation_floor(lock); floor) {
    const std::uint64_t base = std::max(*floor, state.auth_generation);
    if (base == largest) {
      inner_.blocked = true;
      return fail(AuthErrorKind::generation_exhausted);
    }
    state.auth_generation = base + 1;
    state.live_attempt.reset();
    state.retire_staged();
    for (const Slot& slot : targets) state.retire(slot);
    if (sweep_save(lock, state)) {
      saved = true;
      observe(state);
      inner_.blocked = false;
    } else {
      inner_.blocked = true;
      reset_telemetry(std::nullopt);
    }
  } else {
    inner_.blocked = true;
  }
  if (saved) return std::vector<Slot>{};
  // Without a saved state, nothing would remember these items: they are deleted at once.
  return targets;
}

// What a sign-out must delete at once, or now rather than later, is deleted with the lock let go.
AuthResult<void> AuthStore::clear_at_once(const std::vector<Slot>& targets, bool delete_now) {
  bool all_cleared = true;
  for (const Slot& slot : targets) all_cleared &= sessions_.clear(item_of(slot)).has_value();
  if (delete_now) sweep();
  if (!all_cleared) return fail(AuthErrorKind::could_not_sign_out);
  return {};
}

AuthResult<void> AuthStore::invalidate_inner(EndCause cause, bool delete_now) {
  std::vector<Slot> targets;
  {
    const std::lock_guard changing(changing_);
    Lock lock(mutex_);
    targets = TRY(invalidate_locked(lock, cause));
  }
  return clear_at_once(targets, delete_now);
}

AuthResult<bool> AuthStore::invalidate_current(std::uint64_t generation, std::uint64_t slot,
                                               const std::string& user_id, EndCause cause) {
  std::vector<Slot> targets;
  {
    const std::lock_guard changing(changing_);
    Lock lock(mutex_);
    const std::optional<AuthState> state = TRY(guarded_load(lock));
    if (!state || state->auth_generation != generation || !state->active ||
        state->active->slot != slot || state->active->user_id != user_id)
      return false;
    targets = TRY(invalidate_locked(lock, cause));
  }
  TRY(clear_at_once(targets, true));
  return true;
}

AuthResult<std::optional<Secret>> AuthStore::revocation_token() {
  Lock lock(mutex_);
  const ActiveItem asked = TRY(active_item(lock, false));
  if (asked.outrun) return std::nullopt;
  if (!asked.state) {
    lock.unlock();
    const std::optional<Session> legacy = TRY(sessions_.read());
    if (!legacy || legacy->schema != 1) return std::nullopt;
    return Secret(ByteView(legacy->access_token));
  }
  if (!asked.state->active || !asked.bytes) return std::nullopt;
  const Session session = TRY(read_active(*asked.state, *asked.bytes));
  return Secret(ByteView(session.access_token));
}

AuthResult<std::uint64_t> AuthStore::recovery_generation() {
  Lock lock(mutex_);
  if (load(lock)) return fail(AuthErrorKind::recovery_unavailable);
  const std::uint64_t floor = TRY(generation_floor(lock));
  if (floor == largest) return fail(AuthErrorKind::generation_exhausted);
  return floor + 1;
}

AuthResult<AuthAttempt> AuthStore::recover_and_begin(const Uuid& attempt) {
  const std::lock_guard changing(changing_);
  Lock lock(mutex_);
  ++inner_.saves;  // What a look reads meanwhile may be the state set aside.
  lock.unlock();
  auto state = backend_->recover_begin(attempt);
  lock.lock();
  ++inner_.saves;
  if (!state) {
    if (state.error().kind != AuthErrorKind::recovery_unavailable) inner_.blocked = true;
    return fail(state.error());
  }
  inner_.blocked = false;
  observe(*state);
  return AuthAttempt{attempt, state->auth_generation};
}

std::optional<std::string> AuthStore::previous_identity_user() const {
  const Lock lock(mutex_);
  return inner_.previous_identity_user;
}

void AuthStore::set_telemetry_reset(TelemetryReset hook) {
  TelemetryReset old;
  const Lock lock(mutex_);
  old = std::exchange(inner_.telemetry_reset, std::move(hook));
}

}  // namespace vorlen::session::auth_state
