#pragma once

#include "handoff/ledger/jobs.h"
#include "handoff/writer/manifest.h"

namespace vorlen::handoff {

// The hash of the very manifest that it goes with, computed from it before the writer was taken
// (`persist_manifest` answers it). A start given one need not hash a plan of thousands of photos
// again under the writer.
struct OwnHash {
  std::string text;
};

// A start in steps, each under a hold of the writer of its own, so that other writes land between
// them. The first step checks the plan and makes the job `planned`; each page adds the rows of at
// most `page_size` outputs; the last step sets the job running. A start that stops between steps
// leaves a `planned` job whose cursor is below its outputs, which `complete_manifest` finishes.
class JobStart {
 public:
  // No transaction is long, and a crash loses at most this many rows.
  static constexpr std::size_t page_size = 1024;

  // Checks the manifest against the catalog, the presets and the registry as they are now, and
  // adds the job. A catalog that has changed since planning is `source_changed`. It looks at no
  // folder, so that it can run under the catalog's writer: `probe_start` has looked at them.
  static WriterResult<JobStart> begin(sqlite::Connection& db, Destinations& destinations,
                                      const JobManifest& manifest, OwnHash hash,
                                      std::size_t page_size = JobStart::page_size);
  // Goes on with the start of a job that is still `planned`, from where its rows end.
  static WriterResult<JobStart> resume(sqlite::Connection& db, Destinations& destinations,
                                       const JobManifest& manifest, OwnHash hash,
                                       std::size_t page_size = JobStart::page_size);

  bool has_pages() const { return cursor_ < rows_.size(); }
  // `manifest_changed` if the job has moved since the step before: cancelled, or its rows added by
  // another start.
  WriterResult<void> add_page(sqlite::Connection& db, const Destinations& destinations);
  // Once every page is in.
  WriterResult<void> finish(sqlite::Connection& db, Destinations& destinations) const;

 private:
  JobStart(const JobManifest& manifest, std::size_t cursor, std::size_t page_size);

  const JobManifest* manifest_;
  std::vector<ledger::NewOutput> rows_;
  std::size_t cursor_;
  std::size_t page_size_;
};

// What a start looks at on the drives, before it holds the catalog: every folder is still the one
// that was pinned and confirmed, and the job's own one is clear of the library's roots.
WriterResult<void> probe_start(sqlite::Connection& db, const Destinations& destinations,
                               const JobManifest& manifest);

// All the steps of a start at once, for a manifest whose hash came from elsewhere and is checked.
// The folders are probed first.
WriterResult<void> start_job(sqlite::Connection& db, Destinations& destinations,
                             const JobManifest& manifest, std::string_view plan_hash);

// Finishes a start that was interrupted while the job was still `planned`.
WriterResult<void> complete_manifest(sqlite::Connection& db, Destinations& destinations,
                                     const JobManifest& manifest);
// The same for a manifest whose hash is known, as one loaded against the job's record is.
WriterResult<void> complete_manifest(sqlite::Connection& db, Destinations& destinations,
                                     const JobManifest& manifest, OwnHash hash);

// The manifest's job; `manifest_changed` if that was started from another manifest.
WriterResult<ledger::JobRecord> job_of(sqlite::Connection& db, const JobManifest& manifest);

}  // namespace vorlen::handoff
