#include "native/import/jobs/import_jobs.h"

#include <fmt/core.h>
#include <gmock/gmock.h>

#include <future>

#include "files/mounts.h"
#include "import/jobs/register.h"
#include "testing/fake_clock.h"
#include "testing/hanging_drive.h"
#include "testing/import_rig.h"

namespace vorlen::import_ipc {
namespace {

using import::ImportProblem;
using import::ImportSummary;
using import::ProblemKind;
using ::testing::ElementsAre;
using testing::must;
using testing::must_fail;

// Runs until it is cancelled.
import::ImportResult<ImportSummary> hold(import::ImportEnv&, const import::PreparedImport&,
                                         const CancellationToken& cancel,
                                         const import::ProgressSink&) {
  cancel.wait_for(std::chrono::minutes(1));
  return ImportSummary{import::Cancelled()};
}

class Jobs : public ::testing::Test {
 protected:
  // Of the rig's root unless another is named.
  BoundaryResult<std::string> start(const JobRunner& run = import::execute,
                                    const import::ImportRequest& request = {},
                                    std::optional<std::pair<std::int64_t, Path>> root = {}) {
    return jobs.start_with(host, "job", [&]() -> BoundaryResult<PreparedStart> {
      import::PreparedImport prepared = rig->prepared(request);
      if (root) std::tie(prepared.root_id, prepared.root_path) = *root;
      return PreparedStart{TRY(in_catalog(*rig,
                                          [&](sqlite::Connection& db) {
                                            return import::register_job(db, prepared, "job", "1.0");
                                          })),
                           {},
                           run};
    });
  }

  BoundaryResult<void> resume(const std::string& id, ImportJobs& table,
                              const JobRunner& run = import::execute) {
    return table.resume(host, id, [&](const import::record::StoredJob& stored) {
      return PreparedStart{must(import::prepare_resume(*rig, stored)), {}, run};
    });
  }
  BoundaryResult<void> resume(const std::string& id) { return resume(id, jobs); }

  std::vector<std::string> listed() {
    std::vector<std::string> shown;
    for (const RunningJobDto& job : jobs.list(*rig)) {
      shown.push_back(job.progress.job_id + " " + std::string(json::tag_of(job.progress.phase)));
    }
    return shown;
  }

  std::vector<std::string> stored_states() {
    return rig->catalog.all<std::string>("SELECT state FROM import_jobs ORDER BY id");
  }

