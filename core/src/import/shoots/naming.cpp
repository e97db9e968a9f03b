#include "import/shoots/naming.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/civil_time.h"
#include "base/unicode.h"
#include "import/shoots/days.h"

namespace vorlen::import {
namespace {

constexpr std::size_t max_name_bytes = 512;

// `name` has no white space at its ends, and keeps none where it is cut.
std::string with_suffix(std::string_view name, std::string_view suffix) {
  const std::string_view kept = unicode::truncate(name, max_name_bytes - suffix.size());
  return std::string(unicode::trim(kept)).append(suffix);
}

std::string date_suffix(CaptureRange dates) {
  const std::string first = day_key(floor_div(std::min(dates.first, dates.last), seconds_per_day));
  const std::string last = day_key(floor_div(std::max(dates.first, dates.last), seconds_per_day));
  return first == last ? fmt::format(" ({})", first) : fmt::format(" ({} to {})", first, last);
}

}  // namespace

std::string clean(std::string_view name) {
  std::u32string points = unicode::code_points(name);
  std::erase_if(points, unicode::is_control);
  return std::string(unicode::trim(unicode::from_code_points(points)));
}

std::optional<std::string> propose_shoot_name(std::string_view name,
                                              std::optional<CaptureRange> dates) {
  const std::string cleaned = clean(name);
  if (cleaned.empty()) return std::nullopt;
  return with_suffix(cleaned, dates ? date_suffix(*dates) : "");
}

std::string day_shoot_name(std::string_view prefix, std::int64_t day) {
  // The year too: a card can hold days of several years, and a library holds many.
  const std::string dated =
      fmt::format("{} {}", day_label(day), CivilTime::from_seconds(day * seconds_per_day).year);
  const std::string_view trimmed = unicode::trim(prefix);
  return trimmed.empty() ? dated : with_suffix(trimmed, ", " + dated);
}

}  // namespace vorlen::import
