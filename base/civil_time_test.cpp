/*
 * Checks calendar limits, times before 1970 and RFC 3339 text in both directions.
 */
#include "base/civil_time.h"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

TEST(CivilTime, RefusesWhatNoCalendarHas) {
  EXPECT_EQ((CivilTime{2024, 2, 29, 1, 2, 3}.to_seconds()), 1'709'168'523);
  EXPECT_FALSE((CivilTime{2023, 2, 29}.to_seconds()));
  EXPECT_EQ(CivilTime::from_seconds(-1), (CivilTime{1969, 12, 31, 23, 59, 59}));
  // 14:30 at two hours ahead is 12:30 in UTC. A failed parse would become 0, print as 1970 and
  // fail the comparison.
  EXPECT_EQ(format_rfc3339(parse_rfc3339("2024-05-01T14:30:00.25+02:00").value_or(0)),
            "2024-05-01T12:30:00.250Z");
  EXPECT_EQ(format_rfc3339_shortest(1'718'810'565'120), "2024-06-19T15:22:45.12Z");
  EXPECT_EQ(format_rfc3339_shortest(1'718'810'565'000), "2024-06-19T15:22:45Z");
  EXPECT_FALSE(parse_rfc3339("infinite-future"));
}

}  // namespace
}  // namespace vorlen