  std::shared_ptr<testing::ImportRig> rig = std::make_shared<testing::ImportRig>();
  JobHost host{rig, {}};
  ImportJobs jobs;
};

TEST_F(Jobs, EightWaitTheirTurnAndWhatCannotBeResumedIsTrimmedFirst) {
  const std::string first = must(start(hold));
  for (int i = 0; i < 8; ++i) must(start());
  EXPECT_EQ(must_fail(start()).code, ImportErrorCode::import_queue_full);
  EXPECT_EQ(must_fail(jobs.discard(*rig, first)).code, ImportErrorCode::job_not_stopped);
  EXPECT_EQ(must_fail(resume("import-2")).code, ImportErrorCode::job_not_resumable);
  EXPECT_TRUE(must(jobs.cancel("import-3")));
  must(start());

  EXPECT_TRUE(must(jobs.cancel(first)));
  jobs.wait_for_threads();
  must(start());
  jobs.wait_for_threads();
  EXPECT_THAT(listed(), ElementsAre("import-1 cancelled", "import-3 cancelled"));
  EXPECT_EQ(must_fail(jobs.status("import-2")).code, ImportErrorCode::job_not_found);

  must(resume(first));
  jobs.wait_for_threads();
  must(jobs.discard(*rig, "import-3"));
  EXPECT_EQ(stored_states().front(), "completed");
  EXPECT_THAT(listed(), ElementsAre());
}

TEST_F(Jobs, NoMoreThanEightCancelledJobsAreKept) {
  const std::string holder = must(start(hold));
  for (int round = 0; round < 2; ++round) {
    std::vector<std::string> queued;
    for (int i = 0; i < 8; ++i) queued.push_back(must(start()));
    for (const std::string& job : queued) EXPECT_TRUE(must(jobs.cancel(job)));
  }
  EXPECT_TRUE(must(jobs.cancel(holder)));
  jobs.wait_for_threads();
  must(start());
  jobs.wait_for_threads();
  std::vector<std::string> kept;
  for (int i = 10; i <= 17; ++i) kept.push_back(fmt::format("import-{} cancelled", i));
  EXPECT_EQ(listed(), kept) << "the job that completed last went before them";
  EXPECT_EQ(must_fail(jobs.status(holder)).code, ImportErrorCode::job_not_found);
  EXPECT_EQ(std::ranges::count(stored_states(), "cancelled"), 17) << "the catalog keeps them";
}

TEST_F(Jobs, APanicFailsItsJobAndTheNextOneRuns) {
  must(start(hold));
  must(start(
      [](auto&&...) -> import::ImportResult<ImportSummary> { throw std::logic_error("bug"); }));
  must(start());
  must(jobs.cancel("import-1"));
  jobs.wait_for_threads();
  EXPECT_THAT(stored_states(), ElementsAre("cancelled", "failed", "completed"));
}

// A quit that the page cannot ask about warns of a copy, whose source may hold the only copy of
// what is left, and not of an import in place.
TEST_F(Jobs, OnlyACopyUnderWayIsCopying) {
  for (const bool card : {false, true}) {
    std::promise<void> told;
    must(start([&](import::ImportEnv& env, const import::PreparedImport& prepared,
                   const CancellationToken& cancel, const import::ProgressSink& sink) {
      import::ImportProgress progress;
      progress.counts.card = card;
      sink(progress);
      told.set_value();
      return hold(env, prepared, cancel, sink);
    }));
    told.get_future().wait();
    EXPECT_EQ(jobs.is_copying(), card);
    must(jobs.cancel(*jobs.running_id()));
    jobs.wait_for_threads();
    EXPECT_FALSE(jobs.is_copying());
  }
}

TEST_F(Jobs, WhatAQuitStoppedComesBackInterruptedWithItsReportAndDoesNotStart) {
  rig->photos.write("folder/notes.txt", "");
  must(start());
  jobs.wait_for_threads();
  must(start(hold));
  must(start());
  jobs.reset();
  jobs.wait_for_threads();

  EXPECT_THAT(listed(),
              ElementsAre("import-4 interrupted", "import-5 interrupted", "import-6 completed"));
  EXPECT_TRUE(jobs.is_idle());
  EXPECT_THAT(
      must(jobs.inspect("import-6", [](const JobRecord& job) { return job.report.problems; })),
      ElementsAre(import::ImportProblem("notes.txt", import::ProblemKind::unsupported)));
}

// A launch cannot know whether the card of an earlier run's copy left and came back meanwhile,
// holding more: found in, it is told as back. A copy of this run knows its card has stayed.
TEST_F(Jobs, AFinishedCopyOfAnEarlierRunFindsItsCardBack) {
  must(start());
  jobs.wait_for_threads();
  const auto card_in = [&](const std::string& id) -> std::optional<bool> {
    const std::uint64_t seq = must(jobs.inspect(id, [](const JobRecord& job) { return job.seq; }));
    const std::optional<JobProgress> told = jobs.note_card_in({id, seq}, true);
    if (!told) return std::nullopt;
    return std::get<phase::Completed>(told->phase).card_back;
  };
  EXPECT_EQ(card_in("import-1"), std::nullopt);
  must(rig->db().execute("UPDATE import_jobs SET safe_to_eject = 1"));  // As a verified copy is.
  jobs.reset();
  (void)jobs.list(*rig);  // As a launch does, which brings back the copy as import-2.
  EXPECT_EQ(card_in("import-2"), true);
  EXPECT_EQ(card_in("import-2"), std::nullopt) << "told once";

  // What the import sheet's read of it found, where that came before the card was seen back.
  jobs.reset();
  (void)jobs.list(*rig);
  const std::uint64_t seq =
      must(jobs.inspect("import-3", [](const JobRecord& job) { return job.seq; }));
  EXPECT_EQ(jobs.note_card_read({"import-3", seq}, 1), std::nullopt);
  const std::optional<JobProgress> back = jobs.note_card_in({"import-3", seq}, true);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::get<phase::Completed>(back->phase).card_new, json::Decimal(1u));
}

TEST_F(Jobs, JobsThatTheirLibraryTakesAlongAreLastHeardOfAsInterrupted) {
  Guarded<std::map<std::string, JobProgress>> latest;
  host.hooks.progress = [&](const JobProgress& progress) {
    const auto heard = latest.lock();
    auto [known, is_new] = heard->try_emplace(progress.job_id, progress);
    // Events may overtake each other; the page keeps the one of the highest sequence number.
    if (!is_new && progress.seq > known->second.seq) known->second = progress;
  };
  must(start(hold));
  must(start());
  jobs.reset();
  jobs.wait_for_threads();

  const auto heard = latest.lock();
  ASSERT_EQ(heard->size(), 2);
  for (const auto& [job_id, progress] : *heard) {
    EXPECT_EQ(json::tag_of(progress.phase), "interrupted") << job_id;
  }
  EXPECT_THAT(stored_states(), ElementsAre("running", "waiting"));
}

// A run of a card copy that a quit stops: it reports one damaged file, then takes in a last batch
// with another one as it stops.
struct QuitRun {
  std::promise<void> reported;

