#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "import/sources/capture_scan.h"

// Capture days, numbered from 1 January 1970.
namespace vorlen::import {

constexpr std::uint8_t max_boundary_hour = 8;

// The day of a capture time when days begin at `boundary_hour`, so that a party stays in one.
std::int64_t day_number(std::int64_t capture_time, std::uint8_t boundary_hour);
// "2026-03-12"
std::string day_key(std::int64_t day);
// "Thu 12 Mar"
std::string day_label(std::int64_t day);

// The capture times of a shoot's photos, counted by the hour, so that its days are known for any
// boundary hour without reading them again.
class CaptureHours {
 public:
  void add(std::int64_t capture_time, std::uint64_t photos = 1);
  bool empty() const { return photos_by_hour_.empty(); }

  // The day on which most of them were taken, the earliest of days that tie: a stray file of
  // another year neither names nor files the shoot.
  std::optional<std::int64_t> busiest_day(std::uint8_t boundary_hour) const;
  std::optional<std::int64_t> first_day(std::uint8_t boundary_hour) const;
  std::optional<std::int64_t> last_day(std::uint8_t boundary_hour) const;

 private:
  std::map<std::int64_t, std::uint64_t> photos_by_hour_;  // Hours counted from 1970.
};

struct DayBucket {
  std::int64_t day = 0;
  std::uint64_t count = 0;

  bool operator==(const DayBucket&) const = default;
};

// The files of a scan by capture day. Copies share the scan.
class DayGrouping {
 public:
  // Nothing for an hour after `max_boundary_hour`.
  static std::optional<DayGrouping> create(std::shared_ptr<const CaptureScan> scan,
                                           std::uint8_t boundary_hour);

  std::uint8_t boundary_hour() const { return boundary_hour_; }
  // The days that have files, earliest first.
  std::vector<DayBucket> days() const;
  // The same without the photos in `left_out`: a day of none but those is no day.
  std::vector<DayBucket> days(const std::set<std::string, std::less<>>& left_out) const;
  // Nothing for a file that the scan could not date.
  std::optional<std::string> key_of(std::string_view path) const;

 private:
  DayGrouping(std::shared_ptr<const CaptureScan> scan, std::uint8_t boundary_hour)
      : scan_(std::move(scan)), boundary_hour_(boundary_hour) {}

  std::shared_ptr<const CaptureScan> scan_;
  std::uint8_t boundary_hour_;
};

}  // namespace vorlen::import
