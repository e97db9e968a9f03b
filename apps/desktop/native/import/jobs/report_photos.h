#pragma once

#include <span>

#include "import/jobs/record.h"
#include "import/problems.h"

namespace vorlen::import_ipc {

// A photo of the library that a row of an import's report is about, as the grid knows it.
struct ReportPhoto {
  std::int64_t id = 0;                   // The logical photo.
  std::optional<std::string> shoot_uid;  // The newest shoot that holds it.

  bool operator==(const ReportPhoto&) const = default;
};

// The photos that job `job` put in the library and that these rows are about, in their order:
// nothing for a row whose file is not in the library, or that names only a file name which more
// than one of the job's files have. The rows of a copy name files of its source, which the library
// may hold under other names, except those of photos without a preview.
SqlResult<std::vector<std::optional<ReportPhoto>>> report_photos(
    sqlite::Connection& db, import::record::JobId job, import::record::JobMode mode,
    std::span<const import::ImportProblem> rows);

}  // namespace vorlen::import_ipc