  import::ImportResult<ImportSummary> operator()(import::ImportEnv&, const import::PreparedImport&,
                                                 const CancellationToken& cancel,
                                                 const import::ProgressSink& progress) {
    import::ImportProgress first{import::ImportPhase::cataloguing};
    first.counts.imported = 3;
    first.news = {
        {{"DCIM/1.jpg", ProblemKind::cut_short}, {"DCIM/2.jpg", ProblemKind::unreadable}}, 0, 2};
    progress(first);
    reported.set_value();
    cancel.wait_for(std::chrono::minutes(1));
    ImportSummary stopped{import::Cancelled()};
    stopped.counts.imported = 5;
    stopped.report = {{{"DCIM/1.jpg", ProblemKind::cut_short},
                       {"DCIM/3.jpg", ProblemKind::cut_short},
                       {"DCIM/2.jpg", ProblemKind::unreadable}},
                      0,
                      3};
    return stopped;
  }
};

// A resumed run catalogues only what the first did not, and meets the unreadable file again.
import::ImportResult<ImportSummary> resumed_run(import::ImportEnv&, const import::PreparedImport&,
                                                const CancellationToken&,
                                                const import::ProgressSink&) {
  ImportSummary done{import::Completed()};
  done.counts.imported = 4;
  done.counts.already_present = 6;
  done.report = {{{"DCIM/4.jpg", ProblemKind::cut_short},
                  {"DCIM/2.jpg", ProblemKind::unreadable},
                  {"DCIM/5.jpg", ProblemKind::already_imported}},
                 0,
                 2};
  return done;
}

TEST_F(Jobs, AJobResumedAfterARestartReportsWhatEveryRunFoundAndCountsWhatItAdded) {
  auto quit_run = std::make_shared<QuitRun>();
  const auto stopping = quit_run->reported.get_future();
  const std::string id = must(start([quit_run](auto&&... args) { return (*quit_run)(args...); }));
  stopping.wait();
  const testing::Added unpreviewable = rig->catalog.add_photo();
  rig->catalog.run("UPDATE images SET import_job_id = (SELECT id FROM import_jobs)");
  EXPECT_THAT(jobs.note_preview_problem(*rig, {unpreviewable.uid}, import::ProblemKind::no_preview),
              ElementsAre());
  jobs.reset();  // The quit.
  jobs.wait_for_threads();
  EXPECT_EQ(
      rig->catalog.one<std::int64_t>("SELECT json_extract(counts, '$.imported') FROM import_jobs"),
      5)
      << "the last batch is counted";

  ImportJobs restarted;
  ASSERT_THAT(restarted.list(*rig), ::testing::SizeIs(1));
  const std::string again = restarted.list(*rig).front().progress.job_id;
  must(resume(again, restarted, resumed_run));
  restarted.wait_for_threads();

  const auto [report, counts] = must(restarted.inspect(
      again, [](const JobRecord& job) { return std::pair(job.report, job.counts); }));
  EXPECT_THAT(
      report.problems,
      ElementsAre(ImportProblem("DCIM/2.jpg", ProblemKind::unreadable),
                  ImportProblem("1.jpg", ProblemKind::cut_short),
                  ImportProblem("3.jpg", ProblemKind::cut_short),
                  ImportProblem("DCIM/4.jpg", ProblemKind::cut_short),
                  ImportProblem(rig->catalog.one<std::string>("SELECT filename FROM images"),
                                ProblemKind::no_preview)))
      << "what was noted beside the run that the quit left is kept";
  EXPECT_EQ(report.attention, 5);
  EXPECT_EQ(counts.imported, 9);
  EXPECT_EQ(counts.already_present, 1) << "the files that the first run added are not among them";
  EXPECT_EQ(rig->catalog.one<std::int64_t>(
                "SELECT json_extract(plan, '$.report.attention') FROM import_jobs"),
            5);
}

// The first previews are made while the import goes on, and may fail after it has ended.
TEST_F(Jobs, PhotosOfWhichNoPreviewCouldBeMadeJoinTheReportOfTheirImport) {
  rig->add_jpeg("a.jpg");
  rig->photos.write("b.nef", "not a photo");
  const std::string done = must(start());
  jobs.wait_for_threads();
  const std::string running = must(start(hold));
  const auto uid_of = [&](std::string_view name) {
    return rig->catalog.one<std::string>("SELECT uid FROM images WHERE filename = ?1", name);
  };
  rig->catalog.run("UPDATE images SET import_job_id = (SELECT max(id) FROM import_jobs)");
  EXPECT_THAT(
      jobs.note_preview_problem(*rig, {uid_of("a.jpg"), "gone"}, import::ProblemKind::no_preview),
      ElementsAre())
      << "a running job tells of it at its end";
  rig->catalog.run("UPDATE images SET import_job_id = (SELECT min(id) FROM import_jobs)");
  const std::vector<JobProgress> told = jobs.note_preview_problem(
      *rig, {uid_of("a.jpg"), uid_of("b.nef")}, import::ProblemKind::no_preview);
  ASSERT_THAT(told, ::testing::SizeIs(1));
  EXPECT_EQ(std::get<phase::Completed>(told.front().phase).attention, 2)
      << "the damaged file is not counted twice";
  EXPECT_THAT(jobs.note_preview_problem(*rig, {uid_of("a.jpg")}, import::ProblemKind::no_preview),
              ElementsAre());

  must(jobs.cancel(running));
  jobs.wait_for_threads();
  const auto problems_of = [&](const std::string& id) {
    return must(jobs.inspect(id, [](const JobRecord& job) { return job.report.problems; }));
  };
  EXPECT_THAT(problems_of(done), ElementsAre(ImportProblem("/b.nef", ProblemKind::cut_short),
                                             ImportProblem("/a.jpg", ProblemKind::no_preview)));
  EXPECT_THAT(problems_of(running), ElementsAre(ImportProblem("/a.jpg", ProblemKind::no_preview)));
  EXPECT_THAT(rig->catalog.all<std::int64_t>(
                  "SELECT json_extract(plan, '$.report.attention') FROM import_jobs ORDER BY id"),
              ElementsAre(2, 1));

  // A dismissed job has been seen, and its report stays gone.
  rig->catalog.run("UPDATE images SET import_job_id = (SELECT max(id) FROM import_jobs)");
  must(jobs.discard(*rig, running));
  jobs.reset();
  EXPECT_THAT(jobs.note_preview_problem(*rig, {uid_of("a.jpg"), uid_of("b.nef")},
                                        import::ProblemKind::no_preview),
              ElementsAre());
  EXPECT_EQ(rig->catalog.one<std::int64_t>(
                "SELECT count(*) FROM import_jobs WHERE json_extract(plan, '$.report') IS NULL"),
            1);
}

}  // namespace
}  // namespace vorlen::import_ipc

