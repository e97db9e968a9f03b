#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

constexpr std::int64_t seconds_per_day = 86'400;

// What a calendar and a clock on the wall show, with no zone. Capture times are such readings,
// stored as the seconds that they would be in UTC.
struct CivilTime {
  std::int64_t year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;

  static CivilTime from_seconds(std::int64_t seconds);
  // Nothing for a reading that no calendar has, such as 30 February.
  std::optional<std::int64_t> to_seconds() const;

  auto operator<=>(const CivilTime&) const = default;
};

// Division that rounds down, so that times before 1970 land in the right day.
constexpr std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
  return value / divisor - (value % divisor < 0 ? 1 : 0);
}

// The reading of this computer's wall clock at a moment, in the form of a capture time.
std::int64_t utc_to_local_wall_clock(std::int64_t unix_seconds);

// Formats seconds as UTC, with the patterns of `strftime`. Names of days and months would come in
// the language of the locale, so keep to numbers.
std::string format_time(std::string_view pattern, std::int64_t seconds);
// "2024-05-01T12:30:00.250Z"
std::string format_rfc3339(std::int64_t unix_millis);
// The same without the zeros at the end of the fraction, or the fraction if it is zero:
// "2024-05-01T12:30:00.25Z", "2024-05-01T12:30:00Z".
std::string format_rfc3339_shortest(std::int64_t unix_millis);
// Milliseconds since 1970, from a time with any offset.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

}  // namespace vorlen
