#pragma once

#include "import/env.h"
#include "import/jobs/record.h"
#include "import/shoots/shoot_plan.h"
#include "import/stored_paths.h"

// Asks everything that could make an import impossible, and changes nothing.
namespace vorlen::import {

struct ShootGrouping {
  KeyRule rule;
  std::vector<PlanChoice> choices;

  static ShootGrouping single(ShootChoice choice);
};

struct ImportRequest {
  std::int64_t root_id = 0;
  std::string subfolder = {};  // Empty for the root itself.
  ShootGrouping grouping = {};
  // The folder that the user is looking at, which is imported first. Relative to the root.
  std::string in_view_folder = {};
};

// An import that is ready to be registered and run.
struct PreparedImport {
  std::int64_t root_id = 0;
  std::string root_path;
  RootHandle root;
  std::string subfolder;
  std::optional<std::string> in_view;
  ShootPlan plan;
  ImportJobKind kind = ImportJobKind::import;
  // These two come with registration.
  std::optional<record::JobId> job = {};
  std::optional<JobSourceIdentity> identity = {};

  StoredPaths paths() const { return StoredPaths(root_path); }
};

// `parse_relative` for the folder to import.
ImportResult<std::string> parse_subfolder(std::string_view text);

ImportResult<PreparedImport> prepare(ImportEnv& env, const ImportRequest& request);
// The same for a caller that already holds the catalog and the root.
ImportResult<PreparedImport> prepare_in(sqlite::Connection& db, RootHandle root,
                                        const ImportRequest& request);
// The same for a folder of the root that the caller has opened already, before it held the
// catalog: this touches no drive.
ImportResult<PreparedImport> prepare_looked_at(sqlite::Connection& db, RootHandle root,
                                               const ImportRequest& request);
// A stored job again, with the shoots that it has created so far. One that groups by day needs the
// `scan` of its source.
ImportResult<PreparedImport> prepare_resume(ImportEnv& env, const record::StoredJob& job,
                                            std::shared_ptr<const CaptureScan> scan = nullptr);

}  // namespace vorlen::import
