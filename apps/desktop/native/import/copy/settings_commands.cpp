/*
 * Implements the settings commands for where photo copies go, how they are laid out and which
 * switches apply, and registers them in a command table. Source tokens from the renderer become
 * paths through the shared `SourceState`, and saved locations are read and verified again on each
 * request. Folder picks are checked against those paths, written as pinned locations and answered
 * as DTOs that carry display labels instead of paths. A chosen or default folder is proved usable
 * before anything is written, so a refusal leaves the earlier setting in place.
 */
#include "native/import/copy/settings_commands.h"

#include <algorithm>

#include "base/civil_time.h"
#include "base/log.h"
#include "files/overlap.h"
#include "native/bridge/reporting.h"
#include "native/bridge/writes_under_way.h"
#include "native/import/copy/copy_settings.h"
#include "native/import/sources/source_state.h"
#include "native/platform/dialogs.h"
#include "native/platform/process.h"

namespace vorlen::import_ipc {
namespace {

using files::LocationError;
using settings::SettingsError;
using settings::SettingsResult;
using Code = settings::SettingsErrorCode;
using Tokens = std::vector<std::string>;

// The renderer receives these names as strings, such as "not_set", so renaming one changes the
// interface and its entry in the registered type document. Only `ready` lets a copy go ahead
// without asking or the backup be switched on.
NAMED_ENUM(LocationState, not_set, ready, unavailable, not_answering, changed, refused, unreadable);

// Answers for a location that is away still carry its label, so the user can tell which folder is
// meant. `network` and `free_bytes` are filled only from a verified folder, apart from the free
// space of a proposed default.
struct LocationDto {
  // This default gives a bare `return {}` in `location_status` its meaning: nothing is saved.
  LocationState state = LocationState::not_set;
  std::vector<files::DisplayLabel> label = {};
  bool network = false;
  std::optional<json::Decimal> free_bytes = {};
};
// The listed names are the JSON keys that the renderer reads.
JSON_RECORD(LocationDto, state, label, network, free_bytes);

// `needed` and `is_default` are separate because a saved folder can be unusable. With its drive
// away, `needed` is true and `is_default` false, so the user is asked without being offered the
// default in its place.
struct FirstCopyDto {
  bool needed = true;  // No usable location is saved, so a copy must ask first.
  LocationDto location;
  bool is_default = false;  // `location` is a proposal, and does not exist yet.
  std::optional<std::string> folder_example;
};
JSON_RECORD(FirstCopyDto, needed, location, is_default, folder_example);

// `example` is empty when the layout compiles but its example cannot be made.
struct LayoutDto {
  import::LayoutSettings settings;
  std::optional<std::string> example;
};
JSON_RECORD(LayoutDto, settings, example);

// Filled by position in `settings_import_copy_options`. The first three fields are all bools, so
// changing their order here without changing it there would still compile and would swap the
// switches.
struct CopyOptionsDto {
  bool copy_other = true;
  bool eject_when_verified = false;
  bool backup_enabled = false;
  LocationDto backup;
};
JSON_RECORD(CopyOptionsDto, copy_other, eject_when_verified, backup_enabled, backup);

// Locations

SettingsError refusal(LocationError error) {
  // Borrows only the wording of an import error, so that both interfaces say the same thing; the
  // code stays a settings code. Two import errors can share one: both source cases answer
  // `overlaps_source`, each with its own message.
  const auto like = [](Code code, ImportErrorCode same) {
    return SettingsError{code, BoundaryError(same).message};
  };
  switch (error) {
    case LocationError::overlaps_source:
      return like(Code::overlaps_source, ImportErrorCode::copy_destination_overlaps_source);
    case LocationError::may_same_as_source:
      return like(Code::overlaps_source, ImportErrorCode::copy_destination_may_be_source);
    case LocationError::cannot_publish_safely:
      return like(Code::not_allowed, ImportErrorCode::location_cannot_publish);
    case LocationError::probe_cleanup:
      return like(Code::not_allowed, ImportErrorCode::location_probe_cleanup);
    case LocationError::unavailable: return {Code::unavailable, "that folder is not available now"};
    case LocationError::damaged: return {Code::not_saved, "the setting could not be saved"};
    default: return {Code::not_allowed, "that folder cannot be used"};
  }
}

// A pick that is not local is the user's to correct, so it is `not_allowed`. Other failures belong
// to the dialog itself and carry their classification along.
SettingsError dialog_failure(platform::PickError error) {
  if (error == platform::PickError::not_local) {
    return {Code::not_allowed, "that is not a folder on this computer"};
  }
  return {Code::unavailable, "the folder dialog failed", classify(error)};
}

SettingsResult<Path> home() {
  const std::optional<Path> folder = platform::home_folder();
  if (!folder) return fail(SettingsError{Code::unavailable, "no home folder"});
  return *folder;
}

// Resolves all the tokens or none: one stale token fails the whole call, because leaving it out
// would skip the overlap check for that source. An empty list is valid and gives no paths to keep
// apart from.
SettingsResult<std::vector<Path>> source_paths(App& app, const Tokens& tokens) {
  const SettingsError stale{Code::not_allowed,
                            BoundaryError(ImportErrorCode::source_token_invalid).message};
  std::vector<Path> paths;
  for (const std::string& token : tokens) {
    paths.push_back(TRY(app.state<SourceState>().tokens.get(token).or_error(stale))->path);
  }
  return paths;
}

// Takes a location that has already been verified, so building the answer needs no second look at
// the drive.
LocationDto ready_dto(const files::VerifiedLocation& location) {
  return {LocationState::ready, files::label_parts(location.path), location.network,
          location.free_bytes};
}

// Works from the cheapest question to the slowest: is there a settings file, can it be read, is a
// location saved, and only then does the drive answer. A problem becomes a state and not an error,
// so callers can branch on `state` alone. `sources` adds an overlap check, and left empty it
// changes nothing.
LocationDto location_status(const App& app, std::string_view setting,
                            const std::vector<Path>& sources = {}) {
  // Without a settings folder nothing was saved, and nothing can be damaged.
  if (!settings::option_file(app, setting)) return {};
  // Two layers: the outer result fails when the setting cannot be read, and the inner optional is
  // empty when nothing is saved.
  const auto pinned = read_location(app, setting);
  // Never taken for one that is not set, which the first copy would offer to write over.
  if (!pinned) return {LocationState::unreadable};
  if (!*pinned) return {};

  // Built from the saved path before the drive is touched, so a folder that cannot be opened can
  // still be named. It is the answer for each failure below, with `state` adjusted where more is
  // known.
  LocationDto away{LocationState::unavailable, files::label_parts((*pinned)->path)};
  auto looked = files::verify_location_within(files::location_look_limit, **pinned);
  // Empty here means that the time limit passed without a verdict, which differs from a drive that
  // answered with an error.
  if (!looked) {
    away.state = LocationState::not_answering;
    return away;
  }
  auto& verified = *looked;
  if (!verified) {
    // Errors other than these two keep `unavailable`.
    if (verified.error() == LocationError::changed) away.state = LocationState::changed;
    if (verified.error() == LocationError::protected_) away.state = LocationState::refused;
    return away;
  }
  LocationDto found = ready_dto(*verified);
  const auto overlaps = [&](const Path& source) {
    return files::copy_destination_overlaps_source(source, verified->path);
  };
  // Compares against the path just verified. The folder itself is sound, so its label and free
  // space stay in the answer and only the state turns to `refused`.
  if (std::ranges::any_of(sources, overlaps)) found.state = LocationState::refused;
  return found;
}

// `attempt` may already hold a failure. It is then translated and returned before the settings
// file is touched, so the earlier choice survives.
SettingsResult<LocationDto> save(const App& app, std::string_view setting,
                                 files::LocationResult<files::ChosenLocation> attempt) {
  const files::ChosenLocation chosen = TRY(std::move(attempt).map_error(refusal));
  if (!files::write_pinned(TRY(settings::option_file(app, setting)), chosen.pinned)) {
    log_line("new shoots location not saved");
    return fail(refusal(LocationError::damaged));
  }
  return ready_dto(chosen.verified);
}

// Has three outcomes: an error, an empty optional when the user cancels, or the saved location.
// `apart_from` holds the folders that the choice must not overlap, and it is checked while
// pinning, before the save.
SettingsResult<std::optional<LocationDto>> choose(const App& app, std::string_view setting,
                                                  const std::vector<Path>& apart_from) {
  TRY(settings::option_file(app, setting));  // No dialog for a choice that could not be kept.
  const std::optional<Path> folder =
      TRY(app.platform().dialogs->pick_folder(std::nullopt).map_error(dialog_failure));
  if (!folder) return std::optional<LocationDto>();
  // Looked at through its drive, before the save that a quit waits for: a drive that hangs after
  // the chooser keeps neither this call nor the quit.
  std::optional<files::LocationResult<files::ChosenLocation>> pinned =
      files::pin_location_within(files::location_look_limit, *folder, apart_from);
  if (!pinned) return fail(SettingsError{Code::unavailable, "that folder's drive did not answer"});
  const bridge::WritesUnderWay::Permit saving(app.state<bridge::WritesUnderWay>());
  return std::optional(TRY(save(app, setting, std::move(*pinned))));
}

// A look at a folder that went wrong in some unforeseen way is reported, and answered as a folder
// that could not be checked.
template <class Look>
auto checked(Look look) -> decltype(look()) {
  // An empty answer means that `look` did not finish. A `SettingsError` that it returned in the
  // ordinary way is a finished answer and passes through unchanged.
  auto answer = reported::catch_panic(std::nullopt, std::move(look));
  if (!answer) return fail(SettingsError{Code::unavailable, "the folder could not be checked"});
  return std::move(*answer);
}

LocationDto settings_new_shoots_location(App& app) {
  return reported::catch_panic(std::nullopt,
                               [&] { return location_status(app, new_shoots_location); })
      .value_or(LocationDto());
}

// On the day under which the copy files its photos where that is known, else on today: a fixed
// sample day would read as a day of the user's.
std::optional<std::string> folder_example(App& app, const Tokens& sources) {
  // The first source with a known day decides the date, while the kinds are gathered from all of
  // them. With one source that brings only JPEG and another only RAW, the example shows both.
  std::optional<std::int64_t> day;
  import::CopiedKinds kinds{.jpeg = false, .raw = false};
  const std::uint8_t boundary_hour = settings::read_day_boundary(app);
  for (const std::string& token : sources) {
    if (!day) day = app.state<SourceState>().filing_day(token, boundary_hour);
    const import::CopiedKinds brought = app.state<SourceState>().copied_kinds(token);
    kinds = {.jpeg = kinds.jpeg || brought.jpeg, .raw = kinds.raw || brought.raw};
  }
  const std::int64_t today = utc_to_local_wall_clock(app.clock().unix_millis() / 1000);
  // Both branches are wall-clock seconds. The filing day is a count of days and needs no zone
  // conversion: day 20,000 gives 1,728,000,000, the midnight that starts it.
  const std::int64_t seconds = day ? *day * seconds_per_day : today;
  const auto layout = import::Layout::compile(read_layout(app));
  return layout ? layout->folder_example(CivilTime::from_seconds(seconds), kinds).ok()
                : std::nullopt;
}

// The location is checked against the sources, so a saved folder that overlaps one comes back
// `refused` and `needed` is true.
SettingsResult<FirstCopyDto> first_copy_location(App& app, const Tokens& sources) {
  FirstCopyDto first;
  first.location = location_status(app, new_shoots_location, TRY(source_paths(app, sources)));
  first.needed = first.location.state != LocationState::ready;
  first.is_default = first.location.state == LocationState::not_set;
  first.folder_example = folder_example(app, sources);
  if (!first.is_default) return first;
  // Only the label and free space are filled in. `state` stays `not_set`, since nothing is created
  // or saved until `use_first_copy_location` runs.
  if (const auto proposed = files::propose_default_location(TRY(home()))) {
    first.location.label = proposed->labels;
    first.location.free_bytes = proposed->free_bytes;
  }
  return first;
}

SettingsResult<FirstCopyDto> settings_first_copy_location(App& app, const Tokens& sources) {
  return checked([&] { return first_copy_location(app, sources); });
}

SettingsResult<LocationDto> use_first_copy_location(App& app, const Tokens& sources) {
  const std::vector<Path> paths = TRY(source_paths(app, sources));
  LocationDto saved = location_status(app, new_shoots_location);
  // Any state but `not_set` means that something is saved, even if it is unreadable or its drive
  // is away, so the default must not replace it. A repeated call therefore answers the location
  // saved by the first.
  if (saved.state != LocationState::not_set) return saved;
  return save(app, new_shoots_location, files::create_default_location(TRY(home()), paths));
}

SettingsResult<LocationDto> settings_use_first_copy_location(App& app, const Tokens& sources) {
  return checked([&] { return use_first_copy_location(app, sources); });
}

SettingsResult<std::optional<LocationDto>> settings_choose_new_shoots_location(
    App& app, const Tokens& sources) {
  return checked([&]() -> SettingsResult<std::optional<LocationDto>> {
    // The tokens are resolved before `choose` runs, so a stale one is answered without opening a
    // dialog.
    return choose(app, new_shoots_location, TRY(source_paths(app, sources)));
  });
}

SettingsResult<std::optional<LocationDto>> settings_choose_backup_location(App& app,
                                                                           const Tokens& sources) {
  // The return type is spelled out because the returns inside have different types, and `checked`
  // takes its own return type from this lambda.
  return checked([&]() -> SettingsResult<std::optional<LocationDto>> {
    std::vector<Path> apart_from = TRY(source_paths(app, sources));
    // The backup is kept apart from the library, which it cannot be while that cannot be read.
    if (location_status(app, new_shoots_location).state == LocationState::unreadable) {
      return fail(SettingsError{Code::unreadable,
                                "the setting \"Copy photos to\" could not be read; set it again "
                                "first"});
    }
    // `value_or` makes a failed read look like a location that is not set, which is why the
    // unreadable state is turned away first. The saved path is used even when its drive is away,
    // so the backup is still compared with it.
    if (const auto library = read_location(app, new_shoots_location).value_or(std::nullopt)) {
      apart_from.emplace_back(library->path);
    }
    return choose(app, backup_location, apart_from);
  });
}

// The layout, which always compiles once it is saved

LayoutDto layout_dto(const import::LayoutSettings& layout) {
  return {layout, import::Layout::compile(layout)->example().ok()};
}

SettingsResult<LayoutDto> settings_import_layout(App& app) {
  TRY(settings::option_file(app, layout_file));
  return layout_dto(read_layout(app));
}

SettingsResult<LayoutDto> settings_set_import_layout(App& app,
                                                     const import::LayoutSettings& layout) {
  // Must come first: a refused layout returns here and never reaches `layout_dto`.
  TRY(write_layout(app, layout));
  return layout_dto(layout);
}

// Switches

CopyOptionsDto settings_import_copy_options(App& app) {
  return {copy_other_files.read(app), eject_when_verified.read(app), backup_enabled.read(app),
          location_status(app, backup_location)};
}

SettingsResult<bool> settings_set_copy_other(App& app, bool enabled) {
  return copy_other_files.write(app, enabled);
}

SettingsResult<bool> settings_set_eject_when_verified(App& app, bool enabled) {
  return eject_when_verified.write(app, enabled);
}

SettingsResult<bool> settings_set_backup_enabled(App& app, bool enabled) {
  // Only switching on needs a usable folder. Switching off skips the look, so it works at once
  // even when the backup drive is away or hung.
  if (enabled) {
    const LocationState backup = location_status(app, backup_location).state;
    if (backup == LocationState::not_answering) {
      return fail(SettingsError{Code::unavailable, "The backup folder's drive does not answer"});
    }
    if (backup != LocationState::ready) {
      return fail(SettingsError{Code::not_allowed, "Choose a usable backup folder first"});
    }
  }
  return backup_enabled.write(app, enabled);
}

bool settings_auto_open_cards(App& app) {
  return settings::read_auto_open_cards(app);
}

SettingsResult<bool> settings_set_auto_open_cards(App& app, bool enabled) {
  return settings::write_auto_open_cards(app, enabled);
}

}  // namespace

// The string after a command's name is the JSON key of its argument, and it need not match the C++
// parameter: `settings_set_import_layout` takes `layout` under the key "settings". The names given
// to `saves` must match registered commands, so a rename has to be made in both places.
void add_copy_settings_commands(bridge::CommandTable& table) {
  COMMAND(table, async, settings_new_shoots_location);
  table.document_type("LocationState", R"(
`not_set`: Nothing is saved.
`ready`: Opened, guarded and the same folder that was chosen.
`unavailable`: The folder cannot be opened now (a drive or share that is not connected).
`not_answering`: Its drive or share did not answer within a few seconds: asleep, or hung.
`changed`: A different folder or volume is at the saved path now.
`refused`: The saved folder is now the protected library, inside it, or a parent of it.
`unreadable`: The saved setting cannot be read. It is left as it is, and no copy uses it.)");
  table.document_type("LocationDto", R"(
What the renderer is told about the location. No path.
`state`: Whether the saved location can be used now.
`label`: At most the last two folder names, as an array the renderer joins for display.
`network`: True on a network share: copies take longer because each file is read back.
`free_bytes`: Free bytes as a decimal string, when the platform reports it.)");
  table.document("settings_new_shoots_location",
                 "The saved location, opened and verified now: its state and display labels.");
  COMMAND(table, async, settings_first_copy_location, "sources");
  table.document_type("FirstCopyDto", R"(
What the first Copy sheet shows.
`needed`: True when Copy must ask first: no usable location is saved.
`location`: The saved location when there is one, else the default that would be made.
`is_default`: True when `location` is the default proposal, not a saved folder.
`folder_example`: The folders a copy would make of a sample photo taken on the day under which it
files the photos of the sources, where their plan has found it, else today, one for each kind of
photo that it brings: `2026 / 2026-03-12 / RAW and 2026 / 2026-03-12 / JPG`.)");
  table.document("settings_first_copy_location",
                 "What the first Copy sheet shows: whether to ask, and the location or the default "
                 "it proposes.");
  COMMAND(table, async, settings_use_first_copy_location, "sources");
  table.document("settings_use_first_copy_location",
                 R"(
"Use this location" on the first Copy sheet: makes and chooses the default (Pictures/Vorlen) when
nothing is saved. When a location is saved, nothing is changed and its state is answered.)");
  COMMAND(table, async, settings_choose_new_shoots_location, "sources");
  table.document("settings_choose_new_shoots_location",
                 R"(
Opens the native folder dialog and saves the choice (guarded on the opened handle, identity
pinned). Answers the display form, or null when the dialog was cancelled.)");
  COMMAND(table, async, settings_choose_backup_location, "sources");
  table.document("settings_choose_backup_location",
                 "Asks for a backup folder, which may neither hold nor lie inside the sources or "
                 "the new shoots location, and saves it; null when the user cancels.");
  COMMAND(table, async, settings_import_layout);
  table.document("settings_import_layout",
                 "The saved folder layout and file name templates, with an example of each.");
  COMMAND(table, async, settings_set_import_layout, "settings");
  table.document("settings_set_import_layout",
                 "Checks and saves the templates; one that does not check is refused with the "
                 "reason, and the saved ones stay.");
  COMMAND(table, async, settings_import_copy_options);
  table.document("settings_import_copy_options",
                 "The switches of a copy, and the backup location as it is now.");
  COMMAND(table, sync, settings_set_copy_other, "enabled");
  COMMAND(table, sync, settings_set_eject_when_verified, "enabled");
  COMMAND(table, serial, settings_set_backup_enabled, "enabled");
  table.document("settings_set_backup_enabled",
                 "Turning it on first looks at the backup folder, which may be on a drive that is "
                 "slow to answer, for a few seconds at most; each call still lands in the order "
                 "sent.");
  // The choosers wait on the user, so only their saves are waited for (`choose`).
  table.saves({"settings_use_first_copy_location", "settings_set_import_layout",
               "settings_set_backup_enabled"});
  COMMAND(table, sync, settings_auto_open_cards);
  table.document("settings_auto_open_cards",
                 "Whether Vorlen opens Import when a card is connected (default on).");
  COMMAND(table, sync, settings_set_auto_open_cards, "enabled");
  table.document("settings_set_auto_open_cards",
                 "Saves the card setting and answers what was saved.");
}

}  // namespace vorlen::import_ipc
