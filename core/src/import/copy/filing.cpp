/*
 * Works out where below the destination a row's file is meant to go. Creation loads the shoots'
 * names and busiest days once; after that, the kind of file picks the way its path is made. Photos
 * go through the layout, while other files get a fixed pattern. A sidecar's path is built from the
 * final path in its photo's ledger row, so the photo has to be settled before its sidecar is asked
 * about.
 */
#include "import/copy/filing.h"

#include <fmt/core.h>

#include "import/relative_path.h"

namespace vorlen::import::copy {
namespace {

constexpr std::size_t max_path_bytes = 1000;

// Keeps years within the four digits that the date folders are written with.
bool is_real_date(const CivilTime& time) {
  return time.year >= 1 && time.year <= 9999;
}

// Gives nothing for an existing shoot whose uid is not found, or for a choice that is neither
// kind.
SqlResult<std::optional<std::string>> name_of_shoot(Connection& db, const ShootChoice& choice) {
  if (const auto* shoot = std::get_if<ExistingShoot>(&choice)) {
    return db.optional<std::string>("SELECT name FROM shoots WHERE uid = ?1", shoot->shoot_uid);
  }
  const auto* shoot = std::get_if<NewShoot>(&choice);
  return shoot != nullptr ? std::optional(shoot->name) : std::nullopt;
}

}  // namespace

Step<Filing> Filing::create(const Shared& shared, Layout layout) {
  Filing filing(shared, std::move(layout));
  for (const auto& [key, choice] : shared.prepared.plan.shoots) {
    // An unnamed shoot becomes an empty text, which the layout treats as a token without a value:
    // "{YYYY-MM-DD} {shoot}" then gives "2026-03-12".
    filing.shoot_names_[key] = TRY(shared.call(name_of_shoot, choice)).value_or("");
  }
  // Once a shoot, since a card's photos may span hundreds of hours that each photo would count
  // again.
  for (const auto& [key, times] : TRY(shared.call(ledger::shoot_times, shared.job))) {
    filing.shoot_days_[key] = times.busiest_day(filing.boundary_hour());
  }
  return filing;
}

FileStep<std::string> Filing::intended_rel(const FileRow& row) const {
  if (row.src.kind == FileKind::photo) return photo_rel(row.src);
  return row.src.kind == FileKind::sidecar ? sidecar_rel(row.src) : other_rel(row.src);
}

// The folders are dated by the shoot and the file name by the photo itself, so the two are passed
// on separately. A photo whose shoot has no known day falls back to its own filing day.
FileStep<std::string> Filing::photo_rel(const ledger::NewFile& photo) const {
  const auto taken = shoot_days_.find(photo.shoot_key);
  const std::optional<std::int64_t> shoot_day =
      taken != shoot_days_.end() ? taken->second : std::nullopt;
  const auto shoot = shoot_names_.find(photo.shoot_key);
  NameFacts facts{.source_name = file_name_of(photo.rel),
                  .shoot = shoot != shoot_names_.end() ? shoot->second : "",
                  .camera = photo.camera.value_or(""),
                  .day = shoot_day ? CivilTime::from_seconds(*shoot_day * seconds_per_day)
                                   : filing_day(photo.capture_ts.value_or(0)),
                  .sequence = std::max(photo.photo_seq, 1U),
                  .is_jpeg = photo_format_of(photo.rel) == ImageFormat::jpeg};
  // An implausible capture time is left out rather than refused: the file name is then dated by
  // the filing day, and a time token has no value.
  if (photo.capture_ts && is_real_date(CivilTime::from_seconds(*photo.capture_ts))) {
    facts.captured = CivilTime::from_seconds(*photo.capture_ts);
  }
  if (!is_real_date(facts.day)) return fail(FileError::name_invalid);
  return if_it_fits(TRY(layout_.relative_path(facts).or_error(FileError::name_invalid)).joined());
}

// Where its photo was not copied, the name may be another photo's, which must not get the sidecar.
FileStep<std::string> Filing::sidecar_rel(const ledger::NewFile& sidecar) const {
  const std::optional<FileRow> photo =
      TRY(shared_.call(ledger::load_seq, shared_.job, sidecar.parent_seq.value_or(0)));
  // Has to come before the next test, which would report the photo as missing instead of passing
  // on the real reason.
  if (photo && photo->error_code == FileError::same_name) return fail(FileError::same_name);
  if (!photo || !photo->final_rel || photo->state == FileState::failed ||
      photo->state == FileState::blocked) {
    return fail(FileError::sidecar_parent_missing);
  }
  // Built from the final name, which may differ from the source's: a photo filed as "2026/A_1.RAF"
  // turns the sidecar "A.xmp" into "2026/A_1.xmp".
  return fmt::format("{}.{}", stem_of(*photo->final_rel), extension_of(sidecar.rel));
}

// Keeps the whole source path, so equal names from different folders stay apart: "DCIM/notes.txt"
// of 12 March 2026 goes to "2026/2026-03-12/Other/DCIM/notes.txt".
FileStep<std::string> Filing::other_rel(const ledger::NewFile& file) const {
  const CivilTime day = filing_day(file.capture_ts.value_or(0));
  return if_it_fits(
      fmt::format("{0:04}/{0:04}-{1:02}-{2:02}/Other/{3}", day.year, day.month, day.day, file.rel));
}

FileStep<std::string> Filing::if_it_fits(std::string rel) const {
  // Counts bytes, with one for the separator. A destination of 400 bytes leaves 599 for the
  // relative path.
  if (shared_.plan.destination.pinned.path.size() + 1 + rel.size() > max_path_bytes) {
    return fail(FileError::name_invalid);
  }
  return rel;
}

// A rule that groups by days brings its own hour, which wins over the setting. Busiest days and
// single filing days both use this hour; with two different ones, files of one shoot could land
// under different days.
std::uint8_t Filing::boundary_hour() const {
  const auto* days = std::get_if<DayGrouping>(&shared_.prepared.plan.rule);
  return days != nullptr ? days->boundary_hour() : shared_.plan.settings.boundary_hour;
}

CivilTime Filing::filing_day(std::int64_t time) const {
  return CivilTime::from_seconds(day_number(time, boundary_hour()) * seconds_per_day);
}

}  // namespace vorlen::import::copy
