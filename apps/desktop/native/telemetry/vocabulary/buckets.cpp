/*
 * Turns exact numbers into coarse ranges or rounded values. The bucket functions hand their lower
 * bounds to one search, whose result is cast to the enum, so bounds and enumerators must stay in
 * the same order.
 */
#include "native/telemetry/vocabulary/buckets.h"

#include <algorithm>

namespace vorlen::telemetry {
namespace {

constexpr std::uint64_t megabyte = 1'000'000;
constexpr std::uint64_t gigabyte = 1'000 * megabyte;

// `bounds` are the lower bounds of every bucket but the first.
template <class Bucket, class Number>
Bucket bucket_of(Number value, std::initializer_list<std::type_identity_t<Number>> bounds) {
  // The number of bounds at or below the value is the enumerator's index: a count of 9 passes 1
  // and 2, which gives 2, two_to_nine.
  return static_cast<Bucket>(std::ranges::upper_bound(bounds, value) - bounds.begin());
}

}  // namespace

CountBucket count_bucket(std::int64_t count) {
  return bucket_of<CountBucket>(count, {1, 2, 10, 100, 1'000});
}

DurationBucket duration_bucket(std::chrono::nanoseconds elapsed) {
  using namespace std::chrono_literals;
  return bucket_of<DurationBucket>(elapsed, {1s, 10s, 1min, 10min});
}

BytesBucket bytes_bucket(std::uint64_t bytes) {
  return bucket_of<BytesBucket>(bytes, {megabyte, 100 * megabyte, gigabyte, 10 * gigabyte});
}

FreeSpaceBucket free_space_bucket(std::uint64_t bytes) {
  return bucket_of<FreeSpaceBucket>(bytes, {5 * gigabyte, 20 * gigabyte, 50 * gigabyte});
}

LibrarySizeBucket library_size_bucket(std::uint64_t photos) {
  return bucket_of<LibrarySizeBucket>(photos, {1, 1'000, 10'000, 50'000, 100'000, 500'000});
}

HitRateBucket hit_rate_bucket(std::uint64_t hits, std::uint64_t misses) {
  // Also keeps 0 hits with 0 misses from dividing by zero.
  if (hits == 0) return HitRateBucket::zero;
  // Wide enough that neither the total nor a hundred times the hits can overflow.
  using Wide = unsigned __int128;
  const auto percent = static_cast<std::uint64_t>(Wide{hits} * 100 / (Wide{hits} + misses));
  if (percent < 50) return HitRateBucket::under_50_percent;
  if (percent < 90) return HitRateBucket::from_50_to_90_percent;
  return percent < 99 ? HitRateBucket::from_90_to_99_percent : HitRateBucket::from_99_percent_plus;
}

std::uint32_t rounded_duration(std::uint32_t milliseconds) {
  constexpr std::uint32_t day = 86'400'000;
  const std::uint32_t capped = std::min(milliseconds, day);
  // The step grows until two digits remain: 105 takes step 10 and becomes 110, while 995 becomes
  // 1000. A rounded value rounds to itself.
  std::uint32_t step = 1;
  while (capped / step >= 100) step *= 10;
  return (capped + step / 2) / step * step;
}

}  // namespace vorlen::telemetry
