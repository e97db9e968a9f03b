#include "handoff/writer/runner.h"

#include <gmock/gmock.h>

#include <fstream>
#include <future>
#include <map>

#include "base/hash.h"
#include "base/scope_exit.h"
#include "catalog/roots/identity_backfill.h"
#include "files/drive.h"
#include "files/interceptor.h"
#include "files/mounts.h"
#include "files/paths.h"
#include "handoff/ledger/presets.h"
#include "handoff/writer/start.h"
#include "testing/exiftool.h"
#include "testing/handoff_job.h"
#include "testing/hanging_drive.h"
#include "testing/photo_files.h"
#include "testing/power_cut.h"

namespace vorlen::handoff {
namespace {

using namespace vorlen::testing;
using files::DiskCall;
using files::DiskOp;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string large_raw(2'500'000, 'r');

// Its outputs are A.CR3, A.xmp and B.JPG.
struct Package : HandoffJob {
  Package() {
    add_file("A.CR3", large_raw);
    add_file("B.JPG", "jpeg");
    start(PackageOptions{});
  }

  void expect_delivered() const {
    EXPECT_EQ(states(), "completed: published published published");
    ASSERT_THAT(temp.files("out"), ElementsAre("A.CR3", "A.xmp", "B.JPG"));
    EXPECT_TRUE(temp.read("out/A.CR3") == large_raw);
    EXPECT_EQ(temp.read("out/B.JPG"), "jpeg");
  }
};

// Runs `act` before the first disk call of a kind that concerns a temporary file.
template <class Act>
files::Interceptor before_first(DiskOp op, Act act) {
  return files::Interceptor([=, done = false](const DiskCall& call) mutable -> IoResult<void> {
    if (done || call.op != op || !call.path().native().contains(".vorlen-partial-")) return {};
    done = true;
    return act(call);
  });
}

TEST(HandoffRun, CopiesAreIdenticalAndAnEditorsLaterChangeIsNoticed) {
  Package job;
  EXPECT_TRUE(must(job.write()).verified_job);
  job.expect_delivered();
  EXPECT_EQ(fs::last_write_time(job.temp / "out/A.CR3"),
            fs::last_write_time(job.temp / "photos/A.CR3"));
  EXPECT_THAT(job.temp.files("photos"), ElementsAre("A.CR3", "B.JPG"));

  std::ofstream(job.temp / "out/B.JPG") << "edited";
  EXPECT_TRUE(must_fail(job.write()).is(WriterFault::invalid_manifest));
  const JobReport report = must(report_job(job.db, job.manifest));
  EXPECT_FALSE(report.verified_job);
  EXPECT_THAT(report.changed_output_sequences, ElementsAre(2));
}

// Another frame copied over an original after its import is not delivered under the original's
// name, whether or not it has the same size; the other photos go on.
TEST(HandoffRun, AnOriginalChangedSinceImportIsLeftOutAndCounted) {
  for (const std::string replacement : {"JPEG", "another frame"}) {
    SCOPED_TRACE(replacement);
    HandoffJob job;
    job.add_file("A.CR3", large_raw);
    job.add_file("B.JPG", "jpeg");
    job.add_file("C.JPG", "c");
    must(catalog::identity_backfill::run(job.db));
    std::ofstream(job.temp / "photos/B.JPG") << replacement;

    job.start(PackageOptions{});
    const JobReport report = must(job.write());
    EXPECT_THAT(job.temp.files("out"), ElementsAre("A.CR3", "A.xmp", "C.JPG"));
    EXPECT_EQ(std::tuple(report.blocked_photos, report.changed_since_import), std::tuple(1U, 1U));
    EXPECT_FALSE(report.verified_job);
    const auto& blocked = job.manifest.groups.at(1).disposition;
    EXPECT_EQ(blocked, Disposition(BlockReason{BlockKind::changed_since_import, Slot::image}));
  }
}

// A delivered file that cannot be read back is not verified, and is cleared once it can be.
TEST(HandoffRun, ADeliveredFileThatCannotBeReadBackIsFlaggedUntilItCanBe) {
  for (const DiskOp op : {DiskOp::stat, DiskOp::read}) {
    SCOPED_TRACE(name_of(op));
    Package job;
    must(job.write());
    // A later time, with the same bytes, has the file read again.
    fs::last_write_time(job.temp / "out/B.JPG", fs::last_write_time(job.temp / "out/B.JPG") + 1s);
    {
      const files::Interceptor fault([op](const DiskCall& call) -> IoResult<void> {
        if (call.op != op || !call.path().native().ends_with("/out/B.JPG")) return {};
        return fail(IoError::from_errno(EIO));
      });
      (void)job.write();
    }
    const JobReport unread = must(report_job(job.db, job.manifest));
    EXPECT_FALSE(unread.verified_job);
    EXPECT_THAT(unread.changed_output_sequences, ElementsAre(2));
    (void)job.write();
    EXPECT_TRUE(must(report_job(job.db, job.manifest)).verified_job);

    std::ofstream(job.temp / "out/B.JPG") << "edited";
    (void)job.write();
    EXPECT_THAT(must(report_job(job.db, job.manifest)).changed_output_sequences, ElementsAre(2));
  }
}

// A stop that is thrown past the writer leaves the disk and the ledger as a kill at that call does:
// no destructor on the way writes to either.
TEST(HandoffRun, KilledAtAnyDiskCallItResumesToExactlyThePlannedFiles) {
  struct Killed {};
  int kills = 0;
  for (bool killed = true; killed; ++kills) {
    Package job;
    killed = false;
    try {
      const files::Interceptor kill([&, calls = 0](const DiskCall& call) mutable -> IoResult<void> {
        const bool writes = call.op == DiskOp::create || call.op >= DiskOp::write;
        const bool in_destination = call.path().native().contains("/out/");
        if ((writes || in_destination) && calls++ == kills) throw Killed{};
        return {};
      });
      // The throw must pass through the runner's own thread.
      must(job.write({.through_drives = false}));
    } catch (const Killed&) {
      killed = true;
      job.resume();
      EXPECT_TRUE(must(job.write()).verified_job);
    }
    SCOPED_TRACE(kills);
    job.expect_delivered();
  }
  EXPECT_GT(kills, 30);
}

// All that the ledger holds of the job.
std::string ledger_of(const HandoffJob& job) {
  return job.one<std::string>(R"(
      SELECT (SELECT state || coalesce(finished_at, '') || coalesce(error_code, '') ||
                offline_attempts FROM handoff_jobs) || group_concat(
        seq || state || coalesce(error_code, '') || coalesce(temp_name, '') ||
        coalesce(expected_hash, '') || coalesce(published_hash, '') || updated_at, ';')
      FROM handoff_outputs)");
}

// A run that waits on a drive holds no connection meanwhile, and one closed under it at any of its
// calls on the disk ends the run at its next call to the ledger, which has not changed since; the
// next run delivers exactly the planned files.
TEST(HandoffRun, ALedgerClosedAtAnyDiskCallEndsTheRunAsAKillDoes) {
  int closes = 0;
  for (bool closed = true; closed; ++closes) {
    SCOPED_TRACE(closes);
    Package job;
    const auto link = std::make_shared<ledger::LedgerLink>(job.db);
    std::optional<std::string> at_close;
    std::future<void> closing;
    closed = false;
    {
      const files::Interceptor close(
          [&, calls = 0](const DiskCall& call) mutable -> IoResult<void> {
            const bool writes = call.op == DiskOp::create || call.op >= DiskOp::write;
            const bool in_destination = call.path().native().contains("/out/");
            if (!(writes || in_destination) || calls++ != closes) return {};
            closing = std::async(std::launch::async, [&] { link->close(); });
            if (closing.wait_for(5s) != std::future_status::ready) {
              ADD_FAILURE() << "the disk is called with the ledger held";
              return {};
            }
            at_close = ledger_of(job);
            return {};
          });
      const WriterResult<JobReport> ended =
          run_job(link, job.destinations, job.roots, job.manifest, "2024-05-17T11:00:00Z");
      closed = at_close.has_value();
      if (closed) {
        EXPECT_FALSE(ended);
      }
    }
    if (!closed) break;
    EXPECT_EQ(ledger_of(job), *at_close) << "the ledger was written after it was closed";
    EXPECT_EQ(job.one<std::string>("SELECT state FROM handoff_jobs"), "running");
    job.resume();
    EXPECT_TRUE(must(job.write()).verified_job);
    job.expect_delivered();
  }
  EXPECT_GT(closes, 30);
}

// What a hand-off left in a folder: the files by name, with their hashes if `bytes` is set.
std::map<std::string, std::string> contents_of(const HandoffJob& job, const Path& folder,
                                               bool bytes) {
  std::map<std::string, std::string> found;
  for (const std::string& name : job.temp.files(folder)) {
    found[name] = bytes ? blake3_hex(job.temp.read(folder / name)).substr(0, 8) : "";
  }
  return found;
}

// A power cut keeps only what had been synced, of the files and of the catalog. After one at any
// sync, a restart resumes to exactly the files of a run that was never cut, each once, with no
// photo blocked by the job's own output and a report that counts them all.
TEST(HandoffRun, APowerCutAtAnySyncResumesToExactlyThePlannedFiles) {
  struct Case {
    std::string name;
    Path folder;
    bool same_bytes;  // Renditions carry the time that they were made.
    std::function<void(HandoffJob&)> start;
  };
  const std::vector<Case> cases = {
      {"originals", "out", true,
       [](HandoffJob& job) {
         job.add_file("A.CR3", large_raw);
         job.add_file("B.JPG", "jpeg");
         job.start(PackageOptions{});
       }},
      {"sidecars", "photos", true,
       [](HandoffJob& job) {
         job.add_file("A.NEF", "raw a");
         job.add_file("B.NEF", "raw b");
         job.start(LightroomXmp{});
       }},
      {"renditions", "out", false,
       [](HandoffJob& job) {
         for (std::uint32_t i = 0; i < 3; ++i)
           job.add_file(std::to_string(i) + ".JPG", jpeg_file({.size = {80 + i, 60}}));
         job.start(Recipe{.slug = "web", .name = "Web"});
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::map<std::string, std::string> planned;
    std::string planned_states;
    std::uint64_t outputs = 0;
    {
      HandoffJob job;
      test.start(job);
      outputs = must(job.write()).written;
      planned = contents_of(job, test.folder, test.same_bytes);
      planned_states = job.states();
    }
    int cuts = 0;
    for (bool cut = true; cut;) {
      PowerCut power;
      HandoffJob job;
      test.start(job);
      power.arm(job.temp.path(), ++cuts);
      (void)job.write();
      cut = power.out();
      if (cut) job.restart([&] { power.power_on(); });
      SCOPED_TRACE(cuts);
      // A job that the cut let finish is not run again.
      if (!job.states().starts_with("completed")) must(job.write());
      const JobReport report = must(report_job(job.db, job.manifest));
      EXPECT_EQ(report.written, outputs);
      EXPECT_EQ(report.failed + report.blocked_name_taken_at_publish + report.blocked_photos +
                    report.skipped_existing_sidecar + report.pending_outputs,
                0);
      EXPECT_TRUE(report.verified_job);
      EXPECT_EQ(contents_of(job, test.folder, test.same_bytes), planned);
      EXPECT_EQ(job.states(), planned_states);
    }
    // Every sync was cut once: each file's own, and one for all their intents, one for their
    // folder and one for their publications.
    EXPECT_EQ(static_cast<std::uint64_t>(cuts - 1), outputs + 3);
  }
}

// The other outputs are written meanwhile; only the first one's files and its folder are watched.
TEST(HandoffRun, NothingIsRecordedAsPublishedBeforeItsDataAndItsFolderAreSynced) {
  Package job;
  std::vector<std::string> steps;
  const files::Interceptor watch([&](const DiskCall& call) -> IoResult<void> {
    if (call.op == DiskOp::sync || call.op == DiskOp::write_out || call.op == DiskOp::rename) {
      const auto state = job.one<std::string>("SELECT state FROM handoff_outputs WHERE seq = 0");
      const auto temp =
          job.one<std::string>("SELECT coalesce(temp_name, '') FROM handoff_outputs WHERE seq = 0");
      const bool folder = call.path() == job.temp / "out";
      const bool own = !temp.empty() && call.path().filename() == temp;
      if (state != "published" && (folder || own))
        steps.push_back(state + " " + std::string(name_of(call.op)) +
                        (folder ? " folder" : " file"));
    }
    return {};
  });
  must(job.write());
  // The read-back writes out and forgets the file's pages, but only the sync before makes it
  // durable.
  EXPECT_THAT(steps, ElementsAre("reading sync file", "verifying write_out file",
                                 "publishing rename file", "publishing sync folder"));
}

// Each file is synced, and the folder once for all the outputs written together, after their
// renames; no more than a bounded number is under way at once.
TEST(HandoffRun, OutputsWrittenTogetherShareOneSyncOfTheirFolder) {
  for (const int photos : {2, 40}) {
    SCOPED_TRACE(photos);
    HandoffJob job;
    for (int i = 0; i < photos; ++i) job.add_file(std::to_string(i) + ".JPG", "jpeg");
    job.start(PackageOptions{});
    int file_syncs = 0;
    int folder_syncs = 0;
    const files::Interceptor count([&](const DiskCall& call) -> IoResult<void> {
      if (call.op != DiskOp::sync) return {};
      if (call.path() == job.temp / "out") ++folder_syncs;
      if (call.path().native().contains(".vorlen-partial-")) ++file_syncs;
      return {};
    });
    EXPECT_TRUE(must(job.write()).verified_job);
    EXPECT_EQ(job.temp.files("out").size(), photos);
    EXPECT_EQ(file_syncs, photos);
    EXPECT_EQ(folder_syncs, photos == 2 ? 1 : 3);
  }
}

TEST(HandoffRun, AFullDiskOrABadReadbackFailsOnePhotoUntilTheNextRun) {
  const auto fill_disk = [](const DiskCall&) -> IoResult<void> {
    return fail(IoError::from_errno(ENOSPC));
  };
  const auto corrupt = [](const DiskCall& call) -> IoResult<void> {
    std::fstream(call.path(), std::ios::in | std::ios::out) << 'x';
    return {};
  };
  using Fault = std::pair<DiskOp, IoResult<void> (*)(const DiskCall&)>;
  for (const auto& [op, act] : {Fault{DiskOp::write, fill_disk}, Fault{DiskOp::read, corrupt}}) {
    Package job;
    {
      const auto fault = before_first(op, act);
      EXPECT_EQ(must(job.write()).failed, 1);
    }
    EXPECT_EQ(job.states(), "failed: failed(publish_failed) planned published");
    EXPECT_FALSE(job.temp.exists("out/A.CR3"));
    must(job.write());
    job.expect_delivered();
  }
}

// A retry that ends only after its job was discarded, as one given up on may, plans nothing again.
TEST(HandoffRun, ARetryOfADiscardedJobLeavesItsOutputsAsTheyEnded) {
  Package job;
  {
    const auto fault = before_first(DiskOp::write, [](const DiskCall&) -> IoResult<void> {
      return fail(IoError::from_errno(ENOSPC));
    });
    EXPECT_EQ(must(job.write()).failed, 1);
  }
  must(ledger::set_job_state(job.db, job.manifest.uid, ledger::JobState::cancelled, job.now));
  EXPECT_TRUE(must_fail(retry_output(job.db, job.destinations, job.manifest, 0, job.now))
                  .is(WriterFault::invalid_manifest));
  EXPECT_EQ(job.states(), "cancelled: failed(publish_failed) planned published");
}

// The rename is done, but what should follow it fails: the next run finds the job's own file
// under the name, and records it instead of taking it for somebody else's. A folder that fails its
// sync leaves every rename into it unproven; a file that cannot be hashed again, only itself.
TEST(HandoffRun, AFailureAfterTheRenameIsSettledAsPublishedByTheNextRun) {
  const auto fails_once = [](DiskOp op, const std::string& path) {
    return files::Interceptor([=, done = false](const DiskCall& call) mutable -> IoResult<void> {
      if (done || call.op != op || !call.path().native().ends_with(path)) return {};
      done = true;
      return fail(IoError::from_errno(EIO));
    });
  };
  struct Case {
    DiskOp op;
    std::string path;
    std::string states;
  };
  const std::vector<Case> cases = {
      {DiskOp::sync, "/out",
       "failed: failed(publish_failed) failed(publish_failed) failed(publish_failed)"},
      {DiskOp::read, "/out/A.CR3", "failed: failed(publish_failed) published published"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.path);
    Package job;
    {
      const files::Interceptor fault = fails_once(test.op, test.path);
      (void)must(job.write());
    }
    EXPECT_EQ(job.states(), test.states);
    {
      // The file under its name cannot be read now, which proves nothing either way.
      const files::Interceptor fault = fails_once(DiskOp::read, "/out/A.CR3");
      const WriterError failed = must_fail(job.write());
      ASSERT_NE(failed.as<PublishError>(), nullptr);
      EXPECT_NE(failed.as<PublishError>()->as<IoError>(), nullptr);
    }
    EXPECT_EQ(job.states().substr(job.states().find(':')),
              test.states.substr(test.states.find(':')));
    EXPECT_EQ(must(job.write()).blocked_name_taken_at_publish, 0);
    job.expect_delivered();
  }
}

TEST(HandoffRun, ANameTakenMeanwhileIsNeverReplacedAndCanBeRetried) {
  Package job;
  job.temp.write("out/A.CR3", "somebody else's");
  EXPECT_EQ(must(job.write()).blocked_name_taken_at_publish, 2);
  EXPECT_EQ(job.temp.read("out/A.CR3"), "somebody else's");
  EXPECT_THAT(job.temp.files("out"), ElementsAre("A.CR3", "B.JPG"));

  EXPECT_TRUE(must_fail(retry_output(job.db, job.destinations, job.manifest, 2, job.now))
                  .is(WriterFault::invalid_manifest));
  fs::remove(job.temp / "out/A.CR3");
  must(retry_output(job.db, job.destinations, job.manifest, 1, job.now));
  must(job.write());
  job.expect_delivered();
}

TEST(HandoffRun, ASourceThatChangedVanishedOrIsNowALinkBlocksItsWholePhoto) {
  Package job;
  std::ofstream(job.temp / "photos/A.CR3", std::ios::app) << "more";
  fs::remove(job.temp / "photos/B.JPG");
  must(job.write());
  EXPECT_EQ(job.states(),
            "failed: blocked(source_changed) blocked(source_changed) blocked(source_missing)");
  EXPECT_THAT(job.temp.files("out"), IsEmpty());

  Package streaming;
  const auto meddle = before_first(DiskOp::write, [&](const DiskCall&) -> IoResult<void> {
    std::ofstream(streaming.temp / "photos/A.CR3", std::ios::app) << "more";
    return {};
  });
  must(streaming.write());
  EXPECT_EQ(streaming.states(), "failed: failed(publish_failed) planned published");

  // Moved away and linked back: the same bytes, which the library does not follow.
  Package linked;
  fs::rename(linked.temp / "photos/B.JPG", linked.temp / "B.JPG");
  fs::create_symlink(linked.temp / "B.JPG", linked.temp / "photos/B.JPG");
  must(linked.write());
  EXPECT_THAT(linked.states(), EndsWith(": published published blocked(source_link)"));
}

// The originals' drive is connected but does not answer: the pause says so, since connecting it
// again is not what it needs.
TEST(HandoffRun, ADriveThatDoesNotAnswerPausesAsOneThatIsThere) {
  Package job;
  files::set_mount_source([photos = job.temp / "photos"] {
    return files::MountTable{
        {{.device = "/dev/sdz1", .mount_point = photos, .type = "exfat", .mount_id = 7}}};
  });
  const ScopeExit restore([] { files::set_mount_source(nullptr); });
  ASSERT_FALSE(job.roots.let_go_idle(Duration::zero()).empty());
  std::atomic<bool> slow = true;
  const files::Interceptor slow_calls([&](const DiskCall& call) {
    if (slow && files::is_within(call.path(), job.temp / "photos")) {
      std::this_thread::sleep_for(2100ms);
    }
    return IoResult<void>();
  });
  WriterStage last = WriterStage::reading;
  must(job.write({.progress = [&](const WriterProgress& progress) { last = progress.stage; }}));
  EXPECT_EQ(last, WriterStage::paused_not_answering);
  EXPECT_EQ(job.states(), "paused: planned planned planned");
  slow = false;
  while (files::drives().of(job.temp / "photos")->calls_under_way() > 0) std::this_thread::yield();
}

// So does one whose folder its drive has still to open, once the library's folders were set anew.
TEST(HandoffRun, AFolderThatItsDriveHasStillToOpenPausesAsOneThatDoesNotAnswer) {
  Package job;
  const HangingDrive hanging(job.temp / "photos");
  job.roots.open_all_within({{1, job.temp / "photos"}}, Duration::zero());
  ASSERT_TRUE(job.roots.is_opening(1));
  WriterStage last = WriterStage::reading;
  must(job.write({.progress = [&](const WriterProgress& progress) { last = progress.stage; }}));
  EXPECT_EQ(last, WriterStage::paused_not_answering);
  EXPECT_EQ(job.states(), "paused: planned planned planned");
}

// The run gives up on a rename that the destination finishes later, after an earlier output of
// the batch was renamed in time: once the drive answers, every output that the run left publishing
// is recorded as written, so that a discard after it counts them.
TEST(HandoffRun, WhatARunLeftPublishingIsRecordedOnceItsDriveAnswers) {
  Package job;
  Guarded<int> renames;
  std::condition_variable answered;
  bool holds = true;
  const files::Interceptor held_rename([&](const DiskCall& call) -> IoResult<void> {
    if (call.op != DiskOp::rename || !call.path().native().contains(".vorlen-partial-")) return {};
    auto count = renames.lock();
    if (++*count == 2) count.wait(answered, [&] { return !holds; });
    return {};
  });
  std::promise<void> released;
  must(job.write({.released = [&] { released.set_value(); }}));
  EXPECT_EQ(job.states(), "paused: publishing publishing publishing");

  {
    const auto count = renames.lock();
    holds = false;
  }
  answered.notify_all();
  ASSERT_EQ(released.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_EQ(job.states(), "paused: published published published");
  must(ledger::set_job_state(job.db, job.manifest.uid, ledger::JobState::cancelled, job.now));
  EXPECT_EQ(must(report_job(job.db, job.manifest)).written, 3);
  EXPECT_THAT(job.temp.files("out"), ElementsAre("A.CR3", "A.xmp", "B.JPG"));
  EXPECT_FALSE(has_publisher(job.manifest.uid));
}

TEST(HandoffRun, ADriveThatIsGonePausesAndASwappedFolderGetsNothing) {
  Package job;
  const files::RootHandle photos = must(job.roots.get(1));
  job.roots.remove_root_id(1);
  must(job.write());
  EXPECT_EQ(job.states(), "paused: planned planned planned");

  job.roots.install_root_id(1, must(photos->duplicate()));
  fs::rename(job.temp / "out", job.temp / "unplugged");
  must(job.write());
  EXPECT_EQ(job.states(), "paused: planned planned planned");

  job.temp.dir("out");
  EXPECT_EQ(must(job.write()).failed, 2);
  EXPECT_THAT(job.temp.files("out"), IsEmpty());
}

TEST(HandoffRun, AStopCanBeResumedAndACancelLeavesNoPartialFile) {
  for (const Request request : {Request::stop, Request::cancel}) {
    Package job;
    must(job.write(
        {.request = [&, asked = 0]() mutable { return ++asked > 1 ? request : Request::go_on; }}));
    if (request == Request::cancel) {
      EXPECT_EQ(job.states(), "cancelled: failed(publish_failed) planned planned");
      EXPECT_THAT(job.temp.files("out"), IsEmpty());
      continue;
    }
    EXPECT_EQ(job.states(), "running: reading planned planned");
    job.resume();
    must(job.write({.progress = [&](const WriterProgress&) {
      EXPECT_TRUE(must_fail(job.write()).is(WriterFault::active_publisher));
    }}));
    job.expect_delivered();
  }
}

// Outputs written and read back before the request are renamed and recorded, not left half done.
TEST(HandoffRun, AStopOrCancelFinishesTheOutputsUnderWay) {
  for (const auto& [request, state] :
       {std::pair{Request::stop, "running"}, std::pair{Request::cancel, "cancelled"}}) {
    Package job;
    const auto second_is_written = [&] {
      return job.one(
          "SELECT state NOT IN ('planned', 'reading') FROM handoff_outputs WHERE seq = 1");
    };
    must(job.write(
        {.request = [&, r = request] { return second_is_written() != 0 ? r : Request::go_on; }}));
    EXPECT_EQ(job.states(), std::string(state) + ": published published planned");
    EXPECT_THAT(job.temp.files("out"), ElementsAre("A.CR3", "A.xmp"));
  }
}

// A card or a share that ignores case finds `img_0001.xmp` for `IMG_0001.CR3`, as a look at the
// name would; a volume that tells case apart does not.
TEST(HandoffRun, FindsTheSidecarOfAnotherCaseWhereTheVolumeIgnoresCase) {
  HandoffJob job;
  const std::int64_t id = job.add_file("IMG_0001.CR3", raw_file(RawFormat::cr3));
  job.temp.write("photos/img_0001.xmp", "my edits");
  const files::MountTable card = {{{"card", job.temp / "photos", "exfat", "1A2B"}}};
  const Snapshot on_card = must(snapshot_photo(job.db, job.roots, id, card));
  EXPECT_TRUE(on_card.photo.members.front().has_sidecar);
  EXPECT_THAT(on_card.sidecars,
              ElementsAre(::testing::Pair(::testing::_, EndsWith("img_0001.xmp"))));
  const files::MountTable disk = {{{"disk", job.temp / "photos", "ext4", "3C4D"}}};
  EXPECT_FALSE(must(snapshot_photo(job.db, job.roots, id, disk)).photo.members.front().has_sidecar);
}

TEST(HandoffRun, SidecarsCarryVerdictAndOrientationAndLeaveTheUsersOwnAlone) {
  HandoffJob job;
  const auto turned_raf =
      job.add_file("a:b.RAF", raw_file(RawFormat::raf, {.exif = {.orientation = 6}}));
  job.run("UPDATE images SET rotation = 90 WHERE id = ?1", turned_raf);
  job.add_file("mine.NEF", "raw");
  job.temp.write("photos/mine.XMP", "my edits");
  job.add_file("late.NEF", "raw");
  job.start(LightroomXmp{});
  job.temp.write("photos/late.xmp", "later edits");

  const JobReport report = must(job.write());
  EXPECT_EQ(job.states(), "completed: published skipped(existing_sidecar)");
  EXPECT_EQ(report.skipped_existing_sidecar, 2);
  EXPECT_EQ(exiftool("-Rating -Label -Orientation", job.temp / "photos/a:b.xmp"), "5|Green|3");
  EXPECT_FALSE(job.temp.exists("photos/mine.xmp"));
  EXPECT_EQ(job.temp.read("photos/late.xmp"), "later edits");
}

// A JPEG under a RAW's name states its orientation where a JPEG does.
TEST(HandoffRun, ASidecarStatesTheOrientationOfWhatTheFileHolds) {
  HandoffJob job;
  const auto jpeg_within = job.add_file("a.NEF", jpeg_file({.exif = {.orientation = 6}}));
  job.run("UPDATE images SET rotation = 90 WHERE id = ?1", jpeg_within);
  job.start(LightroomXmp{});
  must(job.write());
  EXPECT_EQ(exiftool("-Orientation", job.temp / "photos/a.xmp"), "3");
}

TEST(HandoffRun, EmbeddedXmpIsReadByOthersAndAnExistingSidecarIsPassedOn) {
  HandoffJob job;
  job.add_file("a.JPG", jpeg_file({.exif = {.model = "X100"}}));
  job.add_file("b.DNG", raw_file(RawFormat::dng, {.exif = {.model = "Q3"}}));
  job.add_file("c.NEF", "raw");
  job.temp.write("photos/c.XMP", "<edits/>");
  job.add_file("d.NEF", "raw");
  job.temp.write("photos/d.xmp", "<!doctype x><edits/>");
  job.start(PackageOptions{.embed_xmp = true, .existing_xmp = ExistingXmp::keep_source_raw});
  must(job.write());
  EXPECT_EQ(exiftool("-Model -Rating -Label", job.temp / "out/a.JPG"), "X100|5|Green");
  EXPECT_EQ(exiftool("-Model -Rating -Label", job.temp / "out/b.DNG"), "Q3|5|Green");
  EXPECT_EQ(job.temp.read("out/c.xmp"), "<edits/>");
  EXPECT_THAT(job.states(), ::testing::EndsWith("published failed(source_or_encode_failed)"));
}

// An editor that reads the EXIF orientation before the XMP one must find the user's turn too.
// A JPEG whose headers cannot be walked is left out at the plan, though its photo has no quick
// fingerprint for which the plan would have read its beginning anyway.
TEST(HandoffRun, AJpegWhoseHeadersCannotTakeEmbeddedDecisionsIsLeftOutAtThePlan) {
  HandoffJob job;
  Bytes damaged = jpeg_file();
  const Bytes cut_segment{0xFF, 0xE1, 0x00, 0x01};  // Shorter than its own length.
  damaged.insert(damaged.begin() + 2, cut_segment.begin(), cut_segment.end());
  job.add_file("A.JPG", damaged);
  job.add_file("B.JPG", jpeg_file());
  job.start(PackageOptions{.embed_xmp = true});
  const JobReport report = must(job.write());
  EXPECT_EQ(std::tuple(report.written, report.failed, report.blocked_photos), std::tuple(1, 0, 1));
  EXPECT_THAT(job.temp.files("out"), ElementsAre("B.JPG"));
}

TEST(HandoffRun, EmbeddedDecisionsStateOneOrientation) {
  HandoffJob job;
  const auto turn = [&](std::int64_t id, int degrees) {
    job.run("UPDATE images SET rotation = ?2 WHERE id = ?1", id, degrees);
  };
  turn(job.add_file("stated.JPG", jpeg_file({.exif = {.model = "X100", .orientation = 6}})), 90);
  turn(job.add_file("unstated.JPG", jpeg_file({.exif = {.model = "X100"}})), 90);
  job.add_file("still.JPG", jpeg_file({.exif = {.orientation = 8}}));
  turn(job.add_file("turned.DNG", raw_file(RawFormat::dng, {.exif = {.model = "Q3"}})), 270);
  job.start(PackageOptions{.embed_xmp = true});
  must(job.write());

  const std::string both = "-Model -EXIF:Orientation -XMP:Orientation";
  EXPECT_EQ(exiftool(both, job.temp / "out/stated.JPG"), "X100|3|3");
  EXPECT_EQ(exiftool(both, job.temp / "out/unstated.JPG"), "X100|6|6");
  EXPECT_EQ(exiftool(both, job.temp / "out/still.JPG"), "8");
  EXPECT_EQ(exiftool(both, job.temp / "out/turned.DNG"), "Q3|8|8");
}

// A file cut short in its picture data is made of what could be read, as its previews are, and the
// report names it; one cut in its header cannot be made at all.
// Of the nine, 3 is cut short in its picture, 5 within its headers, which the plan sees in what it
// reads of every JPEG, and 7 has headers that break only past what the plan reads.
TEST(HandoffRun, RenditionsArriveInOrderPastOneThatFailsAndNameThosePartlyRead) {
  HandoffJob job;
  Bytes long_comment{0xFF, 0xFE, 0xFF, 0xFF};
  long_comment.resize(2 + 0xFFFF, 'x');
  for (std::uint32_t i = 0; i < 9; ++i) {
    Bytes photo = jpeg_file({.size = {100 + i, 60}});
    if (i == 7) {
      const Bytes cut_segment{0xFF, 0xE1, 0x00, 0x01};  // Shorter than its own length.
      photo.insert(photo.begin() + 2, cut_segment.begin(), cut_segment.end());
      photo.insert(photo.begin() + 2, long_comment.begin(), long_comment.end());
    }
    const std::size_t kept = i == 3 ? photo.size() - 200 : i == 5 ? 200 : photo.size();
    job.add_file(std::to_string(i) + ".JPG", ByteView(photo).first(kept));
  }
  job.start(Recipe{.slug = "web", .name = "Web"});
  const JobReport report = must(job.write());
  EXPECT_EQ(std::tuple(report.written, report.failed, report.blocked_photos, report.partly_read),
            std::tuple(7, 1, 1, 1));
  EXPECT_THAT(report.partly_read_names, ElementsAre("3-web-v1.jpg"));
  EXPECT_THAT(job.states(), ::testing::HasSubstr("failed(rendition_decode_failed)"));
  EXPECT_FALSE(job.temp.exists("out/5-web-v1.jpg"));
  EXPECT_EQ(exiftool("-ImageWidth", job.temp / "out/8-web-v1.jpg"), "108");
}

TEST(HandoffStart, AManifestIsOnlyEverTheOneThatWasPlanned) {
  Package job;
  const Path folder = job.temp / "manifests";
  const std::string hash = must(persist_manifest(folder, job.manifest));
  JobManifest other = job.manifest;
  other.groups.pop_back();
  EXPECT_TRUE(must_fail(persist_manifest(folder, other)).is(WriterFault::manifest_changed));
  EXPECT_TRUE(must_fail(run_job(job.db, job.destinations, job.roots, other, job.now))
                  .is(WriterFault::manifest_changed));
  other.uid = "../other";
  EXPECT_TRUE(must_fail(persist_manifest(folder, other)).is(WriterFault::invalid_manifest));

  job.run("UPDATE images SET cull = 3");
  EXPECT_TRUE(must_fail(start_job(job.db, job.destinations, job.manifest, hash))
                  .is(WriterFault::source_changed));
  std::ofstream(folder / (job.manifest.uid + ".json"), std::ios::app) << ' ';
  EXPECT_TRUE(
      must_fail(load_manifest(folder, job.manifest.uid, hash)).is(WriterFault::manifest_changed));
}

// Planned and stored, not started: its outputs A.CR3, A.xmp and B.JPG are a page each.
struct UnstartedPackage : HandoffJob {
  std::string hash;

  UnstartedPackage() {
    add_file("A.CR3", large_raw);
    add_file("B.JPG", "jpeg");
    hash = plan(PackageOptions{});
  }

  JobStart begin(std::size_t page_size = 1) {
    return must(JobStart::begin(db, destinations, manifest, OwnHash{hash}, page_size));
  }
  WriterResult<JobStart> resume() {
    return JobStart::resume(db, destinations, manifest, OwnHash{hash}, 1);
  }
};

TEST(HandoffStart, AStartStoppedBetweenItsPagesIsFinishedOnceByWhoeverGoesOn) {
  UnstartedPackage job;
  JobStart first = job.begin();
  must(first.add_page(job.db, job.destinations));
  // A second start of the plan goes on from the rows there are; the first may then add none.
  JobStart second = must(job.resume());
  must(second.add_page(job.db, job.destinations));
  EXPECT_TRUE(
      must_fail(first.add_page(job.db, job.destinations)).is(WriterFault::manifest_changed));
  EXPECT_TRUE(must_fail(JobStart::resume(job.db, job.destinations, job.manifest,
                                         OwnHash{std::string(64, '0')}))
                  .is(WriterFault::manifest_changed));
  // Stopped here, as by a quit, the job is finished from its stored manifest.
  EXPECT_EQ(job.states(), "planned: planned planned");
  must(complete_manifest(job.db, job.destinations, job.manifest));
  EXPECT_TRUE(
      must_fail(second.add_page(job.db, job.destinations)).is(WriterFault::manifest_changed));
  EXPECT_TRUE(must_fail(job.resume()).is(WriterFault::manifest_changed));
  must(job.write());
  EXPECT_EQ(job.states(), "completed: published published published");
}

TEST(HandoffStart, ACancelBetweenItsHoldsEndsTheStart) {
  // With pages of one output the cancel lands before the second page, with pages of three before
  // the job would be set running.
  for (const std::size_t page_size : {1, 3}) {
    UnstartedPackage job;
    JobStart start = job.begin(page_size);
    must(start.add_page(job.db, job.destinations));
    must(ledger::set_job_state(job.db, job.manifest.uid, ledger::JobState::cancelled, job.now));
    const auto refused = start.has_pages() ? start.add_page(job.db, job.destinations)
                                           : start.finish(job.db, job.destinations);
    EXPECT_TRUE(must_fail(refused).is(WriterFault::manifest_changed)) << page_size;
    EXPECT_TRUE(must_fail(job.resume()).is(WriterFault::manifest_changed)) << page_size;
    EXPECT_THAT(job.states(), ::testing::StartsWith("cancelled:")) << page_size;
  }
}

TEST(HandoffLedger, OfflinePausesAndPresetsAreBounded) {
  Package job;
  for (std::uint32_t attempt = 1; attempt <= 5; ++attempt) {
    EXPECT_EQ(must(ledger::record_offline_attempt(job.db, job.manifest.uid, job.now)), attempt);
  }
  EXPECT_EQ(must_fail(ledger::record_offline_attempt(job.db, job.manifest.uid, job.now)).kind,
            LedgerError::Kind::retry_limit_reached);

  must(ledger::seed_builtin_social(job.db, job.now));
  must(ledger::seed_builtin_social(job.db, job.now));
  const auto save = [&](const std::string& uid) {
    return ledger::add_preset_version(job.db, uid, {.slug = "web", .name = "Web"}, {}, job.now);
  };
  for (int i = 10; i < 1000; ++i) must(save(std::to_string(i)));
  EXPECT_EQ(must_fail(save("one too many")).kind, LedgerError::Kind::preset_limit);
  EXPECT_EQ(must(save("10")).recipe.version, 2);
  EXPECT_EQ(must(ledger::list_presets(job.db)).size(), 1000);
}

}  // namespace
}  // namespace vorlen::handoff
