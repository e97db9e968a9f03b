/*
 * Tests the job records against the database of an import rig: their stored JSON form, the list
 * after a restart, pruning, and whether a card is in use. Jobs are made and moved through the
 * functions under test, and direct UPDATE statements add only what those cannot produce, such as
 * old dates and damaged rows.
 */
#include "import/jobs/record.h"

#include <gmock/gmock.h>

#include "testing/import_rig.h"

namespace vorlen::import::record {
namespace {

using testing::must;

class JobRecords : public ::testing::Test {
 protected:
  // Gives no source locator, so these are all in-place jobs.
  JobId add(std::string label = "job") {
    return must(insert_job(db, {std::move(label), {}, "1.0", {}, rig.root_id}));
  }

  // finish stamps the current time, so the date can be moved back only after it. The prune within
  // finish therefore still sees this job as new.
  JobId add_finished(JobState state, int days_ago, std::uint64_t attention = 0,
                     const ImportCounts& counts = {}) {
    const JobId id = add();
    must(set_report(db, id, {.attention = attention}));
    must(finish(db, id, state, counts));
    must(
        db.execute("UPDATE import_jobs SET finished_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?2) "
                   "WHERE id = ?1",
                   id, std::to_string(-days_ago) + " days"));
    return id;
  }

  bool exists(JobId id) { return must(load(db, id)).has_value(); }

