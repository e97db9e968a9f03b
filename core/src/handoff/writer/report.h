#pragma once

#include "handoff/writer/manifest.h"

namespace vorlen::handoff {

// What a job has achieved so far.
struct JobReport {
  std::string job_uid;
  std::uint64_t written = 0;
  std::uint64_t skipped_existing_sidecar = 0;
  std::uint64_t blocked_name_taken_at_publish = 0;
  std::uint64_t jpeg_only_limitation = 0;
  std::uint64_t non_raw_limitation = 0;
  std::uint64_t raw_metadata_limitation = 0;
  std::uint64_t failed = 0;
  std::uint64_t total_outputs = 0;
  std::uint64_t skipped_outputs = 0;
  std::uint64_t pending_outputs = 0;
  std::uint64_t blocked_photos = 0;
  std::uint64_t changed_since_import = 0;  // Of the blocked photos.
  std::uint64_t verified_groups = 0;
  std::uint64_t total_groups = 0;
  bool verified_job = false;  // Every photo is published whole, and is still as it was published.
  std::uint64_t durability_unconfirmed = 0;
  std::uint64_t partly_read = 0;  // Renditions made from only what could be read of the original.
  std::vector<std::string> partly_read_names;  // Theirs, the first hundred.
  std::uint64_t changed_after_publish = 0;
  std::vector<std::int64_t> changed_output_sequences;  // The first thousand.
  bool offer_package = false;  // A sidecar was left alone, so only a package can carry the verdict.
};

// It only reads, and may run while the job does.
WriterResult<JobReport> report_job(sqlite::Connection& db, const JobManifest& manifest);

}  // namespace vorlen::handoff
