#pragma once

#include "import/counts.h"
#include "import/problems.h"

namespace vorlen::import_ipc {

// What a job keeps of the runs before its latest. A run catalogues only what no earlier run did, so
// what is counted or noted when a file is first catalogued would be lost at each resume; the rest a
// later run finds again.
struct EarlierRuns {
  import::ImportCounts counts;
  import::ProblemReport report;  // Only problems of the kinds that are noted once.

  // Of a job whose counts and report are these, before it runs again.
  static EarlierRuns of(const import::ImportCounts& counts, const import::ProblemReport& report);

  // The job's counts once a run has counted these.
  import::ImportCounts with(const import::ImportCounts& run) const;
  // The job's report once a run has noted these: the problems of the earlier runs come first.
  import::ProblemReport with(const import::ProblemReport& run) const;
};

// The problems of `news` whose files `report` does not list already: a file that a run found
// damaged, say, is not told of again when no preview can be made of it.
import::ProblemReport not_yet_reported(const import::ProblemReport& report,
                                       const import::ProblemReport& news);
// Adds what a run noted since its last report, leaving out the files that were in the library
// already: the counts tell of those, and the files that need a look would be lost among them.
void add_news(import::ProblemReport& report, const import::ProblemReport& news);

}  // namespace vorlen::import_ipc