namespace vorlen::import_ipc {
namespace {

// A rig on a clock of the test's own, whose folder can stop answering like a card that hangs.
struct ClockedRig : testing::ImportRig {
  const Clock& clock() const override { return fake; }
  testing::FakeClock fake;
};

// Holds its run until `open` is set, like an import of another card.
struct Gate {
  JobRunner runner() {
    return [opened = opened](auto&&...) -> import::ImportResult<ImportSummary> {
      opened.wait();
      return ImportSummary{import::Completed()};
    };
  }
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
};

class StuckJobs : public Jobs {
 protected:
  // Each folder is a drive of its own, as the mount table tells.
  StuckJobs() {
    rig = clocked;
    host = {rig, {}};
    other_root = rig->catalog.add_root(other_card.path());
    files::set_mount_source([drives = std::vector{rig->photos.path(), other_card.path(),
                                                  card_a.path(), card_b.path(), studio.path()}] {
      files::MountTable table{{{"/dev/root", "/", "ext4", {}, 1}}};
      std::uint64_t device = 1;
      for (const Path& drive : drives)
        table.mounts.push_back({"/dev/sd", drive, "exfat", {}, ++device});
      return table;
    });
  }
  ~StuckJobs() override { files::set_mount_source(nullptr); }

  // Starts a copy from `card` into the rig's root, which waits on `waits_at`, or runs `run`.
  BoundaryResult<std::string> copy(const testing::TempDir& card, const Path& waits_at,
                                   JobRunner run = {}) {
    auto whereabouts = std::make_shared<import::copy::Whereabouts>();
    if (!run) {
      run = [whereabouts, waits_at](auto&&...) -> import::ImportResult<ImportSummary> {
        const import::copy::Whereabouts::Visit here(whereabouts.get(), waits_at);
        (void)files::Dir::open(waits_at);
        return ImportSummary{import::Completed()};
      };
    }
    return jobs.start_with(host, "card", [&]() -> BoundaryResult<PreparedStart> {
      const import::PreparedImport prepared = rig->prepared({});
      return PreparedStart{TRY(in_catalog(*rig,
                                          [&](sqlite::Connection& db) {
                                            return import::register_job(db, prepared, "card",
                                                                        "1.0");
                                          })),
                           {},
                           run,
                           {card.path(), rig->photos.path(), studio.path(), whereabouts}};
    });
  }

