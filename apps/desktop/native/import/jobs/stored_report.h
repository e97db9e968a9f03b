#pragma once

#include "import/jobs/plan.h"
#include "import/problems.h"

// A job's report as it outlives the run: the files that need attention, by name only.
namespace vorlen::import_ipc {

import::record::StoredReport to_stored(const import::ProblemReport& report);
import::ProblemReport from_stored(const import::record::StoredReport& stored);

}  // namespace vorlen::import_ipc
