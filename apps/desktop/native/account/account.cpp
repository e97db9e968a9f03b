/*
 * Carries the account from one phase to the next in answer to user actions, clock ticks, finished
 * browser sign-ins and the saved state. Each change holds a Turn while it edits `state_`; ending
 * the Turn copies the visible part to `shown_`, lets go, and sends the revocations queued
 * meanwhile. A sign-in runs from `begin`, which opens the browser, through `redeem_next`, which
 * trades the code for a token, to `commit_response`, which saves the session. `redeem_next` and
 * `refresh_profile` let go of the turn around their cloud request, so each must check afterwards
 * that what it started from still holds.
 */
#include "native/account/account.h"

#include <limits>

#include "base/overloaded.h"
#include "files/dir.h"
#include "files/replace_file.h"

namespace vorlen::account {
namespace {

using session::SessionError;
using session::auth_state::AuthErrorKind;
using session::auth_state::EndCause;

constexpr std::uint64_t max_profile_bytes = 16384;
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

// Stops at the largest value instead of wrapping. The limit is tested by subtraction because the
// sum itself could overflow: with `now` 10 below the largest value and 60 seconds to add, the
// answer is the largest value.
std::uint64_t plus(std::uint64_t now, std::uint64_t seconds) {
  return now > largest - seconds ? largest : now + seconds;
}

// A clock that was set back gives an age of 0. A plain unsigned subtraction would wrap to a huge
// age, and a fresh attempt would time out at once.
std::uint64_t age(std::uint64_t now, std::uint64_t since) {
  return now >= since ? now - since : 0;
}

std::uint32_t duration_ms(std::uint64_t now, std::uint64_t since) {
  const std::uint64_t seconds = age(now, since);
  constexpr std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
  // Compares seconds before multiplying, so the product fits 32 bits. The limit is 4294967295:
  // 4294967 seconds become 4294967000, while 4294968 seconds would pass the limit and answer the
  // limit itself.
  return seconds >= limit / 1000 + 1 ? static_cast<std::uint32_t>(limit)
                                     : static_cast<std::uint32_t>(seconds * 1000);
}

// Whether a session that expires then is still good, a minute ahead.
bool good_until(std::uint64_t expiry, std::uint64_t now) {
  // The comparison is strict: with the margin of 60, an expiry 61 seconds ahead is good and one 60
  // seconds ahead is not. Where the sum stops at the largest value, no expiry can exceed it, so
  // the answer is no.
  return expiry > plus(now, session_margin);
}

std::string joined_name(const MeUser& user) {
  std::string name;
  for (const auto& part : {user.first_name, user.last_name}) {
    if (!part || part->empty()) continue;
    if (!name.empty()) name += ' ';
    name += *part;
  }
  return name;
}

}  // namespace

// The phase stays `loading` until `restore` runs, and until then `redeem_next` and
// `refresh_profile` do nothing. The placeholder events object lets `emit` be called without a null
// check before `set_events`.
Account::Account(Path profile_path, std::shared_ptr<session::auth_state::AuthStore> store,
                 std::shared_ptr<auth_callback::CallbackService> callbacks,
                 std::optional<auth_config::AuthConfig> config, std::unique_ptr<Cloud> cloud,
                 std::unique_ptr<Browser> browser)
    : profile_path_(std::move(profile_path)),
      store_(std::move(store)),
      callbacks_(std::move(callbacks)),
      config_(std::move(config)),
      cloud_(std::move(cloud)),
      browser_(std::move(browser)),
      events_(std::make_unique<NoEvents>()) {}

void Account::set_events(std::unique_ptr<AccountEvents> events) {
  const Turn turn(*this);
  events_ = std::move(events);
}

Snapshot Account::snapshot() const {
  const Lock lock(mutex_);
  return shown_.snapshot;
}

// Must be called within a turn, since it reads `state_`. The new value is built before `mutex_` is
// taken, so looks are held up only for a move and a copy.
Snapshot Account::show() {
  Shown shown{.snapshot = {state_.phase, state_.shell_allowed, state_.profile}};
  // The link is withdrawn once its code is being exchanged, so a used sign-in can't be copied
  // again.
  if (config_ && state_.live && !state_.live->redeeming) {
    shown.link = browser_url(*config_, state_.live->pending);
    shown.link_created = state_.live->pending.created_at;
  }
  const Lock lock(mutex_);
  shown_ = std::move(shown);
  shell_allowed_.store(state_.shell_allowed, std::memory_order_release);
  return shown_.snapshot;
}

Snapshot Account::Turn::end() {
  // Makes a second call harmless: after an explicit `end` the destructor comes here again, finds
  // the lock released and sends nothing.
  if (!lock_) return account_.snapshot();
  const Snapshot shown = account_.show();
  // The list is emptied while the turn is still held, because the next change may add to it as
  // soon as the lock is released. Each token is therefore sent by one turn only.
  std::vector<Secret> revocations = std::exchange(account_.revocations_, {});
  lock_.unlock();
  // `config_` can be dereferenced here because `revoke` queues nothing without it.
  for (const Secret& token : revocations) account_.cloud_->revoke(*account_.config_, token.text());
  return shown;
}

void Account::revoke(std::string_view token) {
  if (config_) revocations_.emplace_back(ByteView(token));
}

// The first outcome of an attempt wins and later ones are dropped. The flag covers the live
// attempt, and the remembered id also covers one that `restore_locked` rebuilds. Callers therefore
// report their own reason before `cancel_live`, and must do so while `live` is still set. `now`
// counts only for a completed sign-in, so other callers may pass 0.
void Account::report(std::uint64_t now, Outcome outcome) {
  if (!state_.live || state_.live->reported) return;
  const std::string& id = state_.live->pending.attempt_id;
  if (state_.last_reported_attempt == id) return;
  state_.last_reported_attempt = id;
  state_.live->reported = true;
  const SignInIntent intent = state_.live->pending.intent;
  const std::uint64_t created = state_.live->pending.created_at;
  events_->emit(std::visit(
      Overloaded{
          [&](SignInError error) -> AccountEvent { return event::Failed{error, intent}; },
          [&](CancelReason reason) -> AccountEvent { return event::Cancelled{reason, intent}; },
          [&](SignedIn) -> AccountEvent {
            return event::SignedIn{intent, duration_ms(now, created)};
          },
      },
      outcome));
}

// Answers false, with the phase at `store_failed`, when either store can't cancel. The attempt
// then stays live, so a later `begin` or `cancel` tries again, and callers must not put their own
// phase over it if they want the failure seen. A held token is queued for revocation in both
// cases.
bool Account::cancel_live() {
  // Reaches the listener only when the caller gave no outcome first, as when `commit_response`
  // fails to save.
  report(0, SignInError::store_failed);
  if (std::optional<TokenResponse> held = std::exchange(state_.held_token, std::nullopt))
    revoke(held->token);
  if (state_.live) {
    const bool cancelled = store_->cancel(state_.live->attempt.attempt_id) &&
                           callbacks_->cancel(state_.live->pending.state).has_value();
    if (!cancelled) {
      state_.phase = Phase::store_failed;
      return false;
    }
    state_.live.reset();
  }
  return true;
}

Snapshot Account::action(Action action, std::uint64_t now) {
  // Leaves before the turn below because `restore` takes its own, and locking a `std::mutex` twice
  // on one thread is not allowed.
  if (action == Action::retry_read) {
    restore(now);
    return snapshot();
  }
  // The cloud is probed before the turn, which it would keep for the probe's while.
  const bool offline =
      action == Action::begin && config_ && !shell_allowed() && !cloud_->online(*config_);
  Turn turn(*this);
  switch (action) {
    case Action::begin: begin(now, offline); break;
    case Action::reopen:
      if (config_ && state_.live) {
        if (const auto url = browser_url(*config_, state_.live->pending)) browser_->open(*url);
      }
      break;
    case Action::cancel: cancel(); break;
    case Action::focus:
      // Coming back to the window after 30 seconds without a result changes `waiting` to
      // `not_finished`; at 29 seconds nothing changes. The attempt itself stays live and can still
      // complete.
      if (state_.live && age(now, state_.live->pending.created_at) >= focus_after &&
          state_.phase == Phase::waiting)
        state_.phase = Phase::not_finished;
      break;
    case Action::dismiss:
      // With the shell closed there is nothing to go back to, so the phase stays. Otherwise a
      // running session returns to `signed_in`, and an ended one to `offline_expired`.
      if (state_.shell_allowed)
        state_.phase = state_.session_expiry ? Phase::signed_in : Phase::offline_expired;
      break;
    case Action::sign_out: sign_out(); break;
    case Action::use_account: use_account(now); break;
    case Action::retry_read: break;
  }
  // Ended by hand to answer exactly the state this action left, before another change can run.
  return turn.end();
}

void Account::begin(std::uint64_t now, bool offline) {
  if (!config_) {
    state_.phase = Phase::development_not_configured;
    return;
  }
  // The probe ran before the turn, so the shell may have been opened meanwhile; its state is
  // tested again here, and an open shell overrides the offline answer.
  if (!state_.shell_allowed && offline) {
    state_.phase = Phase::first_offline;
    return;
  }
  // Reported ahead of `cancel_live`, which would otherwise record the replaced attempt as
  // `store_failed`.
  report(now, CancelReason::superseded);
  if (!cancel_live()) return;

  // Prepares the attempt in both stores without touching `state_`. An empty answer from any step
  // leads to `store_failed`, and no started event is sent.
  auto made = [&]() -> std::optional<Live> {
    std::uint64_t generation = 0;
    SignInIntent intent = SignInIntent::sign_in;
    if (const auto status = store_->status()) {
      generation = status->auth_generation;
      const auto known = store_->known_user();
      // A user known from an earlier session makes this a `reauth`, which is what lets
      // `redeem_next` notice a sign-in to a different account.
      if (known && *known) intent = SignInIntent::reauth;
    } else {
      const auto recovered = store_->recovery_generation();
      if (!recovered) return std::nullopt;
      generation = *recovered;
    }
    auto pending = callbacks_->begin(intent, generation);
    if (!pending) return std::nullopt;
    const auto id = Uuid::parse(pending->attempt_id);
    if (!id) return std::nullopt;
    auto attempt = store_->begin(*id);
    if (!attempt) attempt = store_->recover_and_begin(*id);
    // Both stores must agree on the generation, because `restore_locked` compares the two again
    // and would not resume a pair that differs.
    if (!attempt || attempt->auth_generation != pending->auth_generation) return std::nullopt;
    // Tested before the attempt becomes live, so the link can be dereferenced without a check when
    // the browser is opened below.
    if (!browser_url(*config_, *pending)) return std::nullopt;
    return Live{std::move(*pending), *attempt};
  }();
  if (!made) {
    state_.phase = Phase::store_failed;
    return;
  }
  state_.live = std::move(*made);
  events_->emit(event::Started{state_.live->pending.intent});
  state_.phase = Phase::waiting;
  browser_->open(*browser_url(*config_, state_.live->pending));
}

void Account::cancel() {
  report(0, CancelReason::user);
  // Read before `cancel_live`, which empties `held_token`. It tells a refused account switch,
  // which goes back to `session_ended` when the shell is open, from an ordinary cancelled attempt,
  // which goes to `first_run`.
  const bool held = state_.held_token.has_value();
  if (!cancel_live()) return;
  if (state_.session_expiry) {
    state_.phase = Phase::signed_in;
  } else if (held && state_.shell_allowed) {
    state_.phase = Phase::session_ended;
  } else {
    state_.phase = Phase::first_run;
  }
}

// Takes the held token out of the state at once, so it is either committed or revoked and a second
// call finds nothing. The commit needs a live attempt, so a missing or outlived one leads to
// revocation and `timed_out`.
void Account::use_account(std::uint64_t now) {
  std::optional<TokenResponse> held = std::exchange(state_.held_token, std::nullopt);
  if (!held || !config_) return;
  if (state_.live && age(now, state_.live->pending.created_at) < auth_callback::attempt_lifetime) {
    const SignInIntent intent = state_.live->pending.intent;
    return commit_response(std::move(*held), intent, now);
  }
  revoke(held->token);
  report(now, SignInError::timed_out);
  (void)cancel_live();
  state_.phase = Phase::timed_out;
}

void Account::sign_out() {
  report(0, CancelReason::signed_out);
  // Fetched before the session is invalidated, and queued only once that has succeeded. On failure
  // the shell and the profile stay as they were, though the attempt is already gone.
  std::optional<Secret> revocation = store_->revocation_token().value_or(std::nullopt);
  const auto ended = store_->invalidate_inner(EndCause::signed_out, false);
  (void)callbacks_->cancel_all();
  state_.live.reset();
  if (std::optional<TokenResponse> held = std::exchange(state_.held_token, std::nullopt))
    revoke(held->token);
  if (!ended) {
    state_.phase = Phase::sign_out_failed;
    return;  // The revocation token is wiped on its way out.
  }
  state_.session_expiry.reset();
  state_.profile.reset();
  allow_shell(false);
  state_.phase = Phase::signed_out;
  (void)show();  // Signed out, while what is left of the sign-in is cleared.
  if (revocation) revoke(revocation->text());
  (void)store_->read();
  remove_profile();
}

void Account::redeem_next(std::uint64_t now) {
  if (!config_) return;
  Turn turn(*this);
  // Returns before asking for a completed sign-in, since `restore` has not yet decided which
  // attempt is live.
  if (state_.phase == Phase::loading) return;
  std::optional<auth_callback::CompletedSignIn> completed = callbacks_->take_completed();
  if (!completed) return;
  // A result for a replaced attempt, or for one already being exchanged, is dropped here.
  if (!state_.live || completed->sign_in.attempt_id != state_.live->pending.attempt_id ||
      state_.live->redeeming)
    return;
  state_.live->redeeming = true;
  // Copied because `live` may be reset or replaced while the turn is let go, and the id is needed
  // to recognise the attempt afterwards.
  const std::string attempt_id = state_.live->pending.attempt_id;
  (void)turn.end();
  Result<TokenResponse, Failure> redeemed = cloud_->redeem(*config_, *completed);
  turn.again();

  // A cancel or a new `begin` may have run during the exchange. The token then belongs to no
  // attempt, so it is revoked and the newer state is left alone.
  if (!state_.live || state_.live->pending.attempt_id != attempt_id) {
    if (redeemed) revoke(redeemed->token);
    return;
  }
  if (!redeemed) {
    const Failure failure = redeemed.error();
    report(now, failure == Failure::invalid_code ? SignInError::could_not_complete
                : failure == Failure::network    ? SignInError::network
                                                 : SignInError::unexpected);
    // The failure's phase is set only when the cancel worked; otherwise the `store_failed` from
    // `cancel_live` stands.
    if (cancel_live()) {
      state_.phase = failure == Failure::invalid_code ? Phase::invalid_code
                     : failure == Failure::network    ? Phase::network
                                                      : Phase::unexpected;
    }
    return;
  }
  if (completed->sign_in.intent == SignInIntent::reauth) {
    const auto known = store_->known_user();
    if (known && *known && **known != redeemed->user.id) {
      // Signed into another account than the saved one: the user decides.
      if (!redeemed->expiry(now)) {
        report(now, SignInError::unexpected);
        (void)cancel_live();
        state_.phase = Phase::unexpected;
        return revoke(redeemed->token);
      }
      // The attempt stays live and marked as redeeming while the user decides: `use_account`
      // commits against it, `cancel` gives it up, and `tick` ends it after its lifetime.
      state_.held_token = std::move(*redeemed);
      state_.phase = Phase::mismatch;
      return;
    }
  }
  commit_response(std::move(*redeemed), completed->sign_in.intent, now);
}

// Needs the turn and a live attempt. The previous user and the old session are read first, because
// the commit replaces what is saved. Each way out either stores the new token or queues it for
// revocation.
void Account::commit_response(TokenResponse token, SignInIntent, std::uint64_t now) {
  const std::optional<std::string> previous = store_->previous_identity_user();
  const std::optional<session::Session> old_session = store_->read().value_or(std::nullopt);
  const auto expiry = token.expiry(now);
  // Reports before cancelling so that the given error is the one recorded. Without an error,
  // `cancel_live` reports `store_failed` itself.
  const auto refuse = [&](Phase phase, std::optional<SignInError> error) {
    if (error) report(now, *error);
    (void)cancel_live();
    state_.phase = phase;
    revoke(token.token);
  };
  if (!expiry) return refuse(Phase::unexpected, SignInError::unexpected);
  const auto slot =
      store_->commit(state_.live->attempt, token.user.id, Secret(ByteView(token.token)), *expiry);
  if (!slot) return refuse(Phase::store_failed, std::nullopt);

  const Profile profile{token.user.name.value_or(""), token.user.email};
  write_profile(*slot, token.user.id, profile);
  if (previous && *previous != token.user.id) events_->emit(event::Changed{});
  report(now, SignedIn{});
  state_.live.reset();
  state_.session_expiry = *expiry;
  // Zero makes the next `refresh_profile` ask the cloud at once instead of waiting out the
  // interval.
  state_.next_profile_refresh = 0;
  state_.profile = profile;
  allow_shell(true);
  state_.phase = Phase::signed_in;
  // The old token is given up only after the new session is saved; the refusals above leave it
  // alone.
  if (old_session) revoke(old_session->access_token);
}

void Account::tick(std::uint64_t now) {
  const Turn turn(*this);
  if (state_.live && age(now, state_.live->pending.created_at) >= auth_callback::attempt_lifetime) {
    report(now, SignInError::timed_out);
    if (cancel_live()) state_.phase = Phase::timed_out;
  }
  // Ends the session a minute before its expiry. The shell is not closed, so work in progress can
  // go on in `session_ended`.
  if (now >= state_.next_session_check && state_.session_expiry &&
      !good_until(*state_.session_expiry, now)) {
    report(now, CancelReason::signed_out);
    if (store_->invalidate_inner(EndCause::expired, true)) {
      state_.session_expiry.reset();
      state_.live.reset();
      (void)callbacks_->cancel_all();
      state_.phase = Phase::session_ended;
    } else {
      // The expiry is kept when the store fails, so the ending is tried again, but not on each
      // tick: a failure at 1000 waits until 1060.
      state_.next_session_check = plus(now, session_margin);
      state_.phase = Phase::store_failed;
    }
  }
}

// For a session that was already over at launch. With a configuration and no connection the shell
// opens, as signing in again is impossible; in the other cases it stays closed and the user starts
// at `first_run`.
void Account::expired_launch() {
  const bool online = config_ && cloud_->online(*config_);
  state_.phase = config_ && !online ? Phase::offline_expired : Phase::first_run;
  allow_shell(config_ && !online);
}

void Account::restore(std::uint64_t now) {
  const Turn turn(*this);
  restore_locked(now);
}

// Clears the state and builds it again from the stores, within the caller's turn.
// `last_reported_attempt` is kept on purpose of the check further down, so an attempt that already
// had its outcome gets no second one.
void Account::restore_locked(std::uint64_t now) {
  if (std::optional<TokenResponse> held = std::exchange(state_.held_token, std::nullopt))
    revoke(held->token);
  state_.live.reset();
  state_.session_expiry.reset();
  state_.profile.reset();
  allow_shell(false);
  state_.phase = Phase::first_run;
  state_.next_profile_refresh = 0;
  state_.profile = cached_profile();

  bool resume = true;
  auto session = store_->read();
  if (!session) {
    const auto& error = session.error();
    const bool keyring_refused = error.kind == AuthErrorKind::credential &&
                                 (error.credential == SessionError::locked ||
                                  error.credential == SessionError::access_denied);
    state_.phase = error.kind == AuthErrorKind::credential &&
                           error.credential == SessionError::unsupported_schema
                       ? Phase::newer_schema
                   : keyring_refused ? Phase::locked
                                     : Phase::store_failed;
  } else if (!*session) {
    if (config_ && !cloud_->online(*config_)) state_.phase = Phase::first_offline;
    const auto status = store_->status();
    const auto cause = status ? status->ended_cause : std::nullopt;
    if (cause == EndCause::expired || cause == EndCause::rejected) {
      expired_launch();
    } else if (cause == EndCause::signed_out) {
      remove_profile();
      if (state_.phase != Phase::first_offline) state_.phase = Phase::signed_out;
    }
  } else if (good_until((*session)->expires_at, now)) {
    state_.session_expiry = (*session)->expires_at;
    allow_shell(true);
    state_.phase = Phase::signed_in;
  } else if (store_->invalidate_inner(EndCause::expired, true)) {
    expired_launch();
  } else {
    state_.phase = Phase::store_failed;
    // The expired session could not be ended in the store. Resuming an attempt would replace this
    // phase with `waiting` and hide the failure.
    resume = false;
  }
  if (!resume) return;

  // An attempt that was live when the application stopped may still complete.
  std::optional<auth_callback::PendingSignIn> pending = callbacks_->pending();
  const auto status = store_->status();
  if (!pending || !status || !status->live_attempt) return;
  // Both stores must name the same attempt and generation; a leftover in just one of them is not
  // resumed.
  if (status->live_attempt->simple() != pending->attempt_id ||
      status->auth_generation != pending->auth_generation)
    return;
  const bool reported = state_.last_reported_attempt == pending->attempt_id;
  const session::auth_state::AuthAttempt attempt{*status->live_attempt, status->auth_generation};
  state_.live = Live{std::move(*pending), attempt, false, reported};
  state_.phase = Phase::waiting;
}

void Account::refresh_profile(std::uint64_t now) {
  if (!config_) return;
  Turn turn(*this);
  if (state_.phase == Phase::loading || state_.profile_refresh_running || !state_.session_expiry ||
      now < state_.next_profile_refresh)
    return;
  // Set before the request, so a failed or abandoned refresh also waits the full 21600 seconds,
  // six hours, rather than repeating on the next call.
  state_.next_profile_refresh = plus(now, profile_interval);
  const auto read = store_->read();
  if (!read || !*read || !(*read)->auth_generation || !good_until((*read)->expires_at, now)) return;
  const auto status = store_->status();
  if (!status) return;
  const session::Session session = **read;
  const std::uint64_t generation = status->auth_generation;
  const std::uint64_t slot = *session.auth_generation;
  // Keeps a second refresh from starting while the turn is let go below.
  state_.profile_refresh_running = true;
  (void)turn.end();

  Result<MeResponse, ReadFailure> me = cloud_->profile(*config_, session.access_token);
  // An answer about another user, or one without an email, counts as a failed read and can't
  // replace the profile.
  if (me && (me->user.id != session.user_id || me->user.email.empty()))
    me = fail(ReadFailure::invalid);
  turn.again();
  state_.profile_refresh_running = false;

  // The generation, slot and user read before the request are passed on, so the store can tell
  // whether that session is still the current one. When it answers false, the state here is left
  // unchanged.
  if (!me && me.error() == ReadFailure::unauthorized) {
    const auto ended =
        store_->invalidate_current(generation, slot, session.user_id, EndCause::rejected);
    if (!ended) {
      state_.phase = Phase::store_failed;
    } else if (*ended) {
      report(now, SignInError::could_not_complete);
      state_.session_expiry.reset();
      state_.live.reset();
      (void)callbacks_->cancel_all();
      state_.phase = Phase::session_ended;
    }
    return;
  }
  (void)store_->with_current_profile(generation, slot, session.user_id, [&] {
    // Starts from the profile already shown, so after a failed read that one is written again;
    // with neither there is nothing to write.
    std::optional<Profile> profile = state_.profile;
    if (me) profile = Profile{joined_name(me->user), me->user.email};
    if (!profile) return;
    write_profile(slot, session.user_id, *profile);
    state_.profile = std::move(profile);
  });
}

bool Account::copy_sign_in_link(std::uint64_t now,
                                const std::function<bool(std::string_view)>& copy) {
  std::optional<std::string> url;
  {
    const Lock lock(mutex_);
    // The age is tested here too, because a shown link stays until some change ends, which may be
    // later than the attempt's lifetime.
    if (!shown_.link || age(now, shown_.link_created) >= auth_callback::attempt_lifetime)
      return false;
    url = shown_.link;
  }
  // The clipboard is the desktop's, which is not waited for under the account's lock.
  return url && copy(*url);
}

void Account::write_profile(std::uint64_t slot, const std::string& user_id,
                            const Profile& profile) {
  (void)session::auth_state::atomic_write(
      profile_path_,
      json::write(CachedProfile{.slot = slot, .user_id = user_id, .profile = profile}));
}

void Account::remove_profile() {
  (void)files::remove_durably(profile_path_);
}

std::optional<Profile> Account::cached_profile() {
  const auto text = files::read_text(profile_path_, max_profile_bytes);
  if (!text) return std::nullopt;
  const auto cached = json::read<CachedProfile>(*text);
  if (!cached || cached->schema != 1) return std::nullopt;
  // The cache counts only if its slot and user belong to the current session or to the one that
  // ended, which keeps a name to show after an expiry. A store that can't answer counts as no
  // match.
  const bool matches = store_->profile_matches(cached->slot, cached->user_id).value_or(false) ||
                       store_->ended_profile_matches(cached->slot, cached->user_id).value_or(false);
  return matches ? std::optional(cached->profile) : std::nullopt;
}

}  // namespace vorlen::account
