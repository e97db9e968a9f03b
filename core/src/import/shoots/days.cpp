/*
 * Turns capture times into numbered days and days into text, with a day starting at a chosen hour
 * rather than at midnight. day_number does the arithmetic for the rest: CaptureHours applies it to
 * hourly counts, DayGrouping to the dated files of a shared scan. Times are seconds since 1970 and
 * may be negative, so divisions round down with floor_div.
 */
#include "import/shoots/days.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>

#include "base/civil_time.h"

namespace vorlen::import {
namespace {

// Spelled out here: the C library would spell them in the language of the desktop's locale.
constexpr std::array<std::string_view, 7> weekdays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// 1 January 1970 was a Thursday.
constexpr std::int64_t first_weekday = 3;
constexpr std::int64_t seconds_per_hour = 3600;

}  // namespace

std::int64_t day_number(std::int64_t capture_time, std::uint8_t boundary_hour) {
  // With a boundary of 4, a time of 14399 (03:59:59 on day 0) becomes -1 and floors to day -1,
  // while 14400 becomes 0 and stays on day 0.
  return floor_div(capture_time - std::int64_t{boundary_hour} * 3600, seconds_per_day);
}

void CaptureHours::add(std::int64_t capture_time, std::uint64_t photos) {
  // Boundaries fall on whole hours, so all photos of one hour share a day whichever boundary is
  // asked for later, and the minutes can be dropped.
  photos_by_hour_[floor_div(capture_time, seconds_per_hour)] += photos;
}

std::optional<std::int64_t> CaptureHours::busiest_day(std::uint8_t boundary_hour) const {
  std::map<std::int64_t, std::uint64_t> photos_by_day;
  for (const auto& [hour, photos] : photos_by_hour_) {
    photos_by_day[day_number(hour * seconds_per_hour, boundary_hour)] += photos;
  }
  // Days are visited in ascending order and max_element keeps the first of equals, which settles
  // ties for the earliest day.
  const auto busiest = std::ranges::max_element(photos_by_day, std::less(),
                                                [](const auto& day) { return day.second; });
  return busiest != photos_by_day.end() ? std::optional(busiest->first) : std::nullopt;
}

std::optional<std::int64_t> CaptureHours::first_day(std::uint8_t boundary_hour) const {
  if (empty()) return std::nullopt;
  return day_number(photos_by_hour_.begin()->first * seconds_per_hour, boundary_hour);
}

std::optional<std::int64_t> CaptureHours::last_day(std::uint8_t boundary_hour) const {
  if (empty()) return std::nullopt;
  return day_number(photos_by_hour_.rbegin()->first * seconds_per_hour, boundary_hour);
}

std::string day_key(std::int64_t day) {
  const CivilTime date = CivilTime::from_seconds(day * seconds_per_day);
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::string day_label(std::int64_t day) {
  const CivilTime date = CivilTime::from_seconds(day * seconds_per_day);
  const std::int64_t week = weekdays.size();
  // A remainder that is never negative, as the array index needs: day -4 gives -1 - (-1 * 7) = 6,
  // a Sunday.
  const std::int64_t weekday = day + first_weekday - floor_div(day + first_weekday, week) * week;
  return fmt::format("{} {} {}", weekdays.at(weekday), date.day, months.at(date.month - 1));
}

std::optional<DayGrouping> DayGrouping::create(std::shared_ptr<const CaptureScan> scan,
                                               std::uint8_t boundary_hour) {
  if (boundary_hour > max_boundary_hour) return std::nullopt;
  return DayGrouping(std::move(scan), boundary_hour);
}

std::vector<DayBucket> DayGrouping::days() const {
  return days({});
}

std::vector<DayBucket> DayGrouping::days(const std::set<std::string, std::less<>>& left_out) const {
  std::map<std::int64_t, std::uint64_t> counts;
  for (const DatedFile& file : scan_->times) {
    // An entry comes into being only with its first counted file, so no day has a count of zero.
    if (!left_out.contains(file.path)) ++counts[day_number(file.time, boundary_hour_)];
  }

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
