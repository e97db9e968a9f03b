#pragma once

#include <array>
#include <variant>

#include "base/json/record.h"
#include "native/bridge/reporting.h"
#include "native/telemetry/vocabulary/buckets.h"
#include "native/telemetry/vocabulary/names.h"

// The records that events carry, whole or under one key.
namespace vorlen::telemetry {

// One timed task. Each optional key belongs to certain kinds of task only.
struct SpanInput {
  TaskKind task_kind = {};
  std::optional<JobKind> job_kind;
  TelemetryOutcome outcome = TelemetryOutcome::failed;
  std::optional<LibrarySizeBucket> library_size_bucket;
  CountBucket count_bucket = CountBucket::zero;
  std::uint32_t duration_ms = 0;
  std::optional<StartupStage> stage;
  std::optional<std::uint32_t> stage_ms;
  std::optional<std::uint32_t> files_per_second;
  std::optional<BytesBucket> bytes_per_second_bucket;
  std::optional<FormatKind> format_kind;
  std::optional<LoupeFrom> from;
  std::optional<TargetKind> target_kind;
  std::optional<BytesBucket> bytes_bucket;
  std::optional<std::uint32_t> frames_over_budget;

  // Coarsens the measurements. Answers false, and changes nothing, when the library's size is
  // missing or a key does not belong to the kind of task.
  [[nodiscard]] bool normalize_measurement();
};
JSON_RECORD_WITH(SpanInput, strict, task_kind, job_kind, outcome, library_size_bucket, count_bucket,
                 duration_ms, stage, stage_ms, files_per_second, bytes_per_second_bucket,
                 format_kind, from, target_kind, bytes_bucket, frames_over_budget);

// The share of its spans that is counted, for the kinds of task that are reported as histograms.
std::optional<SampleRate> histogram_rate(TaskKind kind);

// Many spans of one kind, counted by duration.
struct HistogramInput {
  TaskKind task_kind = {};
  TelemetryOutcome outcome = {};
  LibrarySizeBucket library_size_bucket = {};
  SampleRate sample_rate = {};
  std::array<std::uint32_t, 25> counts = {};
  std::optional<FormatKind> format_kind;
  std::optional<std::uint32_t> frames_over_budget;
};
JSON_RECORD_WITH(HistogramInput, strict, task_kind, outcome, library_size_bucket, sample_rate,
                 counts, format_kind, frames_over_budget);

struct LibraryHealth {
  LibrarySizeBucket library_size_bucket = {};
  CountBucket shoot_count_bucket = {};
  CountBucket root_count_bucket = {};
  CountBucket offline_root_count_bucket = {};
  std::uint16_t catalog_schema_version = 0;

  bool operator==(const LibraryHealth&) const = default;
};
JSON_RECORD_WITH(LibraryHealth, strict, library_size_bucket, shoot_count_bucket, root_count_bucket,
                 offline_root_count_bucket, catalog_schema_version);

struct DiskSpaceLow {
  FreeSpaceBucket free_space_bucket = {};
  VolumeRole volume_role = {};
};
JSON_RECORD_WITH(DiskSpaceLow, strict, free_space_bucket, volume_role);

struct LeaseContended {
  HolderKind holder_kind = {};
  LeaseOutcome outcome = {};
};
JSON_RECORD_WITH(LeaseContended, strict, holder_kind, outcome);

struct PreviewCacheHealth {
  BytesBucket size_bucket = {};
  HitRateBucket hit_rate_bucket = {};
};
JSON_RECORD_WITH(PreviewCacheHealth, strict, size_bucket, hit_rate_bucket);

struct JobBacklog {
  CountBucket preview_count_bucket = {};
  CountBucket index_count_bucket = {};
};
JSON_RECORD_WITH(JobBacklog, strict, preview_count_bucket, index_count_bucket);

// Fixed aggregate counters only, with no retained error text or context.
struct RendererFallbackCounts {
  std::uint32_t background_refresh = 0;
  std::uint32_t preview_prefetch = 0;
  std::uint32_t cancelled = 0;
  std::uint32_t already_reported = 0;
  std::uint32_t host_unavailable = 0;
};
JSON_RECORD_WITH(RendererFallbackCounts, strict, background_refresh, preview_prefetch, cancelled,
                 already_reported, host_unavailable);

// A setting's new value: {"kind": "enabled", "value": true} or {"kind": "choice", "value": "warm"}.
using SettingChange = std::variant<bool, SettingValue>;

}  // namespace vorlen::telemetry

// By hand, because it is stricter than an adjacently tagged union: it refuses any other key.
template <>
struct vorlen::json::Codec<vorlen::telemetry::SettingChange> {
  static Status read(const Value& value, telemetry::SettingChange& out);
  static Value write(const telemetry::SettingChange& change);
  static std::string typescript(TypeScript& types);
};
