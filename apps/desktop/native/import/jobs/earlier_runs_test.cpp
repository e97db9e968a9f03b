#include "native/import/jobs/earlier_runs.h"

#include <fmt/core.h>
#include <gmock/gmock.h>

#include "native/import/jobs/stored_report.h"

namespace vorlen::import_ipc {
namespace {

using import::ProblemKind;
using import::ProblemReport;

// A run lists a thousand problems of each kind and counts the rest, and its report is stored with a
// thousand of all kinds. What a resumed run does not meet again is kept past the list too.
TEST(EarlierRuns, ProblemsPastTheListThatNoLaterRunMeetsAgainOutlastAResume) {
  import::ProblemLog log;
  for (int i = 0; i < 1005; ++i) log.note(fmt::format("{}.CR3", i), ProblemKind::cut_short);
  for (int i = 0; i < 3; ++i) log.note(fmt::format("{}.jpg", i), ProblemKind::no_preview);
  for (int i = 0; i < 4; ++i) log.note(fmt::format("{}.tif", i), ProblemKind::unreadable);
  ProblemReport job;
  add_news(job, log.take_news());

  for (const ProblemReport& report : {job, from_stored(to_stored(job))}) {
    const ProblemReport kept = EarlierRuns::of({}, report).report;
    EXPECT_EQ(kept.attention, 1008) << "the unreadable files are found again";
    EXPECT_EQ(kept.problems.size() + kept.omitted, 1008);
    std::uint64_t by_kind = 0;
    for (const auto& [kind, count] : kept.omitted_by_kind) by_kind += count;
    EXPECT_EQ(by_kind, kept.omitted);
  }
}

}  // namespace
}  // namespace vorlen::import_ipc
