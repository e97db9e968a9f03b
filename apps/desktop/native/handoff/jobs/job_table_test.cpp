#include "native/handoff/jobs/job_table.h"

#include <gtest/gtest.h>

namespace vorlen::handoff {
namespace {

// A start may reach its run while the library is being left, after the leaving has stopped the
// runs that it found: such a run would go on in a library that is no longer open.
TEST(HandoffJobs, NoRunBeginsOnceItsLibraryIsBeingLeft) {
  HandoffJobs jobs;
  const CancellationToken closing;
  const std::shared_ptr<JobControl> listed = jobs.begin_run("a", 1, closing);
  ASSERT_NE(listed, nullptr);
  closing.cancel();
  jobs.leave();
  EXPECT_TRUE(listed->stop);

  EXPECT_EQ(jobs.begin_run("b", 1, closing), nullptr);
  EXPECT_EQ(jobs.find("b", 1), nullptr);
  EXPECT_NE(jobs.begin_run("b", 2, CancellationToken()), nullptr) << "the next library's run";
}

// A copy of the library, opened next, has the same jobs in its ledger; the run of the one that was
// left may still be winding down.
TEST(HandoffJobs, ARunIsKnownOnlyInTheOpeningThatItWrites) {
  HandoffJobs jobs;
  const std::shared_ptr<JobControl> left = jobs.begin_run("a", 1, CancellationToken());
  jobs.leave();
  EXPECT_EQ(jobs.find("a", 2), nullptr);
  EXPECT_FALSE(jobs.is_live("a", 2));
  EXPECT_TRUE(jobs.any_live());

  const std::shared_ptr<JobControl> copy = jobs.begin_run("a", 2, CancellationToken());
  EXPECT_EQ(jobs.find("a", 2), copy);
  EXPECT_EQ(jobs.find("a", 1), left) << "still live";
  left->running = false;
  (void)jobs.begin_run("b", 2, CancellationToken());
  EXPECT_EQ(jobs.find("a", 1), nullptr) << "ended, in an opening that is gone";
}

}  // namespace
}  // namespace vorlen::handoff
