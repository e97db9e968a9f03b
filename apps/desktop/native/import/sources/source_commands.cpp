#include "native/import/sources/source_commands.h"

#include <algorithm>

#include "base/text.h"
#include "import/copy/duplicates.h"
#include "import/shoots/days.h"
#include "import/shoots/proposals.h"
#include "native/bridge/held_events.h"
#include "native/bridge/rc_smoke.h"
#include "native/bridge/reporting.h"
#include "native/import/cards/eject.h"
#include "native/import/jobs/shell_env.h"
#include "native/import/sources/date_scans.h"
#include "native/import/sources/source_state.h"
#include "native/settings/option_files.h"

namespace vorlen::import_ipc {
namespace {

struct SourceDropped {
  ImportSourceDto source;
};
JSON_RECORD(SourceDropped, source);

struct SourceDropRefused {
  BoundaryErrorDto error;
};
JSON_RECORD(SourceDropRefused, error);

struct UnsupportedTypeDto {
  std::string extension;
  json::Decimal count;
};
JSON_RECORD(UnsupportedTypeDto, extension, count);

// The days of a card's photos when days begin at `boundary_hour`: the one under which a copy names
// and files its shoot, and the first and last on which they were taken.
struct CardDaysDto {
  std::uint8_t boundary_hour = 0;
  std::string day;
  std::string first;
  std::string last;
};
JSON_RECORD(CardDaysDto, boundary_hour, day, first, last);

// The shoot that the last copy of a card brought its photos into, with the day that most of them
// were taken on for each hour that may begin a day.
struct LastShootDto {
  std::string shoot_uid;
  std::vector<std::string> days;
};
JSON_RECORD(LastShootDto, shoot_uid, days);

struct SourcePlanDto {
  json::Decimal directories;
  json::Decimal supported_files;
  json::Decimal sidecars;
  json::Decimal hidden;
  json::Decimal symlinks;
  json::Decimal unsupported;
  json::Decimal unreadable_directories;
  json::Decimal subfolders;
  bool has_direct_files = false;
  json::Decimal already_imported;
  std::vector<UnsupportedTypeDto> unsupported_types;
  bool cancelled = false;
  // The rest concerns cards only.
  json::Decimal videos;
  json::Decimal unsupported_stills;
  json::Decimal other_files;
  json::Decimal excluded;
  json::Decimal likely_duplicates;
  std::optional<std::string> proposed_name;
  json::Decimal photo_folders;
  std::vector<CardDaysDto> card_days;  // For each hour that may begin a day; none for no dates.
  std::optional<LastShootDto> last_shoot = {};  // Of a card copied before.
  // Of a folder of the library: the shoot that holds most of its photos, if one does.
  std::optional<std::string> folder_shoot = {};
};
JSON_RECORD(SourcePlanDto, directories, supported_files, sidecars, hidden, symlinks, unsupported,
            unreadable_directories, subfolders, has_direct_files, already_imported,
            unsupported_types, cancelled, videos, unsupported_stills, other_files, excluded,
            likely_duplicates, proposed_name, photo_folders, card_days, (last_shoot, omit_none),
            (folder_shoot, omit_none));

// What follows the last dot of a name can be any part of that name.
std::string safe_extension(const std::string& extension) {
  const bool is_plain = !extension.empty() && extension.size() <= 10 &&
                        std::ranges::all_of(extension, text::is_alnum);
  return is_plain ? extension : "other";
}

SourcePlanDto plan_dto(const import::SourcePlan& plan) {
  const import::ScanCounts& counts = plan.counts;
  SourcePlanDto dto{.directories = counts.directories,
                    .supported_files = plan.supported_files,
                    .sidecars = counts.sidecars,
                    .hidden = counts.hidden,
                    .symlinks = counts.symlinks,
                    .unsupported = counts.unsupported.count + counts.unhandled.count,
                    .unreadable_directories = counts.unreadable_folders.count,
                    .subfolders = plan.subfolders.size(),
                    .has_direct_files = plan.has_direct_files,
                    .cancelled = plan.cancelled,
                    .videos = counts.videos,
                    .unsupported_stills = counts.unsupported_stills,
                    .other_files = counts.other_files,
                    .excluded = counts.excluded,
                    .photo_folders = plan.photo_folders};
  for (const auto& [extension, count] : plan.unsupported_types) {
    dto.unsupported_types.push_back({safe_extension(extension), count});
  }
  return dto;
}

BoundaryError picker_failure(platform::PickError error) {
  if (error == platform::PickError::not_local) return ImportErrorCode::source_not_a_folder;
  return {ImportErrorCode::host_action_failed, classify(error)};
}

BoundaryResult<std::optional<ImportSourceDto>> import_pick_source(App& app) {
  const std::optional<Path> folder =
      TRY(rc_smoke::pick_folder(app, rc_smoke::Purpose::source).map_error(picker_failure));
  if (!folder) return std::optional<ImportSourceDto>();
  return std::optional(TRY(register_path(app, *folder)));
}

// Those of the photos that the library lacks, which are all that a copy brings; of all of them when
// it has every one, as the day that names the copy is.
import::CopiedKinds kinds_brought(std::span<const import::copy::CardPhoto> photos,
                                  const SourceState::Paths& in_library) {
  const bool all_known = std::ranges::all_of(
      photos, [&](const import::copy::CardPhoto& photo) { return in_library.contains(photo.rel); });
  import::CopiedKinds kinds{.jpeg = false, .raw = false};
  for (const import::copy::CardPhoto& photo : photos) {
    if (!all_known && in_library.contains(photo.rel)) continue;
    (import::photo_format_of(photo.rel) == import::ImageFormat::jpeg ? kinds.jpeg : kinds.raw) =
        true;
  }
  return kinds;
}

std::vector<CardDaysDto> card_days(const import::CaptureHours& taken) {
  std::vector<CardDaysDto> days;
  if (taken.empty()) return days;
  for (std::uint8_t hour = 0; hour <= import::max_boundary_hour; ++hour) {
    days.push_back({hour, import::day_key(*taken.busiest_day(hour)),
                    import::day_key(*taken.first_day(hour)),
                    import::day_key(*taken.last_day(hour))});
  }
  return days;
}

import::ImportResult<std::optional<LastShootDto>> last_shoot(sqlite::Connection& db,
                                                             const std::string& volume_uuid) {
  const std::optional<std::string> uid = TRY(import::record::last_card_shoot(db, volume_uuid));
  if (!uid) return std::optional<LastShootDto>();
  import::CaptureHours taken;
  for (const std::int64_t time : TRY(db.all<std::int64_t>(R"(
      SELECT i.capture_ts FROM shoots s
      JOIN shoot_images si ON si.shoot_id = s.id JOIN images i ON i.id = si.image_id
      WHERE s.uid = ?1 AND i.capture_ts IS NOT NULL)",
                                                          *uid))) {
    taken.add(time);
  }
  if (taken.empty()) return std::optional<LastShootDto>();
  LastShootDto shoot{*uid, {}};
  for (std::uint8_t hour = 0; hour <= import::max_boundary_hour; ++hour) {
    shoot.days.push_back(import::day_key(*taken.busiest_day(hour)));
  }
  return std::optional(std::move(shoot));
}

BoundaryResult<SourcePlanDto> import_plan_source(App& app, SourceState& sources,
                                                 const SourceTokenRequest& request) {
  const import::SharedSource entry = TRY(sources.verified(request.token));
  SourcePlanDto plan = plan_dto(*sources.plan(request.token, entry));
  if (const std::optional<import::Place>& place = entry->place) {
    ShellEnv env(app);
    TRY(in_catalog(env, [&](sqlite::Connection& db) -> import::ImportResult<void> {
      plan.already_imported = TRY(import::catalogued_under(db, place->root_id, place->folder));
      plan.folder_shoot = TRY(import::shoot_holding(db, place->root_id, place->folder));
      return {};
    }));
  }
  if (entry->card) {
    // A card without photos needs no library to say so.
    const auto photos = import::copy::card_fingerprints(entry->dir, entry->cancellation);
    if (!photos.empty()) {
      ShellEnv env(app);
      import::copy::CardInLibrary known = TRY(in_catalog(env, [&](sqlite::Connection& db) {
        return import::copy::look_up_in_library(db, photos);
      }));
      plan.likely_duplicates = known.likely;
      // The day under which the copy files its shoot, so that the name and the folder agree,
      // for whichever hour the sheet lets a day begin at.
      const std::optional<std::int64_t> day = known.proposed_day(settings::read_day_boundary(app));
      if (day) plan.proposed_name = import::day_key(*day);
      plan.card_days = card_days(known.brought());
      plan.last_shoot = TRY(in_catalog(
          env, [&](sqlite::Connection& db) { return last_shoot(db, entry->card->volume_uuid); }));
      const import::CopiedKinds brought = kinds_brought(photos, known.likely_paths);
      sources.keep_library_look(request.token, known.brought(), std::move(known.likely_paths),
                                brought);
    }
    // Whatever the sheet estimates, the row of an earlier copy of this card can say as well.
    const auto on_card = static_cast<std::uint64_t>(plan.supported_files.value);
    const auto likely = static_cast<std::uint64_t>(plan.likely_duplicates.value);
    if (!plan.cancelled && !entry->cancellation.is_cancelled()) {
      eject_ipc::note_card_read(app, entry->card->volume_uuid, on_card - std::min(on_card, likely));
    }
  }
  return plan;
}

void import_discard_source(SourceState& sources, DateScans& scans,
                           const SourceTokenRequest& request) {
  scans.discard(request.token);
  sources.tokens.discard(request.token);
}

BoundaryResult<ImportSourceDto> register_drop(App& app, const std::vector<Path>& paths) {
  if (paths.size() != 1) return fail(ImportErrorCode::source_not_a_folder);
  return register_path(app, paths.front());
}

}  // namespace