  // Runs the jobs' watch past the silence of a job that `hang` holds.
  void fall_silent() {
    hang->wait_for_victim();
    clocked->fake.advance(ImportJobs::silence_limit);
    jobs.notice_unanswered();
  }

  JobProgress phase_of(const std::string& id) { return must(jobs.status(id)); }

  // Starts an import of a folder of the rig's root that stops answering once the import runs.
  std::string start_stuck() {
    rig->photos.write("card/a.jpg", "");
    // Mounted from the start, as a drive is before it stops answering: the import would take a
    // drive mounted afterwards under its folder for the folder gone.
    hang.emplace(rig->photos / "card", testing::HangingDrive::Reach::every_call, false);
    std::promise<void> armed;
    const std::string id = must(start(
        [&](auto&&... args) {
          hang->hang();
          armed.set_value();
          return import::execute(args...);
        },
        {.subfolder = "card"}));
    armed.get_future().wait();
    hang->wait_for_victim();
    return id;
  }

  // A job whose source stops answering tells so after its limit, and the queue goes on past it
  // with the imports of other sources; those of its own card wait, and it ends once its source
  // answers.
  // With `by_watch`, the running job's own watch notices it, as it does when nothing else comes.
  void let_past_after(Duration limit, bool is_cancelled, bool by_watch) {
    std::promise<void> one_ended;
    std::atomic<bool> told = false;  // Each job has a copy of the hook.
    host.hooks.finished = [&] {
      if (!told.exchange(true)) one_ended.set_value();
    };
    std::promise<void> noticed;
    std::atomic<bool> heard = false;
    host.hooks.progress = [&](const JobProgress& progress) {
      if (json::tag_of(progress.phase) == "not_answering" && !heard.exchange(true)) {
        noticed.set_value();
      }
    };
    const std::string stuck = start_stuck();
    if (is_cancelled) {
      EXPECT_TRUE(must(jobs.cancel(stuck)));
    }

    clocked->fake.advance(limit - std::chrono::milliseconds(1));
    Gate other;
    const std::string beside =
        must(start(other.runner(), {}, std::pair(other_root, other_card.path())));
    EXPECT_THAT(listed(), ElementsAre(stuck + " scanning", beside + " queued"));

    clocked->fake.advance(std::chrono::milliseconds(1));
    if (by_watch) {
      noticed.get_future().wait();
    } else {
      jobs.notice_unanswered();
    }
    ASSERT_THAT(listed(), ElementsAre(beside + " scanning", stuck + " not_answering"));
    const std::string same_card = must(start());
    other.open.set_value();
    one_ended.get_future().wait();
    EXPECT_THAT(listed(), ElementsAre(stuck + " not_answering", same_card + " queued"));
    EXPECT_FALSE(jobs.is_idle());

    hang->answer();
    jobs.wait_for_threads();
    hang.reset();
    EXPECT_THAT(stored_states(),
                ElementsAre(is_cancelled ? "cancelled" : "completed", "completed", "completed"))
        << "it ended as it would have, and then the job of its card ran";
    EXPECT_TRUE(jobs.is_idle());
  }

