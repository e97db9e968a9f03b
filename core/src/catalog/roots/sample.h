#pragma once

#include <string>
#include <vector>

#include "base/sqlite/connection.h"
#include "files/descriptor.h"

// The sample photos in a catalog. They are known by `folder`, where the pack is installed.
namespace vorlen::catalog::sample {

struct SampleRoot {
  std::int64_t id = 0;
  std::string uid;
};

SqlResult<std::optional<SampleRoot>> root(sqlite::Connection& db, const Path& folder);
std::string shoot_uid(std::string_view root_uid);

// Whether the user has put sample photos into a shoot of their own.
SqlResult<bool> shared(sqlite::Connection& db, const Path& folder);

// Whether a job has to do with the sample photos, and so says nothing about the user's own work.
// Where that can no longer be told, it has.
SqlResult<bool> import_activity(sqlite::Connection& db, const Path& folder, std::int64_t job_id);
SqlResult<bool> handoff_activity(sqlite::Connection& db, const Path& folder,
                                 std::string_view job_uid);

struct RemoveError {
  enum class Kind { unsupported_library, in_use, catalog };

  Kind kind;
  std::string message;

  RemoveError(Kind kind, std::string message) : kind(kind), message(std::move(message)) {}
  RemoveError(const sqlite::Error& error) : RemoveError(Kind::catalog, error.message) {}
};

// Takes the sample photos, their shoot and their root out of the catalog, unless an unfinished
// import or hand-off needs them. Answers the photos' uids. No file is touched.
Result<std::vector<std::string>, RemoveError> remove(sqlite::Connection& db, const Path& folder);

}  // namespace vorlen::catalog::sample