void handle_drop(App& app, std::vector<Path> paths) {
  // A folder dropped while no page takes drops, as while the window starts, a library opens or
  // the page reloads, is taken up once one does: until then there may be no library to take it.
  auto& held = app.state<bridge::HeldEvents>();
  held.run_or_hold(bridge::Listener::drops, {}, [&app, &held, paths = std::move(paths)] {
    (void)reported::spawn_detached("source-drop", std::nullopt, [&app, &held, paths] {
      if (const BoundaryResult<ImportSourceDto> source = register_drop(app, paths)) {
        held.send(bridge::Listener::drops, SourceDropped{*source});
      } else {
        held.send(bridge::Listener::drops, SourceDropRefused{BoundaryErrorDto::of(source.error())});
      }
    });
  });
}

void add_source_commands(bridge::CommandTable& table) {
  table.add_event<SourceDropped>();
  table.add_event<SourceDropRefused>();
  COMMAND(table, async, import_pick_source);
  table.document("import_pick_source", "Asks for a folder to import; null when the user cancels.");
  COMMAND(table, async, import_plan_source, "request");
  // A card's proposed name follows the day's boundary hour.
  table.reads({"import_plan_source"}, {bridge::sync_queue});
  table.document("import_plan_source",
                 "Walks the source and counts what it holds, away from the interface. Writes "
                 "nothing: no root, no job, no file.");
  COMMAND(table, sync, import_discard_source, "request");
  table.document("import_discard_source",
                 "Stops a walk of the source that is under way and forgets the token and any dates "
                 "read for it.");
}

}  // namespace vorlen::import_ipc