  std::shared_ptr<ClockedRig> clocked = std::make_shared<ClockedRig>();
  testing::TempDir other_card;
  testing::TempDir card_a;
  testing::TempDir card_b;
  testing::TempDir studio;  // A copy's backup.
  std::int64_t other_root = 0;
  std::optional<testing::HangingDrive> hang;
};

TEST_F(StuckJobs, ACancelThatDoesNotEndInTimeLetsTheImportsOfOtherCardsRun) {
  let_past_after(ImportJobs::cancel_limit, true, true);
}

TEST_F(StuckJobs, AnImportThatTellsNothingForLongLetsTheImportsOfOtherCardsRun) {
  let_past_after(ImportJobs::silence_limit, false, false);
}

// The copies of two cards share their destination, which is their root: only the card that hangs
// holds its own copy up.
TEST_F(StuckJobs, ASecondCardIsCopiedIntoTheSameFolderWhileTheFirstCardHangs) {
  hang.emplace(card_a.path(), testing::HangingDrive::Reach::every_call);
  const std::string stuck = must(copy(card_a, card_a.path()));
  fall_silent();
  const auto answering = std::get<phase::NotAnswering>(phase_of(stuck).phase);
  EXPECT_EQ(answering.drive, UnansweredDrive::source);

  Gate other;
  const std::string second = must(copy(card_b, {}, other.runner()));
  EXPECT_THAT(listed(), ElementsAre(second + " scanning", stuck + " not_answering"));
  other.open.set_value();
  for (int tries = 0; tries < 1000 && listed().size() > 1; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_THAT(listed(), ElementsAre(stuck + " not_answering")) << "the second card's copy ended";
  hang.reset();
  jobs.wait_for_threads();
  EXPECT_THAT(stored_states(), ElementsAre("completed", "completed"));
}

// A copy that hangs while it writes, or while it reads the library's copy of a duplicate in another
// folder of the library, tells which drive does not answer, and the jobs that reach that drive
// wait for it, whatever their card.
TEST_F(StuckJobs, ACopyThatHangsOnItsDestinationOrBackupOrAnotherFolderNamesThatDrive) {
  for (const UnansweredDrive at :
       {UnansweredDrive::destination, UnansweredDrive::backup, UnansweredDrive::library}) {
    SCOPED_TRACE(name_of(at));
    const Path drive = at == UnansweredDrive::backup        ? studio.path()
                       : at == UnansweredDrive::destination ? rig->photos.path()
                                                            : other_card.path();
    hang.emplace(drive);
    const std::string stuck = must(copy(card_a, drive));
    fall_silent();
    const auto answering = std::get<phase::NotAnswering>(phase_of(stuck).phase);
    EXPECT_EQ(answering.drive, at);
    EXPECT_EQ(answering.label, drive.filename().native());

    // The other folder's own import waits; a copy of another card into the library goes on.
    const JobRunner done = [](auto&&...) -> import::ImportResult<ImportSummary> {
      return ImportSummary{import::Completed()};
    };
    const std::string second = at == UnansweredDrive::library
                                   ? must(start(done, {}, std::pair(other_root, other_card.path())))
                                   : must(copy(card_b, card_b.path()));
    EXPECT_THAT(listed(), ElementsAre(stuck + " not_answering", second + " queued"));
    hang.reset();
    jobs.wait_for_threads();
    EXPECT_THAT(listed(), ElementsAre());
  }
}

}  // namespace
}  // namespace vorlen::import_ipc
