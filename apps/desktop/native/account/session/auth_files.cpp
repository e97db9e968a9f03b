/*
 * Keeps the auth state and a separate generation floor in two small JSON files, checking the rules
 * of the state on each load and save. A save raises the floor before it writes the state, so a
 * stop between the two leaves the floor ahead and not behind. If the state file is damaged,
 * recover_begin starts a fresh state one generation above the floor. The retire methods change
 * only the state in memory, and nothing lasts until save is called.
 */
#include "native/account/session/auth_files.h"

#include <algorithm>
#include <limits>

#include "files/dir.h"
#include "files/replace_file.h"

namespace vorlen::session::auth_state {

using namespace json::options;
JSON_RECORD_WITH(Active, strict, slot, user_id);
JSON_RECORD_WITH(Staged, strict, slot, attempt_id);
JSON_RECORD_WITH(Ended, strict, cause, user_id);
JSON_RECORD_WITH(AuthState, strict, schema, auth_generation, active, staged, pending_delete,
                 live_attempt, ended);
JSON_RECORD_WITH(GenerationFloor, strict, schema, auth_generation);

namespace {

constexpr std::uint64_t max_state_bytes = 32768;
// The file holds two numbers, so even a generation of 20 digits fits easily.
constexpr std::uint64_t max_floor_bytes = 128;
constexpr std::size_t max_pending_slots = 256;
constexpr std::size_t max_user_id_bytes = 2048;
constexpr const char* state_name = "auth-state.json";
constexpr const char* floor_name = "auth-generation.json";

// Reads the schema alone, so that a floor file of another version is told apart from a damaged one
// even if its other fields differ.
struct FloorVersion {
  std::uint32_t schema = 0;
};
JSON_RECORD(FloorVersion, schema);

// The file's bytes, nothing when it is missing, or `error` for anything else or a longer file.
AuthResult<std::optional<Bytes>> read_small(const Path& folder, const char* name,
                                            std::uint64_t limit, AuthErrorKind error) {
  const IoResult<files::Dir> dir = files::Dir::open(folder);
  if (!dir) {
    // A folder that does not exist counts as a missing file, so a first load finds nothing rather
    // than failing.
    if (dir.error().kind == IoErrorKind::not_found) return std::nullopt;
    return fail(error);
  }
  const IoResult<files::File> file = dir->open_file(name);
  if (!file) {
    if (file.error().kind == IoErrorKind::not_found) return std::nullopt;
    return fail(error);
  }
  return TRY(file->read_all(limit).or_error(AuthError(error)));
}

bool valid_user(const std::string& user_id) {
  return !user_id.empty() && user_id.size() <= max_user_id_bytes;
}

}  // namespace

std::string_view message_of(const AuthError& error) {
  switch (error.kind) {
    case AuthErrorKind::credential: return session::message_of(error.credential);
    case AuthErrorKind::state_unavailable:
      return "The saved auth state is unavailable; recover the saved sign-in or update Vorlen";
    case AuthErrorKind::stale_attempt: return "The sign-in attempt is no longer current";
    case AuthErrorKind::blocked: return "Authentication is blocked for this run; restart and retry";
    case AuthErrorKind::generation_exhausted: return "The auth generation is exhausted";
    case AuthErrorKind::recovery_unavailable:
      return "The auth generation cannot be recovered; restore the config backup or update Vorlen";
    case AuthErrorKind::unsupported_allocation_schema:
      return "The auth allocation version is unsupported; update Vorlen";
    case AuthErrorKind::could_not_sign_out:
      return "Couldn't sign out; the saved sign-in could not be removed";
  }
  // Reached only by a value outside the enum, since each kind returns above.
  return "";
}

// Checks the rules between the fields, and the first one broken makes the whole state unavailable.
// Both load and save call it, so a state that breaks them is neither accepted nor written.
AuthResult<void> AuthState::validate() const {
  const auto holds = [&](bool rule) {
    return rule ? AuthResult<void>() : fail(AuthError(AuthErrorKind::state_unavailable));
  };
  TRY(holds(schema == 1));
  TRY(holds(pending_delete.size() <= max_pending_slots));
  if (active) {
    // Slot numbers come out of the generation, so none may exceed it, and 0 is not a slot.
    TRY(holds(active->slot >= 1 && active->slot <= auth_generation && valid_user(active->user_id)));
  }
  if (staged) {
    const auto attempt = Uuid::parse(staged->attempt_id);
    // A staged slot belongs to the newest generation and to the live attempt: at generation 7 it
    // must be slot 7, which leaves an active one at 6 or below. The ids are compared as parsed
    // values, not as text.
    TRY(holds(staged->slot >= 1 && staged->slot == auth_generation && attempt && live_attempt &&
              Uuid::parse(*live_attempt) == attempt));
  }
  if (live_attempt) TRY(holds(Uuid::parse(*live_attempt).has_value()));
  for (const Slot& slot : pending_delete) {
    // A legacy slot has no number to hold against the generation or the active slot.
    if (!slot.number) continue;
    TRY(holds(*slot.number >= 1 && *slot.number <= auth_generation));
    // The active slot must not be listed for deletion while it is in use.
    if (active) TRY(holds(*slot.number != active->slot));
  }
  if (active && staged) TRY(holds(active->slot != staged->slot));
  return {};
}

bool AuthState::is_live(const Uuid& attempt) const {
  // Without a live attempt, or with one that does not parse, no attempt matches.
  return live_attempt && Uuid::parse(*live_attempt) == attempt;
}

void AuthState::retire_staged() {
  if (!staged) return;
  // The slot is listed for deletion before staged is cleared, as its number is known only from
  // there.
  retire(Slot{staged->slot});
  staged.reset();
}

void AuthState::retire(Slot slot) {
  // Listing a slot twice would use up the 256 places that validate allows.
  if (std::ranges::find(pending_delete, slot) == pending_delete.end())
    pending_delete.push_back(slot);
}

AuthResult<std::optional<AuthState>> FileState::load() {
  std::optional<Bytes> bytes =
      TRY(read_small(folder_, state_name, max_state_bytes, AuthErrorKind::state_unavailable));
  // No file is an empty result and not an error; recover_begin and usable_floor rely on the
  // difference.
  if (!bytes) return std::nullopt;
  auto state = json::read<AuthState>(ByteView(*bytes).text());
  if (!state) return fail(AuthErrorKind::state_unavailable);
  TRY(state->validate());
  return std::move(*state);
}

AuthResult<void> FileState::save(const AuthState& state) {
  TRY(state.validate());
  const std::string text = json::write(state);
  // The same limit as in load, so a file too long to be read back is not written.
  if (text.size() > max_state_bytes) return fail(AuthErrorKind::state_unavailable);
  const std::optional<std::uint64_t> floor = TRY(usable_floor());
  // The floor goes first. With floor 4 and a state of generation 5, a stop between the writes
  // leaves floor 5 beside the old state, and 5 is not handed out again by a recovery. A floor
  // already higher is left as it is.
  if (!floor || *floor < state.auth_generation) {
    TRY(atomic_write(folder_ / floor_name,
                     json::write(GenerationFloor{.auth_generation = state.auth_generation})));
  }
  return atomic_write(folder_ / state_name, text);
}

AuthResult<std::optional<std::uint64_t>> FileState::floor() const {
  const std::optional<Bytes> bytes =
      TRY(read_small(folder_, floor_name, max_floor_bytes, AuthErrorKind::recovery_unavailable));
  if (!bytes) return std::nullopt;
  const std::string_view text = ByteView(*bytes).text();
  const auto version = json::read<FloorVersion>(text);
  if (!version) return fail(AuthErrorKind::recovery_unavailable);
  if (version->schema != 1) return fail(AuthErrorKind::unsupported_allocation_schema);
  const auto floor = json::read<GenerationFloor>(text);
  if (!floor) return fail(AuthErrorKind::recovery_unavailable);
  return floor->auth_generation;
}

AuthResult<std::optional<std::uint64_t>> FileState::usable_floor() {
  auto floor = this->floor();
  // Only a damaged floor is rebuilt. A missing one is returned as such, and one of an unsupported
  // version stays an error, so its file is not overwritten.
  if (floor || floor.error().kind != AuthErrorKind::recovery_unavailable) return floor;
  const auto state = load();
  // The rebuilt floor comes from the state, so there has to be one that loads.
  if (!state || !*state) return fail(AuthErrorKind::recovery_unavailable);
  const std::uint64_t generation = (*state)->auth_generation;
  TRY(atomic_write(folder_ / floor_name,
                   json::write(GenerationFloor{.auth_generation = generation})));
  return generation;
}

AuthResult<std::uint64_t> FileState::generation_floor() {
  // Without a floor file the floor is 0, below the first valid slot.
  return TRY(usable_floor()).value_or(0);
}

AuthResult<AuthState> FileState::recover_begin(const Uuid& attempt) {
  // Recovery is for a state that fails to load. One that loads, or is simply missing, is not
  // replaced.
  if (load()) return fail(AuthErrorKind::recovery_unavailable);
  // Read directly, because usable_floor could rebuild it only from the state that has just failed
  // to load.
  const std::optional<std::uint64_t> floor = TRY(this->floor());
  if (!floor) return fail(AuthErrorKind::recovery_unavailable);
  // Adding one to the maximum would wrap round to 0.
  if (*floor == std::numeric_limits<std::uint64_t>::max())
    return fail(AuthErrorKind::generation_exhausted);

  // The damaged file keeps a second name, for whoever wants to look at it.
  const auto keep_aside = [&]() -> IoResult<void> {
    const files::Dir dir = TRY(files::Dir::open(folder_));
    TRY(dir.link(state_name, dir, "auth-state.recovered-" + Uuid::v4().text() + ".json"));
    // The new name has to reach the disk before save replaces the old one, or a crash could lose
    // the damaged file.
    return dir.sync();
  };
  if (!keep_aside()) return fail(AuthErrorKind::state_unavailable);

  AuthState state;
  // A floor of 7 starts the new state at 8, and save then raises the floor to 8 as well.
  state.auth_generation = *floor + 1;
  state.live_attempt = attempt.text();
  TRY(save(state));
  return state;
}

// Mode 0600 keeps the file to its owner. Failures are reported as state_unavailable, for the floor
// file as well.
AuthResult<void> atomic_write(const Path& path, ByteView bytes) {
  if (!path.has_parent_path()) return fail(AuthErrorKind::state_unavailable);
  return files::replace_file(path, bytes, 0600)
      .or_error(AuthError(AuthErrorKind::state_unavailable));
}

}  // namespace vorlen::session::auth_state

namespace vorlen::json {

Status Codec<session::auth_state::Slot>::read(const Value& value, session::auth_state::Slot& out) {
  out.number = value.as_u64();
  // A 0 is accepted here as a number; validate is what refuses it.
  if (out.number) return {};
  if (const std::string* word = value.as_string(); word != nullptr && *word == "legacy") {
    out.number.reset();
    return {};
  }
  return fail(Error{"a slot is a number or \"legacy\""});
}

Value Codec<session::auth_state::Slot>::write(const session::auth_state::Slot& slot) {
  // An empty number is written as the word that read turns back into an empty number, so a legacy
  // slot survives a save and a load.
  return slot.number ? Value(*slot.number) : Value("legacy");
}

}  // namespace vorlen::json
