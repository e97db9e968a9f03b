#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "base/json/value.h"

// What the benchmarks share: timing, and the rows of the table that `scripts/bench` prints.
namespace vorlen::bench {

// The ids of the photos from `first` to `last`, as the page sends them.
json::Array ids_from(std::int64_t first, std::int64_t last);

// How long `work` takes by the wall clock.
double milliseconds(const std::function<void()>& work);
// The time of each of `runs` calls, which are told their number.
std::vector<double> samples(int runs, const std::function<void(int)>& work);
// `rank` is 50 for the median.
double percentile(std::vector<double> values, double rank);

// A figure that must be at most `factor` times its peer's, measured in the same run.
void report_against(std::string_view what, double ours, std::string_view peer, double theirs,
                    double factor, std::string_view unit = "ms");
// A figure told beside a peer's for information, without a goal.
void report_beside(std::string_view what, double ours, std::string_view peer, double theirs,
                   std::string_view unit = "ms");
// A figure that must be at most `limit`.
void report_within(std::string_view what, double ours, double limit, std::string_view unit = "ms");

}  // namespace vorlen::bench
