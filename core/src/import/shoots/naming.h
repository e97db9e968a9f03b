#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen::import {

// The earliest and the latest capture time of some photos.
struct CaptureRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
};

// `name` without control characters, and without white space at its ends.
std::string clean(std::string_view name);

// A folder's name as a shoot's, such as "Trip (2024-05-01 to 2024-05-03)" when `dates` are given.
// Nothing when the name is blank. A long name is cut, never its dates.
std::optional<std::string> propose_shoot_name(std::string_view name,
                                              std::optional<CaptureRange> dates = std::nullopt);

// "Wedding, Thu 12 Mar 2026", or the day alone when `prefix` is blank.
std::string day_shoot_name(std::string_view prefix, std::int64_t day);

}  // namespace vorlen::import
