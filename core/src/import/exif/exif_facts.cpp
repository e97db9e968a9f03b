/*
 * Turns tag values into the fields of a FileMeta. Nearly every write goes through a helper that
 * leaves a fact alone once it is set, so the order of the calls is the order of preference, and
 * moving a line changes which source wins. Within a directory a plain value goes before its
 * logarithmic form, and in fill_from_exif the EXIF directory goes before the main one. The numeric
 * helpers also reject values out of range, which leaves the fact open for the next source.
 */
#include "import/exif/exif_facts.h"

#include <fmt/core.h>

#include <cmath>

#include "base/civil_time.h"
#include "base/text.h"

namespace vorlen::import {
namespace {

namespace tag {
constexpr std::uint16_t make = 271;
constexpr std::uint16_t model = 272;
constexpr std::uint16_t date_time = 306;
constexpr std::uint16_t exposure_time = 33434;
constexpr std::uint16_t f_number = 33437;
constexpr std::uint16_t iso = 34855;
constexpr std::uint16_t exposure_index = 34866;
constexpr std::uint16_t date_time_original = 36867;
constexpr std::uint16_t date_time_digitized = 36868;
constexpr std::uint16_t shutter_speed_value = 37377;
constexpr std::uint16_t aperture_value = 37378;
constexpr std::uint16_t focal_length = 37386;
constexpr std::uint16_t lens_specification = 42034;
constexpr std::uint16_t lens_make = 42035;
constexpr std::uint16_t lens_model = 42036;
constexpr std::uint16_t dng_lens_info = 50736;
}  // namespace tag

// What the ISO tag holds for a speed that does not fit it.
constexpr double iso_overflow = 65'535;
constexpr double max_iso = 10'000'000;
constexpr double max_edge = 1'000'000;
constexpr double max_stops = 32;

// "2024:06:01 10:00:00", with any separators.
std::optional<std::int64_t> read_time(const Tags& tags, std::uint16_t time_tag) {
  // The pattern is 19 characters long and is read by position, so the separators are never
  // checked. A field that does not parse becomes -1, and the zeros of an unset clock fail the test
  // on the year.
  const std::string stamp = tags.text(time_tag).value_or("");
  if (stamp.size() < 19) return std::nullopt;
  const auto field = [&](std::size_t start, std::size_t length) {
    return text::parse_integer<int>(text::trim(std::string_view(stamp).substr(start, length)))
        .value_or(-1);
  };
  const CivilTime time{field(0, 4),  field(5, 2),  field(8, 2),
                       field(11, 2), field(14, 2), field(17, 2)};
  return time.year > 0 ? time.to_seconds() : std::nullopt;
}

// Older cameras give only the logarithm of a setting.
std::optional<double> from_stops(std::optional<double> stops, double factor) {
  // Zero counts as not set. With the factors used below, an aperture value of 4 gives 2^(4 * 0.5)
  // = f/4, and a shutter value of 8 gives 2^-8 = 1/256 s.
  if (!stops || *stops == 0 || std::abs(*stops) > max_stops) return std::nullopt;
  return std::exp2(*stops * factor);
}

void fill_exposure(FileMeta& meta, const Tags& tags) {
  const std::optional<double> iso = tags.positive(tag::iso);
  // The exposure index goes first only when the ISO tag is missing or full. Where there is no
  // index either, the next line still stores 65535.
  if (!iso || iso == iso_overflow) fill_iso(meta, tags.positive(tag::exposure_index));
  fill_iso(meta, iso);
  fill(meta.focal_length, tags.positive(tag::focal_length));
  fill(meta.aperture, tags.positive(tag::f_number));
  fill(meta.aperture, from_stops(tags.number(tag::aperture_value), 0.5));
  fill(meta.exposure_seconds, tags.positive(tag::exposure_time));
  fill(meta.exposure_seconds, from_stops(tags.number(tag::shutter_speed_value), -1));
}

std::string range_text(double first, std::optional<double> last) {
  // Both ends are compared after rounding, so 50 and 50.04 give "50" and not "50-50".
  const auto tenths = [](double value) { return std::round(value * 10) / 10; };
  if (!last || tenths(*last) == tenths(first)) return fmt::format("{:g}", tenths(first));
  return fmt::format("{:g}-{:g}", tenths(first), tenths(*last));
}

}  // namespace

void fill_from_exif(FileMeta& meta, const Tags& main, const Tags& exif) {
  fill(meta.make, main.text(tag::make));
  fill(meta.model, main.text(tag::model));
  fill(meta.lens_make, exif.text(tag::lens_make));
  fill(meta.lens_model, exif.text(tag::lens_model));

  // Some RAW formats keep the EXIF tags in their first directory.
  for (const std::uint16_t time :
       {tag::date_time_original, tag::date_time_digitized, tag::date_time}) {
    // Both directories are asked for one tag before the next tag is tried, so an original time in
    // the main directory beats a digitized time in the EXIF one.
    fill(meta.capture_time, read_time(exif, time));
    fill(meta.capture_time, read_time(main, time));
  }
  fill_exposure(meta, exif);
  fill_exposure(meta, main);
}

// Belongs after the steps that read a written lens name, because a range stored here would keep
// that name out.
void fill_lens_from_range(FileMeta& meta, const Tags& main, const Tags& exif) {
  fill(meta.lens_model, describe_lens(exif, tag::lens_specification));
  fill(meta.lens_model, describe_lens(main, tag::dng_lens_info));
}

void fill_iso(FileMeta& meta, std::optional<double> iso) {
  // An empty optional compares below 1, so it is dropped here and never dereferenced. Fractions
  // are rounded: 141.42 becomes 141.
  if (!meta.iso && iso >= 1 && iso <= max_iso) meta.iso = std::lround(*iso);
}

void fill_size(FileMeta& meta, std::optional<double> width, std::optional<double> height) {
  const auto is_edge = [](std::optional<double> edge) { return edge >= 1 && edge <= max_edge; };
  // Width and height are taken together or not at all, so the two never come from different
  // sources.
  if (meta.has_size() || !is_edge(width) || !is_edge(height)) return;
  meta.width = static_cast<std::uint32_t>(*width);
  meta.height = static_cast<std::uint32_t>(*height);
}

std::optional<std::string> describe_lens(std::optional<double> shortest,
                                         std::optional<double> longest,
                                         std::optional<double> aperture_at_shortest,
                                         std::optional<double> aperture_at_longest) {
  // Only the shortest length is required. Lengths 50 and 50 with apertures 1.8 and 1.8 give "50mm
  // f/1.8".
  if (!shortest) return std::nullopt;
  std::string name = range_text(*shortest, longest) + "mm";
  if (aperture_at_shortest) name += " f/" + range_text(*aperture_at_shortest, aperture_at_longest);
  return name;
}

std::optional<std::string> describe_lens(const Tags& tags, std::uint16_t tag) {
  // A zero or a fraction with a zero denominator counts as missing, so 50, 50, 0, 0 gives "50mm"
  // with no aperture.
  return describe_lens(tags.positive(tag, 0), tags.positive(tag, 1), tags.positive(tag, 2),
                       tags.positive(tag, 3));
}

}  // namespace vorlen::import
