#include "native/handoff/jobs/job_table.h"

#include <gtest/gtest.h>

namespace vorlen::handoff {
namespace {

// A start may reach its run while the library is being left, after the leaving has stopped the
// runs that it found: such a run would go on in a library that is no longer open.
TEST(HandoffJobs, NoRunBeginsOnceItsLibraryIsBeingLeft) {
  HandoffJobs jobs;
  const CancellationToken closing;
  const std::shared_ptr<JobControl> listed = jobs.begin_run("a", closing);
  ASSERT_NE(listed, nullptr);
  closing.cancel();
  jobs.leave();
  EXPECT_TRUE(listed->stop);

  EXPECT_EQ(jobs.begin_run("b", closing), nullptr);
  EXPECT_EQ(jobs.find("b"), nullptr);
  EXPECT_NE(jobs.begin_run("b", CancellationToken()), nullptr) << "the next library's run";
}

}  // namespace
}  // namespace vorlen::handoff
