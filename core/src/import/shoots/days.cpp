#include "import/shoots/days.h"

#include <fmt/core.h>

#include <map>

#include "base/civil_time.h"

namespace vorlen::import {

std::int64_t day_number(std::int64_t capture_time, std::uint8_t boundary_hour) {
  return floor_div(capture_time - std::int64_t{boundary_hour} * 3600, seconds_per_day);
}

std::string day_key(std::int64_t day) {
  const CivilTime date = CivilTime::from_seconds(day * seconds_per_day);
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::string day_label(std::int64_t day) {
  const std::int64_t midnight = day * seconds_per_day;
  return fmt::format("{} {} {}", format_time("%a", midnight), CivilTime::from_seconds(midnight).day,
                     format_time("%b", midnight));
}

std::optional<DayGrouping> DayGrouping::create(std::shared_ptr<const CaptureScan> scan,
                                               std::uint8_t boundary_hour) {
  if (boundary_hour > max_boundary_hour) return std::nullopt;
  return DayGrouping(std::move(scan), boundary_hour);
}

std::vector<DayBucket> DayGrouping::days() const {
  std::map<std::int64_t, std::uint64_t> counts;
  for (const DatedFile& file : scan_->times) ++counts[day_number(file.time, boundary_hour_)];

  std::vector<DayBucket> buckets;
  buckets.reserve(counts.size());
  for (const auto& [day, count] : counts) buckets.push_back({day, count});
  return buckets;
}

std::optional<std::string> DayGrouping::key_of(std::string_view path) const {
  const std::optional<std::int64_t> time = scan_->time_of(path);
  if (!time) return std::nullopt;
  return day_key(day_number(*time, boundary_hour_));
}

}  // namespace vorlen::import
