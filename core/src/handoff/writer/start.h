#pragma once

#include "handoff/ledger/jobs.h"
#include "handoff/writer/manifest.h"

namespace vorlen::handoff {

// Checks a stored manifest against the catalog, the presets and the destinations as they are now,
// and makes it a running job. A catalog that has changed since planning is `source_changed`.
WriterResult<void> start_job(sqlite::Connection& db, Destinations& destinations,
                             const JobManifest& manifest, std::string_view plan_hash);

// Finishes a start that was interrupted while the job was still `planned`.
WriterResult<void> complete_manifest(sqlite::Connection& db, Destinations& destinations,
                                     const JobManifest& manifest);

// The manifest's job; `manifest_changed` if that was started from another manifest.
WriterResult<ledger::JobRecord> job_of(sqlite::Connection& db, const JobManifest& manifest);

}  // namespace vorlen::handoff
