/*
 * Times work, reduces the samples to one value and prints it as a row of a Markdown table. The
 * reports that have a goal compare the exact values and round them only for display, so a row can
 * read as equal to its limit and still be missed.
 */
#include "bench/measure.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace vorlen::bench {

json::Array ids_from(std::int64_t first, std::int64_t last) {
  json::Array ids;
  // Both ends are included, and a `first` above `last` gives an empty array.
  for (std::int64_t id = first; id <= last; ++id) ids.emplace_back(std::to_string(id));
  return ids;
}
namespace {

std::string figure(double value, std::string_view unit) {
  // Two decimals below ten and none from there on: 9.5 prints as 9.50 and 12.4 as 12.
  return fmt::format("{:.{}f} {}", value, value < 10 ? 2 : 0, unit);
}

void print_verdict(std::string_view what, std::string_view ours, std::string_view goal,
                   std::string_view verdict) {
  fmt::print("| {} | {} | {} | {} |\n", what, ours, goal, verdict);
  (void)std::fflush(stdout);
}

void print_row(std::string_view what, std::string_view ours, std::string_view goal, bool met) {
  print_verdict(what, ours, goal, met ? "met" : "**missed**");
}

}  // namespace

double milliseconds(const std::function<void()>& work) {
  // A steady clock is not moved by changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

std::vector<double> samples(int runs, const std::function<void(int)>& work) {
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(runs));
  for (int run = 0; run < runs; ++run) times.push_back(milliseconds([&] { work(run); }));
  return times;
}

double percentile(std::vector<double> values, double rank) {
  std::ranges::sort(values);
  // Takes the nearest rank without interpolating: the median of seven values is at ceil(3.5), the
  // fourth. Rank 0 gives the smallest value, and an empty list makes `at` throw.
  const double position = std::ceil(rank / 100 * static_cast<double>(values.size()));
  return values.at(static_cast<std::size_t>(std::max(position, 1.0)) - 1);
}

void report_against(std::string_view what, double ours, std::string_view peer, double theirs,
                    double factor, std::string_view unit) {
  print_row(what, figure(ours, unit),
            fmt::format("{} × {} ({})", factor, peer, figure(theirs, unit)),
            ours <= factor * theirs);
}

void report_beside(std::string_view what, double ours, std::string_view peer, double theirs,
                   std::string_view unit) {
  print_verdict(what, figure(ours, unit),
                fmt::format("none; {:.2f} × {} ({})", ours / theirs, peer, figure(theirs, unit)),
                "for information");
}

void report_within(std::string_view what, double ours, double limit, std::string_view unit) {
  print_row(what, figure(ours, unit), figure(limit, unit), ours <= limit);
}

}  // namespace vorlen::bench