  testing::ImportRig rig;
  // Bound to the rig's connection, so it must be declared after the rig.
  sqlite::Connection& db = rig.db();
};

TEST(JobPlans, KeepTheirStoredForm) {
  const std::string stored =
      R"({"v":1,"kind":"rescan","grouping":{"kind":"per_day","boundary_hour":4},"choices":[)"
      R"({"key":"a","shoot":{"kind":"new","name":"A","description":null,"color":"red","genre":null}},)"
      R"({"key":"b","shoot":{"kind":"existing","shoot_uid":"u"}},{"key":"c","shoot":{"kind":"none"}}],)"
      R"("shoots":{"a":"v"}})";
  // Compares text, so the order of the fields and the written nulls are part of the stored form.
  EXPECT_EQ(json::write(must(json::read<JobPlan>(stored))), stored);

  // A plan without a kind or `copy_other` must still be read, with defaults in their place.
  const JobPlan old = must(json::read<JobPlan>(
      R"({"v":7,"grouping":{"kind":"single"},"choices":[],"copy":{"boundary_hour":0,"layout":
         {"folder_template":"","split_raw_jpg":true,"file_name_template":"","collision":"keep_both"}}})"));
  EXPECT_EQ(old.kind, ImportJobKind::import);
  EXPECT_TRUE(must(old.copy).copy_other);
  // A count with an unknown name is ignored.
  EXPECT_EQ(must(json::read<ImportCounts>(R"({"imported":3,"later":1})")),
            ImportCounts{.imported = 3});
  // Zero counts are written too, so adding or removing a count changes this number.
  EXPECT_EQ(json::to_value(ImportCounts()).as_object()->size(), 49U);
}

TEST_F(JobRecords, ARestartListsWaitingThenInterruptedThenFinishedJobs) {
  must(finish(db, add("failed"), JobState::failed));
  must(finish(db, add("went well"), JobState::completed));
  must(finish(db, add("card"), JobState::completed,
              ImportCounts{.all_verified = true, .card = true}));
  must(enter_running(db, add("was running")));
  const JobId second = add("second");
  must(enter_queue(db, second));
  must(enter_queue(db, add("first")));
  // Queued at 1, with "first" at 2, this job now moves to 3 and so comes after "first".
  must(enter_queue(db, second));
  must(db.execute("UPDATE import_jobs SET plan = '{}' WHERE id = ?1", add("unreadable")));

  const std::vector<StoredJob> jobs = must(interrupt_stale(db));
  std::vector<std::string> labels;
  for (const StoredJob& job : jobs) labels.push_back(job.label);
  // "went well" is missing because it has neither a report nor a card to eject, and "unreadable"
  // because its plan cannot be read.
  EXPECT_THAT(labels, ::testing::ElementsAre("first", "second", "was running", "failed", "card"));
  EXPECT_EQ(jobs[2].state, JobState::interrupted);
}

TEST_F(JobRecords, ARowThatCannotBeDecodedIsLeftOutAndHidesNoJobAfterIt) {
  must(enter_running(db, add("was running")));
  must(enter_queue(db, add("damaged")));
  must(db.execute("UPDATE import_jobs SET uid = x'00', subfolder = 7 WHERE label = 'damaged'"));
  const std::vector<StoredJob> jobs = must(interrupt_stale(db));
  ASSERT_EQ(jobs.size(), 1U) << "the damaged job comes first";
  EXPECT_EQ(jobs[0].label, "was running");
  EXPECT_EQ(jobs[0].state, JobState::interrupted);
  // The damaged row is left out of the list but not deleted.
  EXPECT_EQ(must(db.one<std::int64_t>("SELECT COUNT(*) FROM import_jobs")), 2);
}

TEST_F(JobRecords, PruningSparesTheRecentAndThoseThatNeedAttention) {
  const JobId old = add_finished(JobState::completed, 31);
  const JobId troubled = add_finished(JobState::completed, 99, 3);
  const JobId cancelled_early =
      add_finished(JobState::cancelled, 99, 2, {.imported = 1, .copy_files = 9});
  const JobId cancelled_late =
      add_finished(JobState::cancelled, 99, 2, {.copy_files = 9, .copied = 1});
  const JobId recent = add_finished(JobState::failed, 29);
  for (int i = 0; i < 18; ++i) add_finished(JobState::completed, 1);
  must(prune(db));
  // The 18 jobs from yesterday and the one of 29 days ago are newer, which makes 19.
  EXPECT_TRUE(exists(old)) << "it is the 20th newest";

  for (int i = 0; i < 2; ++i) add_finished(JobState::completed, 1);
  // With 20 newer jobs from yesterday, the others have only their own grounds to stay. The one of
  // 29 days is within the limit, and attention keeps the troubled one. Of the cancelled two, the
  // early one has copied nothing of its 9 files, so its one import does not count.
  EXPECT_EQ(std::tuple(exists(old), exists(troubled), exists(cancelled_early),
                       exists(cancelled_late), exists(recent)),
            std::tuple(false, true, false, true, true));
}

TEST_F(JobRecords, ACardIsBusyOnlyWhileItsCopyIsUnfinished) {
  // The last value is the source locator, whose presence alone makes this a copy job.
  NewJob job{"card", {}, "1.0", {}, rig.root_id, "", "{}"};
  job.plan.copy = {.card = true};
  job.identity.folder.volume = "1A2B-3C4D";
  const JobId id = must(insert_job(db, job));
  // The same id in lower case and without its dash must match.
  EXPECT_TRUE(must(has_active_card_job(db, "1a2b3c4d")));
  EXPECT_FALSE(must(has_active_card_job(db, "FFFF-0000")));

  must(enter_running(db, id));
  EXPECT_FALSE(must(discard(db, id)));
  must(set_state(db, id, JobState::interrupted));
  // An interrupted copy no longer holds the card.
  EXPECT_FALSE(must(has_active_card_job(db, "1A2B-3C4D")));

  // A copy of a folder within the card reads from it too, and may be ejected once verified.
  job.plan.copy = {.on_card = true};
  const JobId within = must(insert_job(db, job));
  EXPECT_TRUE(must(has_active_card_job(db, "1A2B-3C4D")));
  // Still waiting, yet it counts as copying already.
  EXPECT_TRUE(must(is_copying_from_card(db, "1A2B-3C4D")));
  must(enter_running(db, within));
  must(finish(db, within, JobState::completed, ImportCounts{.all_verified = true, .on_card = true},
              std::nullopt));
  EXPECT_FALSE(must(has_active_card_job(db, "1A2B-3C4D")));
  EXPECT_EQ(must(db.one<bool>("SELECT safe_to_eject FROM import_jobs WHERE id = ?1", within)),
            true);
}

}  // namespace
}  // namespace vorlen::import::record
