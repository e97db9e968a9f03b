/*
 * Answers the interface's commands for choosing, creating, opening and retrying a library, and
 * registers them with their documentation and events. Choosing a folder or taking the default one
 * only records a selection in LibraryState; the opening commands take no folder and work from that
 * state. All three opening commands go through run_opening, which checks the sign-in, catches
 * panics and reports failures. Create and open then announce the selection, which retry does not.
 */
#include "native/library/lifecycle/commands.h"

#include "native/bridge/rc_smoke.h"
#include "native/bridge/reporting.h"
#include "native/library/catalog_revision.h"
#include "native/library/lifecycle/library_state.h"
#include "native/library/lifecycle/open_reports.h"
#include "native/library/lifecycle/v1_refusal.h"
#include "native/platform/process.h"
#include "native/platform/user_folders.h"
#include "native/telemetry/performance.h"

namespace vorlen::library {
namespace {

using telemetry::LibraryOpenSite;
using Candidates = std::initializer_list<std::optional<Path>>;

constexpr std::string_view no_picker = "The folder picker could not open.";
// Used both when no candidate folder will do and when select_default_folder gives no folder back.
constexpr std::string_view no_default = "Choose a folder to continue.";

// The interface sees a folder's last two names, never its path.
struct ChosenFolder {
  std::vector<files::DisplayLabel> labels;
};
JSON_RECORD(ChosenFolder, labels);

// The first candidate, or the nearest folder above it, that could hold a library.
LibraryResult<Path> picker_start_folder(Candidates candidates, const Env& env) {
  for (const std::optional<Path>& candidate : candidates) {
    // A missing candidate becomes an empty path and is passed over. For /photos/2024 the guard is
    // asked about /photos/2024, then /photos, then /, before the next candidate gets its turn.
    for (Path folder = candidate.value_or(Path()); !folder.empty(); folder = folder.parent_path()) {
      if (const auto guarded = guard_folder(folder, env)) return guarded->path;
      // The parent_path of a root is the root itself, so without this the walk upwards would never
      // end.
      if (!folder.has_relative_path()) break;
    }
  }
  return fail(unavailable(no_picker));
}

// Only a pick that is not local gets advice the user can follow; the other errors share one text,
// and their difference survives in the classified cause.
LibraryError picker_failed(platform::PickError error) {
  if (error != platform::PickError::not_local) return unavailable(no_picker, classify(error));
  return {LibraryErrorCode::not_allowed, "Choose a folder on this computer."};
}

LibraryResult<Path> check_default(const Path& candidate, const Env& env) {
  const GuardedFolder folder = TRY(guard_folder(candidate, env));
  TRY(v1_refusal(folder, env));
  return folder.path;
}

// When none will do, a drive that did not answer is the one reason worth telling.
LibraryResult<Path> first_usable_folder(Candidates candidates, const Env& env) {
  std::optional<LibraryError> unanswered;
  for (const std::optional<Path>& candidate : candidates) {
    if (!candidate) continue;
    LibraryResult<Path> folder = check_default(*candidate, env);
    if (folder) return folder;
    const LibraryError& error = folder.error();
    // An unavailable error without a cause stands for a drive that did not answer. Only the first
    // is kept, and a later candidate still wins: if Pictures does not answer but Documents is
    // usable, Documents is returned and the error is dropped.
    if (!unanswered && error.code == LibraryErrorCode::unavailable && !error.cause)
      unanswered = error;
  }
  return fail(unanswered.value_or(unavailable(no_default)));
}

// What the three commands that open a library share.
template <class Operation>
LibraryResult<LibraryStatus> run_opening(LibraryState& state, LibraryOpenSite site,
                                         Operation operation) {
  // Comes before the sign-in check, so a call refused there is excluded as well.
  telemetry::performance::exclude_startup();
  TRY(state.require_sign_in());
  // Two results are nested here. The outer one fails only on a panic, and TRY then returns at
  // once, past report_open_failure below. An ordinary failure to open stays in status and is
  // reported there.
  LibraryResult<LibraryStatus> status =
      TRY(reported::catch_panic(std::nullopt, operation)
              .or_error(unavailable("The library operation did not finish.",
                                    Failure::defect(ErrorCode::panic))));
  if (status) {
    state.on_resume_background.notify();
  } else {
    report_open_failure(status.error(), site);
  }
  return status;
}

// Takes the member function to run, so that open and retry are timed alike. A failure leaves
// through TRY before finish, so only an opening that succeeded is marked as completed.
LibraryResult<LibraryStatus> timed(LibraryState& state,
                                   LibraryResult<LibraryStatus> (LibraryState::*open)()) {
  telemetry::performance::Scope timing(telemetry::TaskKind::library_open);
  LibraryStatus status = TRY((state.*open)());
  timing.finish(telemetry::TelemetryOutcome::completed);
  return status;
}

LibraryStatus library_status(LibraryState& state) {
  return state.status();
}

std::optional<status::Upgrading> library_upgrading(LibraryState& state) {
  return state.upgrading();
}

std::optional<std::string> library_remembered_paths_notice(LibraryState& state) {
  return remembered_paths_notice(state.env());
}

LibraryResult<std::optional<ChosenFolder>> library_choose_folder(App& app, LibraryState& state) {
  TRY(state.require_sign_in());
  // The start folder only decides where the picker opens: the last library folder if it or a
  // folder above it passes the guard, then Documents, then the home folder.
  const Path start = TRY(picker_start_folder(
      {state.last_folder(), platform::documents_folder(), platform::home_folder()}, state.env()));
  const std::optional<Path> picked =
      TRY(rc_smoke::pick_folder(app, rc_smoke::Purpose::library, start).map_error(picker_failed));
  // Closing the picker without a choice is no error: the command answers null, and the earlier
  // selection is left alone.
  if (!picked) return std::nullopt;
  // The user can leave the start folder for any other, so the pick has to pass the guard itself
  // before it is selected.
  const Path folder = TRY(guard_folder(*picked, state.env())).path;
  TRY(state.select_folder(folder));
  return ChosenFolder{files::label_parts(folder)};
}

LibraryResult<ChosenFolder> library_default_folder(LibraryState& state) {
  TRY(state.require_sign_in());
  // Read before the folders are looked at, which can take a while on a slow drive. The count lets
  // select_default_folder notice a selection made in the meantime; read after the search, it would
  // already include that selection, and the default could replace the user's choice.
  const std::uint64_t seen = state.selections();
  const Path found = TRY(first_usable_folder(
      {platform::pictures_folder(), platform::documents_folder(), platform::home_folder()},
      state.env()));
  const Path folder =
      TRY(state.select_default_folder(seen, found)
              .or_error(LibraryError{LibraryErrorCode::not_allowed, std::string(no_default)}));
  return ChosenFolder{files::label_parts(folder)};
}

LibraryResult<LibraryStatus> library_create(LibraryState& state, const std::string& name) {
  LibraryStatus status =
      TRY(run_opening(state, LibraryOpenSite::manual, [&] { return state.create(name); }));
  // Reached only on success, since TRY returns a failure first, and after run_opening has notified
  // on_resume_background. Creating is not timed, unlike open and retry.
  state.on_selected.notify(Commit::create);
  return status;
}

LibraryResult<LibraryStatus> library_open(LibraryState& state) {
  LibraryStatus status = TRY(run_opening(state, LibraryOpenSite::manual,
                                         [&] { return timed(state, &LibraryState::open); }));
  state.on_selected.notify(Commit::open);
  return status;
}

// Failures are reported under the retry site, apart from those of create and open, and on_selected
// is not notified.
LibraryResult<LibraryStatus> library_retry(LibraryState& state) {
  return run_opening(state, LibraryOpenSite::retry,
                     [&] { return timed(state, &LibraryState::retry); });
}

}  // namespace

// The names given as strings to document and reads repeat those of the command functions, so
// renaming a command means changing them here too.
void add_commands(bridge::CommandTable& table) {
  COMMAND(table, sync, library_status);
  COMMAND(table, sync, library_upgrading);
  table.document("library_upgrading",
                 "How far the catalog of the library that Open, Locate or Try again is opening has "
                 "been updated for this version, while that goes on; null otherwise.");
  COMMAND(table, sync, library_remembered_paths_notice);
  table.document("library_remembered_paths_notice",
                 "What to tell the user, wherever settings are shown, when a file of the places "
                 "Vorlen remembers for drives is there but could not be read; null otherwise.");
  COMMAND(table, async, library_choose_folder);
  COMMAND(table, async, library_default_folder);
  COMMAND(table, async, library_create, "name");
  COMMAND(table, async, library_open);
  COMMAND(table, async, library_retry);
  // The library that is left still takes every change sent to it before: once another is open,
  // they would be refused as meant for a library that is gone. An application setting that waits
  // on its drive is no change to the library, and holds up no switch.
  table.reads({"library_create", "library_open", "library_retry"}, {bridge::library_queues});
  table.document_type("LibraryStatus", R"(
`reopening`: The remembered library is being reopened. Locate and Create stay usable.
`dev_override_failed`: `VORLEN_DEV_CATALOG_PATH` is set and its catalog could not be opened. This
build never reports it.)");
  table.document_type("ReopenCause", R"(
`catalog_offline`: The drive that holds the catalog is not connected. `drive` names it when known.
`not_found`: The folder is there but holds no catalog, or the folder is gone from this disk.
`timed_out`: Opening took longer than the launch allows.
`unreadable`: The catalog is there but could not be read as a Vorlen library.
`busy`: The catalog was busy or locked; trying again shortly should work.
`damaged`: The catalog file is damaged.
`needs_recovery`: The catalog needs recovery from a backup before it can open.
`upgrade_failed`: The catalog could not be updated for this version of Vorlen.
`other`: Anything else, such as a permission error. Says nothing it cannot know.)");
  table.document_type("LibraryErrorCode", R"(
`busy`: SQLite reported the catalog busy or locked. Retrying shortly is the fix.
`damaged`: The catalog file is damaged (SQLite corruption, not a database).
`needs_recovery`: The catalog opened but must stay read-only until it is recovered from a backup.
`upgrade_failed`: The catalog could not be brought up to this version (migration, backup, or an
interrupted restore or discard that could not be finished).)");
  table.add_event<CatalogChanged>();
  table.add_event<status::DecisionsUnwritten>();
}

}  // namespace vorlen::library
