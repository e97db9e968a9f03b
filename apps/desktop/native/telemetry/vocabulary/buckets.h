#pragma once

#include <chrono>

#include "base/named_enum.h"

// Reports carry a coarse range in place of a number. Each range includes its lower bound.
namespace vorlen::telemetry {

NAMED_ENUM(CountBucket, zero, one, two_to_nine, ten_to_ninety_nine,
           hundred_to_nine_hundred_ninety_nine, thousand_plus);
NAMED_ENUM(DurationBucket, under_one_second, one_to_nine_seconds, ten_to_fifty_nine_seconds,
           one_to_nine_minutes, ten_minutes_plus);
NAMED_ENUM_AS(BytesBucket, (under_1mb, "under_1mb"), (from_1mb_to_100mb, "1mb_to_100mb"),
              (from_100mb_to_1gb, "100mb_to_1gb"), (from_1gb_to_10gb, "1gb_to_10gb"),
              (from_10gb_plus, "10gb_plus"));
NAMED_ENUM_AS(FreeSpaceBucket, (under_5gb, "under_5gb"), (from_5gb_to_20gb, "5gb_to_20gb"),
              (from_20gb_to_50gb, "20gb_to_50gb"), (from_50gb_plus, "50gb_plus"));
NAMED_ENUM_AS(LibrarySizeBucket, (empty, "empty"), (under_1k, "under_1k"),
              (from_1k_to_10k, "1k_to_10k"), (from_10k_to_50k, "10k_to_50k"),
              (from_50k_to_100k, "50k_to_100k"), (from_100k_to_500k, "100k_to_500k"),
              (from_500k_plus, "500k_plus"));
NAMED_ENUM_AS(HitRateBucket, (zero, "zero"), (under_50_percent, "under_50_percent"),
              (from_50_to_90_percent, "50_to_90_percent"),
              (from_90_to_99_percent, "90_to_99_percent"),
              (from_99_percent_plus, "99_percent_plus"));

CountBucket count_bucket(std::int64_t count);
DurationBucket duration_bucket(std::chrono::nanoseconds elapsed);
// Megabytes and gigabytes are decimal.
BytesBucket bytes_bucket(std::uint64_t bytes);
FreeSpaceBucket free_space_bucket(std::uint64_t bytes);
LibrarySizeBucket library_size_bucket(std::uint64_t photos);
// The share of preview requests that the cache answered. Exact for any counts, however large.
HitRateBucket hit_rate_bucket(std::uint64_t hits, std::uint64_t misses);

// Two significant digits, and at most a day.
std::uint32_t rounded_duration(std::uint32_t milliseconds);

}  // namespace vorlen::telemetry
