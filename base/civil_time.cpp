/*
 * Converts between seconds, calendar fields and text with Abseil. Apart from
 * `utc_to_local_wall_clock`, nothing here depends on the computer's time zone.
 */
#include "base/civil_time.h"

#include <absl/time/civil_time.h>
#include <absl/time/time.h>

#include "base/text.h"

namespace vorlen {
namespace {

constexpr absl::CivilSecond epoch(1970);

CivilTime from_absl(absl::CivilSecond time) {
  return {time.year(), time.month(), time.day(), time.hour(), time.minute(), time.second()};
}

}  // namespace

CivilTime CivilTime::from_seconds(std::int64_t seconds) {
  return from_absl(epoch + seconds);
}

std::optional<std::int64_t> CivilTime::to_seconds() const {
  // Abseil carries fields that are out of range into the next ones: 30 February 2023 becomes 2
  // March, which no longer equals the input.
  const absl::CivilSecond normalized(year, month, day, hour, minute, second);
  if (from_absl(normalized) != *this) return std::nullopt;
  return normalized - epoch;
}

std::int64_t utc_to_local_wall_clock(std::int64_t unix_seconds) {
  // The local reading is counted from 1970 as if it were UTC, so at two hours ahead the moment 0
  // gives 7200.
  return absl::ToCivilSecond(absl::FromUnixSeconds(unix_seconds), absl::LocalTimeZone()) - epoch;
}

std::string format_time(std::string_view pattern, std::int64_t seconds) {
  return absl::FormatTime(std::string(pattern), absl::FromUnixSeconds(seconds),
                          absl::UTCTimeZone());
}

std::string format_rfc3339(std::int64_t unix_millis) {
  return absl::FormatTime("%E4Y-%m-%dT%H:%M:%E3SZ", absl::FromUnixMillis(unix_millis),
                          absl::UTCTimeZone());
}

std::string format_rfc3339_shortest(std::int64_t unix_millis) {
  // `%E*S` writes only as many fraction digits as needed, where `%E3S` writes three.
  return absl::FormatTime("%E4Y-%m-%dT%H:%M:%E*SZ", absl::FromUnixMillis(unix_millis),
                          absl::UTCTimeZone());
}

std::optional<std::int64_t> parse_rfc3339(std::string_view text) {
  // The parser also knows words for the infinite past and future, which are no times.
  if (text.empty() || !text::is_digit(text.front())) return std::nullopt;
  absl::Time time;
  if (!absl::ParseTime(absl::RFC3339_full, std::string(text), &time, nullptr)) return std::nullopt;
  // Digits finer than a millisecond are rounded down.
  return absl::ToUnixMillis(time);
}

}  // namespace vorlen
