/*
 * Drives a started job of two photos through `OutputLedger` and checks both what is recorded and
 * what is refused. Each test gets a fresh fixture, so the outputs begin as `planned` with `seq` 0
 * to 2. `must` unwraps an expected success and `must_fail` an expected refusal.
 */
#include "handoff/ledger/outputs.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "handoff/ledger/jobs.h"
#include "testing/handoff_job.h"

namespace vorlen::handoff::ledger {
namespace {

using namespace vorlen::testing;
using Kind = LedgerError::Kind;

// Its outputs are A.CR3 and A.xmp, of photo 0, and B.JPG, of photo 1.
struct OutputProgress : ::testing::Test {
  HandoffJob job;
  OutputProgress() {
    job.add_file("A.CR3", "raw");
    job.add_file("B.JPG", "jpeg");
    job.start(PackageOptions{});
  }

  // A test can pass its own timestamp to see it refused.
  OutputLedger ledger(std::string now = HandoffJob::now) {
    return OutputLedger(job.db, job.manifest.uid, std::move(now));
  }
  // Folds the three columns into one text, so that one comparison shows the whole identity; a NULL
  // in any of them gives "none".
  std::string temp_of(std::int64_t seq) const {
    return job.one<std::string>(
        "SELECT coalesce(temp_name || ' ' || temp_dev || ' ' || temp_ino, 'none') "
        "FROM handoff_outputs WHERE seq = ?1",
        seq);
  }
};

TEST_F(OutputProgress, AStartedJobIsListedUntilItIsCompletedOrCancelled) {
  const auto listed = [&] {
    std::vector<std::string> jobs;
    for (const UnfinishedJob& unfinished : must(unfinished_jobs(job.db))) {
      jobs.push_back(fmt::format("{} {} {} {}", unfinished.target, name_of(unfinished.state),
                                 unfinished.photos, unfinished.started_at));
    }
    return jobs;
  };
  // The count is of photos, not outputs: A.CR3 and A.xmp make one, B.JPG the other.
  EXPECT_THAT(listed(), ::testing::ElementsAre("package running 2 " + HandoffJob::now));
  must(set_job_state(job.db, job.manifest.uid, JobState::failed, job.now, "io"));
  EXPECT_EQ(listed().size(), 1u) << "a failed job can still be resumed";
  must(set_job_state(job.db, job.manifest.uid, JobState::cancelled, job.now));
  EXPECT_THAT(listed(), ::testing::IsEmpty());
}

TEST_F(OutputProgress, ATemporaryFileIsForgottenOnlyOnceItsOutputIsPlannedAgain) {
  const OutputLedger outputs = ledger();
  must(outputs.set_output_state(0, OutputState::reading));
  // Device 7 and inode 8, which the ledger keeps as the texts "7" and "8".
  must(outputs.record_temp(0, "temp", {7, 8}));
  // Everything matches but the state, which is still `reading`.
  EXPECT_EQ(must_fail(outputs.clear_temp_for_retry(0, "temp", "7", "8")).kind,
            Kind::invalid_transition);
  must(outputs.set_output_state(0, OutputState::verifying));
  must(outputs.plan_again(0));  // Through "failed".
  EXPECT_EQ(must(outputs.row(0)).state, OutputState::planned);
  // Now the state is right but the device is not, and the recorded file has to survive the
  // refusal.
  EXPECT_EQ(must_fail(outputs.clear_temp_for_retry(0, "temp", "9", "8")).kind,
            Kind::invalid_transition);
  EXPECT_EQ(temp_of(0), "temp 7 8");
  must(outputs.clear_temp_for_retry(0, "temp", "7", "8"));
  EXPECT_EQ(temp_of(0), "none");
}

TEST_F(OutputProgress, BlockingAGroupAnswersHowManyOutputsItBlocked) {
  const OutputLedger outputs = ledger();
  must(outputs.set_output_state(0, OutputState::reading));
  // Output 0 is being read, so group 0 is refused as a whole, although its output 1 is untouched.
  EXPECT_EQ(must_fail(outputs.block_group_for_publish_collision(0)).kind, Kind::invalid_transition);
  EXPECT_EQ(must(outputs.block_group_for_publish_collision(1)), 1);
  // The output is already blocked, which is not in flight, so a repeated call succeeds with
  // nothing to do.
  EXPECT_EQ(must(outputs.block_group_for_publish_collision(1)), 0);
  EXPECT_EQ(must_fail(ledger("").block_group_for_publish_collision(1)).message,
            "invalid hand-off input: timestamp");
}

TEST_F(OutputProgress, ACheckOfAPublishedFileMarksItChangedOrClearsTheMark) {
  must(job.write());
  const OutputLedger outputs = ledger();
  const PublishedSignature later{5, {1, 0}};
  // A changed file can be marked without giving a new signature.
  must(outputs.record_published_check(2, std::nullopt, true));
  EXPECT_EQ(must(outputs.row(2)).error_code, OutputCode::published_final_changed);
  must(outputs.record_published_check(2, later, false));
  EXPECT_EQ(must(outputs.row(2)).error_code, std::nullopt);
  // Replaces the signature stored when the file was published.
  EXPECT_EQ(must(outputs.published_signature(2)), later);
  EXPECT_EQ(must_fail(ledger("").record_published_check(2, std::nullopt, true)).message,
            "invalid hand-off input: published check timestamp");
}

}  // namespace
}  // namespace vorlen::handoff::ledger
