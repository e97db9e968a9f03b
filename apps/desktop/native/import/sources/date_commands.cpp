/*
 * Reads the capture times of a source's photos once, then sorts them into days for whichever
 * boundary hour is asked for, without going back to the disk. The source's token ties the steps
 * together: a read begins a scan under it in `DateScans` and leaves its result there, and both the
 * cancel and the grouping find the scan by that token. So the dates have to be read before days
 * are asked for. The saved boundary hour is a setting apart from this, as each grouping takes its
 * hour from its own request.
 */
#include "native/import/sources/date_commands.h"

#include <ranges>

#include "import/shoots/days.h"
#include "native/import/sources/date_scans.h"
#include "native/import/sources/source_state.h"
#include "native/settings/option_files.h"

namespace vorlen::import_ipc {
namespace {

// Limits only the days that are sent: a source of 55 days answers a `day_count` of 55 with 40
// entries.
constexpr std::size_t shown_days = 40;

struct ImportDatesProgress {
  std::string token;
  json::Decimal read;
};
JSON_RECORD(ImportDatesProgress, token, read);

struct DatesDto {
  json::Decimal dated;      // Photos with a real capture time.
  json::Decimal file_time;  // Those that use the file's modified time instead.
  json::Decimal undated;    // Those that could not be read at all; they join no day.
  bool cancelled = false;   // Nothing was kept.
};
JSON_RECORD(DatesDto, dated, file_time, undated, cancelled);

struct DayGroupsRequest {
  std::string token;
  std::uint8_t boundary_hour = 0;
};
JSON_RECORD(DayGroupsRequest, token, boundary_hour);

struct DayDto {
  std::string key;
  std::string label;
  json::Decimal count;
};
JSON_RECORD(DayDto, key, label, count);

struct DayGroupsDto {
  std::uint8_t boundary_hour = 0;
  json::Decimal day_count;
  std::vector<DayDto> days;  // The earliest `shown_days`.
};
JSON_RECORD(DayGroupsDto, boundary_hour, day_count, days);

BoundaryResult<DatesDto> import_read_dates(App& app, SourceState& sources, DateScans& scans,
                                           const SourceTokenRequest& request) {
  // Checked before the scan is begun, so a token that is refused leaves `scans` as it was.
  const auto entry = TRY(sources.verified(request.token));
  const CancellationToken read = scans.begin(request.token);
  import::CaptureScan scan = import::read_capture_times(
      entry->dir, entry->walk_mode(), read,
      [&](std::uint64_t count) { app.emit(ImportDatesProgress{request.token, count}); });
  // The counts are taken before `scan` is moved into `scans`, since they can't be relied on
  // afterwards. A cancelled read gets here too, and is answered as a result with `cancelled` set,
  // not as an error.
  const DatesDto dates{scan.with_capture_time(), scan.file_time, scan.undated, scan.cancelled};
  scans.finish(request.token, read, std::move(scan));
  return dates;
}

void import_cancel_dates(DateScans& scans, const SourceTokenRequest& request) {
  scans.cancel(request.token);
}

// A card's days leave out the photos that the library has already, which the copy skips and
// which join no shoot; a card that brings nothing new shows all of its days.
BoundaryResult<DayGroupsDto> import_day_groups(DateScans& scans, SourceState& sources,
                                               const DayGroupsRequest& request) {
  const import::DayGrouping grouping = TRY(scans.grouping(request.token, request.boundary_hour));
  std::vector<import::DayBucket> days;
  if (const auto in_library = sources.in_library(request.token)) days = grouping.days(*in_library);
  // Empty here means that nothing is known of the library's photos or that they account for every
  // day. Of 30 photos over two days, 29 of them in the library, one day with a count of 1 is left;
  // with all 30 there, both days come back with their full counts. A source without dated photos
  // stays empty.
  if (days.empty()) days = grouping.days();
  DayGroupsDto groups{request.boundary_hour, days.size(), {}};
  // Takes from the front, so these are the earliest days only as long as the grouping gives them
  // in ascending order.
  for (const auto& [day, count] : days | std::views::take(shown_days)) {
    groups.days.push_back({import::day_key(day), import::day_label(day), count});
  }
  return groups;
}

std::uint8_t settings_day_boundary_hour(App& app) {
  return settings::read_day_boundary(app);
}

// Days already answered stay as they are: to see them by the new hour, `import_day_groups` has to
// be called again with it.
settings::SettingsResult<std::uint8_t> settings_set_day_boundary_hour(App& app, std::uint8_t hour) {
  return settings::write_day_boundary(app, hour);
}

}  // namespace

void add_date_commands(bridge::CommandTable& table) {
  table.add_event<ImportDatesProgress>();
  COMMAND(table, async, import_read_dates, "request");
  table.document(
      "import_read_dates",
      "Reads the capture time of every photo of the source, away from the interface, with "
      "`import-dates-progress` events; `import_cancel_dates` stops it. Writes nothing.");
  COMMAND(table, sync, import_cancel_dates, "request");
  table.document("import_cancel_dates",
                 "Stops a read of the dates that is under way; that read answers `cancelled`.");
  COMMAND(table, sync, import_day_groups, "request");
  table.document("import_day_groups",
                 "The days that a boundary hour makes of the dates already read. Reads nothing "
                 "from the disk.");
  COMMAND(table, sync, settings_day_boundary_hour);
  table.document("settings_day_boundary_hour",
                 "The hour a day starts for By day, 0 to 8 (default 4: a 3:50 am photo belongs to "
                 "the day before).");
  COMMAND(table, sync, settings_set_day_boundary_hour, "hour");
  table.document("settings_set_day_boundary_hour",
                 "Saves the day boundary hour and answers what was saved.");
}

}  // namespace vorlen::import_ipc
