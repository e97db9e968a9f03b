/*
 * Tests imports from request to summary, against a catalogue and a folder of photos on the real
 * disk. The fixture is itself the environment that prepare and execute run in, so a test writes
 * files, runs, and then reads the tables with SQL or checks the summary's counts. Disk faults come
 * from an Interceptor, which acts for as long as it is in scope, and cancels or faults in mid-run
 * are set off from on_change or from a disk call. Many tests run twice, since the second run is
 * where present, vanished and replaced files are told apart.
 */
#include "import/jobs/execute.h"

#include <fmt/core.h>
#include <gmock/gmock.h>

#include <map>
#include <mutex>

#include "base/civil_time.h"
#include "catalog/browse/details.h"
#include "catalog/browse/photos.h"
#include "files/interceptor.h"
#include "import/cataloguing/importer.h"
#include "import/jobs/register.h"
#include "preview/store/generate.h"
#include "testing/fake_clock.h"
#include "testing/import_rig.h"

namespace vorlen::import {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::must;

const ShootGrouping wedding = ShootGrouping::single(NewShoot{"Wedding"});

class Import : public ::testing::Test, protected testing::ImportRig {
 protected:
  std::vector<std::string> column(std::string_view sql) { return must(db().all<std::string>(sql)); }
  std::vector<std::string> missing() {
    return column("SELECT rel_path FROM images WHERE missing_since IS NOT NULL ORDER BY 1");
  }
  // One text for each shoot, such as \"Wedding:4\", so that a single comparison covers both names
  // and sizes.
  std::vector<std::string> shoot_sizes() {
    return column(R"(SELECT name || ':' || (SELECT count(*) FROM shoot_images WHERE shoot_id = s.id)
                     FROM shoots s ORDER BY 1)");
  }
  // Makes 000.JPG with 000.NEF, 001.JPG with 001.NEF and so on, which is twice as many files as
  // `count`.
  void add_pairs(int count) {
    for (int i = 0; i < count; ++i) {
      add_jpeg(fmt::format("{:03}.JPG", i));
      photos.write(fmt::format("{:03}.NEF", i), raw);
    }
  }

  // Has no capture time or camera of its own, so tests that need either give the RAW or its JPEG
  // explicit EXIF.
  const Bytes raw = raw_file(testing::RawFormat::nef, {.size = {32, 32}});
};

TEST_F(Import, CataloguesFactsPairsAndAShootAndASecondRunAddsNothing) {
  photos.write("day/a.NEF", raw);
  photos.write("day/a.JPG", testing::jpeg_file({.exif = {.taken = "2024:06:01 10:00:00",
                                                         .make = "NIKON CORPORATION",
                                                         .model = "NIKON Z 6"}}));
  add_jpeg("day/b.jpg");
  add_jpeg("elsewhere.jpg");

  // Three files lie under day: a.NEF and a.JPG make one pair, and with b.jpg that is 3 imported, 1
  // pair and 2 photos. The file outside stays out until the second run.
  const ImportSummary first = run({.subfolder = "day", .grouping = wedding});
  EXPECT_EQ(first.outcome, ImportOutcome(Completed()));
  EXPECT_EQ(std::tuple(first.counts.imported, first.counts.pairs, first.counts.photos),
            std::tuple(3U, 1U, 2U));
  // The inner join on cameras drops photos without one, which leaves the JPEG that was given a
  // make and model. It also shows the maker's name shortened and taken off the front of the model.
  EXPECT_THAT(column(R"(SELECT rel_path || ' ' || make || '/' || model || ' ' || width || ' ' ||
                               datetime(i.capture_ts, 'unixepoch')
                        FROM images i JOIN image_meta ON image_id = i.id JOIN cameras c ON c.id = camera_id)"),
              ElementsAre("/day/a.JPG Nikon/Z 6 96 2024-06-01 10:00:00"));
  EXPECT_EQ(first.counts.previews_queued, 2U) << "a pair shows its RAW";

  // Now the whole root is imported into the same shoot: one file is new, three are known, and only
  // the new one is added, so the shoot grows from 3 to 4.
  const ImportSummary second =
      run({.grouping = ShootGrouping::single(ExistingShoot{must(first.shoot_uid)})});
  EXPECT_EQ(std::tuple(second.counts.imported, second.counts.already_present,
                       second.counts.added_to_shoot, second.report.attention),
            std::tuple(1U, 3U, 1U, 0U));
  EXPECT_THAT(shoot_sizes(), ElementsAre("Wedding:4"));
}

// The grid shows a photo as soon as it is catalogued, which makes its preview before the import's
// first pass comes to it: the pass then queues the RAW's upgrade, and reads neither file again.
TEST_F(Import, ARawShownBeforeItsFirstPassIsStillQueuedForItsUpgrade) {
  photos.write("a.NEF", raw);
  add_jpeg("b.jpg");
  run({});
  const testing::TempDir cache;
  const preview::PreviewStore store(cache / "previews");
  const auto uid_of = [&](std::string_view name) {
    return must(db().one<std::string>("SELECT uid FROM images WHERE rel_path = ?1",
                                      "/" + std::string(name)));
  };
  // Makes both previews ahead of the queued first pass, as the grid would.
  for (const char* name : {"a.NEF", "b.jpg"}) {
    must(preview::generate_pinned(store, {uid_of(name)}, photos.dir(), name));
  }

  const preview::UpgradeBacklog backlog = must(preview::UpgradeBacklog::open(store));
  for (preview::InitialOutcome& outcome : previews.drain(store, backlog, 1, {})) {
    EXPECT_EQ(must(std::move(outcome.result)).source_bytes_read, 0U);
  }
  std::vector<std::string> queued;
  for (const auto& row : must(backlog.pending_after(0))) queued.push_back(row.upgrade.uid);
  // Both photos went through the pass, and the JPEG leaves no upgrade behind.
  EXPECT_THAT(queued, ElementsAre(uid_of("a.NEF")));
}

TEST_F(Import, APhotoWithoutATimeGetsItsFilesTimeOnTheLocalClock) {
  const Path file = add_jpeg("a.jpg");
  run({});
  // capture_ts holds wall clock time and not UTC, so the file's modification time is converted
  // before the two are compared.
  EXPECT_EQ(must(db().one<std::int64_t>("SELECT capture_ts FROM images")),
            utc_to_local_wall_clock(must(files::stat_path(file)).modified.seconds));
  EXPECT_THAT(column("SELECT typeof(exif_capture_ts) FROM image_meta"), ElementsAre("null"));
  // The details can tell its file's time from a capture time.
  const catalog::ImageDetails details = *must(catalog::image_details(db(), 1));
  // Probed but without a time means that the file was read and had none, which differs from a file
  // not yet read.
  EXPECT_TRUE(details.exif_probed);
  EXPECT_EQ(details.exif_capture_ts, std::nullopt);
}

TEST_F(Import, ReportsBadFilesByKindAndGoesOn) {
  add_jpeg("good.jpg");
  photos.write("empty.jpg", "");
  photos.write("garbage.nef", "not a photo");
  photos.write("Selects/.vorlen-handoff-selects", "");
  // The report lists 1000 of these by path and counts the other 2 as omitted. With the three other
  // problems that makes 1003 listed, and 1003 + 2 = 1005 calling for attention.
  for (int i = 0; i < 1002; ++i) photos.write(fmt::format("notes/{}.txt", i), "");

  std::vector<ImportProblem> told_while_running;
  const auto heard = [&](const ImportProgress& progress) {
    // The last message is left out, so that what was heard is only what a job stopped midway would
    // have been told. The handoff folder and the text files are not in it, as the walk's findings
    // are noted after both passes.
    if (progress.phase == ImportPhase::finished) return;
    std::ranges::copy(progress.news.problems, std::back_inserter(told_while_running));
  };
  const ImportSummary summary = must(execute(*this, prepared({}), {}, heard));
  // One of the two damaged files is catalogued beside good.jpg, so having a problem does not by
  // itself keep a file out.
  EXPECT_EQ(summary.counts.imported, 2U);
  EXPECT_THAT(told_while_running, ::testing::UnorderedElementsAre(
                                      ImportProblem("/empty.jpg", ProblemKind::unreadable),
                                      ImportProblem("/garbage.nef", ProblemKind::cut_short)))
      << "so that a job keeps them, should it be stopped";
  EXPECT_THAT(std::span(summary.report.problems).first(3),
              ElementsAre(ImportProblem("/Selects", ProblemKind::excluded_handoff_folder),
                          ImportProblem("/empty.jpg", ProblemKind::unreadable),
                          ImportProblem("/garbage.nef", ProblemKind::cut_short)));
  EXPECT_EQ(
      std::tuple(summary.report.problems.size(), summary.report.omitted, summary.report.attention),
      std::tuple(1003U, 2U, 1005U));
}

TEST_F(Import, MakesAShootOnlyForSubfoldersThatHoldPhotos) {
  for (const char* path : {"top.jpg", "a/1.jpg", "a/deep/2.jpg", "unchosen/3.jpg"}) add_jpeg(path);
  // The key \".\" stands for photos directly in the chosen folder, and \"a\" also takes in a/deep.
  // A subfolder with photos but no choice gets no shoot, nor does a choice whose folder holds no
  // photos.
  const ImportSummary summary = run(
      {.grouping = {record::PerSubfolder(),
                    {{".", NewShoot{"Top"}}, {"a", NewShoot{"A"}}, {"empty", NewShoot{"Empty"}}}}});
  EXPECT_THAT(shoot_sizes(), ElementsAre("A:2", "Top:1"));
  // The summary names a shoot when one serves the whole import, which is not so here.
  EXPECT_EQ(summary.shoot_uid, std::nullopt);
}

TEST_F(Import, TakesTheFolderInViewFirst) {
  for (const char* path : {"a/1.jpg", "z/2.jpg"}) add_jpeg(path);
  run({.in_view_folder = "z"});
  // Ids follow the order of insertion, so z comes before a only because it was in view.
  EXPECT_THAT(column("SELECT rel_path FROM images ORDER BY id"),
              ElementsAre("/z/2.jpg", "/a/1.jpg"));
}

TEST_F(Import, ACancelledJobResumesIntoTheShootItCreated) {
  add_jpeg("000-single.jpg");
  // With the single file that makes 301 files. The single sorts first, which puts every pair at an
  // odd offset and makes a full batch end in the middle of one.
  add_pairs(150);
  const PreparedImport job = must(register_job(db(), prepared({.grouping = wedding}), "W", "1.0"));
  const CancellationToken cancel;
  // Cancels from within the run, as soon as the first batch is in the catalogue.
  on_change = [&] { cancel.cancel(); };
  const ImportSummary stopped = must(execute(*this, job, cancel, {}));
  EXPECT_EQ(stopped.outcome, ImportOutcome(Cancelled()));
  // A batch has room for 256 files, as the pulled drive test below shows. Here 1 + 127 pairs fill
  // 255, and the next pair would be cut in two, so it waits for the next batch.
  EXPECT_EQ(stopped.counts.imported, 255U) << "a batch never splits a pair";

  const record::StoredJob stored = must(must(record::load(db(), must(job.job))));
  // One single and 150 pairs count as 151 photos. The stored plan names the shoot that the first
  // run created, so the resumed run adds to it and makes no second Wedding.
  EXPECT_EQ(must(execute(*this, must(prepare_resume(*this, stored)), {}, {})).counts.photos, 151U);
  EXPECT_THAT(shoot_sizes(), ElementsAre("Wedding:301"));
}

TEST_F(Import, AFailedBatchLeavesNothingBehind) {
  add_pairs(2);
  // Four files come in one batch, and the trigger lets two of their rows in before it refuses the
  // third. The rows already written and the new shoot must all be undone with it.
  must(db().execute_batch(R"(CREATE TRIGGER refuse BEFORE INSERT ON image_meta WHEN NEW.image_id > 2
                             BEGIN SELECT RAISE(ABORT, 'no'); END)"));
  EXPECT_EQ(testing::must_fail(execute(*this, prepared({.grouping = wedding}), {}, {})).code,
            "import_catalog_failed");
  EXPECT_THAT(column("SELECT uid FROM images UNION ALL SELECT uid FROM shoots"), ElementsAre());
}

TEST_F(Import, FilesThatWereCopiedAreCataloguedEvenAfterACancel) {
  add_jpeg("a.jpg");
  const CancellationToken cancel;
  // The token is cancelled before the importer is even made, so nothing but the catalogue call
  // itself can bring the file in.
  cancel.cancel();
  const PreparedImport job = prepared({});
  Importer importer(*this, job, *job.root, cancel, {});
  // The hash is handed over with the candidate and must reach the table as it was given.
  must(importer.catalogue(std::vector{Candidate{"/a.jpg", ".", ImageFormat::jpeg, "hash"}}, {}));
  EXPECT_THAT(column("SELECT content_hash FROM image_meta"), ElementsAre("hash"));
}

TEST_F(Import, MarksVanishedFilesMissingAndRestoresThem) {
  for (const char* path : {"gone.jpg", "kept.jpg", "replaced.jpg", "locked/a.jpg"}) add_jpeg(path);
  run({});
  for (const char* path : {"gone.jpg", "replaced.jpg", "locked/a.jpg"}) fs::remove(photos / path);
  // A folder now bears the photo's name, so the name is still there but the photo is not.
  photos.dir("replaced.jpg");
  {
    // Only the listing of this one folder fails. Its photo is gone too, but a folder that cannot
    // be read proves nothing, so the photo is not marked in this run.
    const files::Interceptor locked([](const files::DiskCall& call) -> IoResult<void> {
      if (call.op != files::DiskOp::list || call.path().filename() != "locked") return {};
      return fail(IoError::from_errno(EACCES));
    });
    const ImportSummary summary = run({});
    EXPECT_TRUE(summary.reconcile_skipped);
    EXPECT_EQ(summary.report.problems.front(), ImportProblem("/locked", ProblemKind::unreadable));
  }
  EXPECT_THAT(missing(), ElementsAre("/gone.jpg", "/replaced.jpg"));

  add_jpeg("gone.jpg");
  // The interceptor is gone by now, so this run can list the folder and marks its photo, while the
  // file that came back is restored.
  EXPECT_EQ(run({}).counts.restored, 1U);
  EXPECT_THAT(missing(), ElementsAre("/locked/a.jpg", "/replaced.jpg"));
}

// A folder emptied and shot into again holds other photos under the old names, whether or not a
// run saw the old ones go. Each is a new photo, and the old ones stay missing with their decisions.
// A photo already there costs one opening of its file, to see that it is still the same file.
TEST_F(Import, AFolderRefilledUnderTheOldNamesGetsNewPhotos) {
  // The capture times tell the old photos from the new ones that later take their names. c.NEF is
  // never touched and serves as the control.
  add_jpeg("a.jpg", "2024:06:01 10:00:00");
  add_jpeg("b.jpg", "2024:06:01 10:00:01");
  photos.write("c.NEF", raw_file(testing::RawFormat::nef,
                                 {.size = {32, 32}, .exif = {.taken = "2024:06:01 10:00:00"}}));
  run({});
  // Marks every photo of the first filling, so that a later 1 shows a kept row and a 0 a new one.
  must(db().execute("UPDATE images SET cull = 1"));
  fs::remove(photos / "b.jpg");
  // Only b.jpg is seen to go; a.jpg is replaced between two runs, so no run ever finds it absent.
  EXPECT_EQ(run({}).counts.marked_missing, 1U);

  add_jpeg("a.jpg", "2024:07:01 10:00:00");
  add_jpeg("b.jpg", "2024:07:01 10:00:01");
  const ImportSummary refilled = run({});
  // Both are set aside, b too, which a run had seen go: neither waits for its file any more.
  EXPECT_EQ(std::tuple(refilled.counts.imported, refilled.counts.restored,
                       refilled.counts.already_present, refilled.counts.marked_missing,
                       refilled.counts.set_aside),
            std::tuple(2U, 0U, 1U, 0U, 2U));
  const std::string_view photos_sql = R"(
      SELECT filename || ' ' || cull || iif(missing_since IS NULL, ' there ', ' missing ') ||
             datetime(capture_ts, 'unixepoch')
      FROM images ORDER BY id)";
  EXPECT_THAT(
      column(photos_sql),
      ElementsAre("a.jpg 1 missing 2024-06-01 10:00:00", "b.jpg 1 missing 2024-06-01 10:00:01",
                  "c.NEF 1 there 2024-06-01 10:00:00", "a.jpg 0 there 2024-07-01 10:00:00",
                  "b.jpg 0 there 2024-07-01 10:00:01"));

  std::map<std::string, int> opened;
  std::mutex lock;
  const files::Interceptor count([&](const files::DiskCall& call) -> IoResult<void> {
    // The extension keeps folders out of the count, since they are opened through the same call.
    if (call.op == files::DiskOp::open && call.path().has_extension()) {
      // The lock lets the count hold even if files are opened on more than one thread.
      const std::scoped_lock locked(lock);
      ++opened[call.path().filename().native()];
    }
    return {};
  });
  const ImportSummary again = run({});
  EXPECT_EQ(std::tuple(again.counts.imported, again.counts.already_present, again.counts.set_aside),
            std::tuple(0U, 3U, 0U));
  EXPECT_THAT(opened,
              ElementsAre(std::pair("a.jpg", 1), std::pair("b.jpg", 1), std::pair("c.NEF", 1)));
  // Two rows set aside, the untouched RAW and two new photos make five, and a repeated run adds
  // none.
  EXPECT_THAT(column(photos_sql), ::testing::SizeIs(5));
}

// A year moved to a network drive and linked back looks present, but is not where the library
// reads it, since no path of a library's is followed through a link: its photos are missing there.
// The grid and the details say which is which.
TEST_F(Import, AFolderReplacedByALinkIsNotTakenForItsPhotos) {
  add_jpeg("2019/a.jpg");
  // Simply deleted, this one is missing without a link in its place, which is what the answers
  // below must tell apart.
  const Path deleted = add_jpeg("deleted.jpg");
  add_jpeg("kept.jpg");
  run({});
  const testing::TempDir nas;
  const Path moved = nas / "2019";
  fs::rename(photos / "2019", moved);
  fs::create_directory_symlink(moved, photos / "2019");
  fs::remove(deleted);
  const ImportSummary summary = run({});
  // The linked folder still holds a.jpg, so an import that followed the link would count it here.
  EXPECT_EQ(summary.counts.imported, 0U);
  EXPECT_THAT(missing(), ElementsAre("/2019/a.jpg", "/deleted.jpg"));

  const auto said = [&](std::string_view path) {
    const auto id =
        must(db().one<catalog::ImageId>("SELECT id FROM images WHERE rel_path = ?1", path));
    const catalog::GridMember shown =
        must(catalog::grid_photos(db(), catalog::ImageIds(&id, 1))).at(0).primary;
    const catalog::ImageDetails details = *must(catalog::image_details(db(), id));
    return std::tuple(shown.missing, shown.replaced_by_link, details.replaced_by_link);
  };
  EXPECT_EQ(said("/2019/a.jpg"), std::tuple(true, true, true));
  EXPECT_EQ(said("/deleted.jpg"), std::tuple(true, false, false));
  EXPECT_EQ(said("/kept.jpg"), std::tuple(false, false, false));

  // Put back in place, and then deleted, it is missing for that alone.
  fs::remove(photos / "2019");
  // The link has to be removed first, because a folder cannot be renamed onto it.
  fs::rename(moved, photos / "2019");
  // This run finds the photo back in place, so that the next one meets an ordinary deletion.
  run({});
  fs::remove(photos / "2019/a.jpg");
  run({});
  EXPECT_EQ(said("/2019/a.jpg"), std::tuple(true, false, false));
}

TEST_F(Import, AFolderThatLooksEmptyMarksNothingMissing) {
  const Path file = add_jpeg("a.jpg");
  run({});
  fs::remove(file);
  // With its only file gone the folder is empty, which is also how the mount point of an absent
  // drive looks, so no photo is marked on that evidence.
  EXPECT_TRUE(run({}).reconcile_skipped);
  EXPECT_THAT(missing(), ElementsAre());
}

TEST_F(Import, ADriveThatIsPulledPausesTheJobAndBlamesNoFile) {
  add_pairs(150);
  const PreparedImport job = prepared({});
  bool pulled = false;
  // The drive works until the first batch is written; from then on each disk call fails.
  on_change = [&] { pulled = true; };
  const files::Interceptor drive([&](const files::DiskCall&) -> IoResult<void> {
    return pulled ? fail(IoError::from_errno(EIO)) : IoResult<void>();
  });
  const ImportSummary summary = must(execute(*this, job, {}, {}));
  // Gives the disk back before the checks, as the interceptor stays in place until the test ends.
  pulled = false;
  EXPECT_EQ(summary.outcome, ImportOutcome(PauseReason::source_gone));
  // The first batch of 128 whole pairs stays, and none of the files that failed after it is
  // reported as a bad file.
  EXPECT_EQ(std::pair(summary.counts.imported, summary.report.attention), std::pair(256UL, 0UL));
}

// ZZZ.JPG sorts after the numbered pairs, so the run comes to it once the root has begun to fail.
// An empty file is normally reported as unreadable; here the lost root must account for it, and
// the report stays empty.
TEST_F(Import, ARootThatCanNoLongerBeAskedAboutPausesTheJob) {
  add_pairs(150);
  bool failing = false;
  on_change = [&] { failing = true; };
  const files::Interceptor root([&](const files::DiskCall& call) -> IoResult<void> {
    const bool is_root =
        call.op == files::DiskOp::stat && call.name.empty() && call.path() == photos.path();
    return failing && is_root ? fail(IoError::from_errno(EIO)) : IoResult<void>();
  });
  // Listing still works, so only the root's own status tells that it went wrong.
  photos.write("ZZZ.JPG", "");
  const ImportSummary summary = run({});
  EXPECT_EQ(summary.outcome, ImportOutcome(PauseReason::source_gone));
  EXPECT_EQ(summary.report.attention, 0U);
}

TEST_F(Import, ACancelStopsReconcilingAtTheNextFile) {
  for (int i = 0; i < 3; ++i) add_jpeg(fmt::format("{}.jpg", i));
  run({});
  for (int i = 0; i < 3; ++i) fs::remove(photos / fmt::format("{}.jpg", i));
  // Keeps the folder from looking empty, which would skip the reconciling that this test is about.
  add_jpeg("kept.jpg");
  const CancellationToken cancel;
  int asked = 0;
  const files::Interceptor stats([&](const files::DiskCall& call) -> IoResult<void> {
    // Five characters match 0.jpg to 2.jpg and leave out kept.jpg, so only the vanished files are
    // counted and set off the cancel.
    if (call.op == files::DiskOp::stat && call.name.size() == 5 && call.name.ends_with(".jpg")) {
      ++asked;
      cancel.cancel();
    }
    return {};
  });
  const ImportSummary summary = must(execute(*this, prepared({}), cancel, {}));
  EXPECT_EQ(summary.outcome, ImportOutcome(Cancelled()));
  EXPECT_EQ(asked, 1);
  // Even the file that had been asked about stays unmarked once the run is cancelled.
  EXPECT_THAT(missing(), ElementsAre());
}

// A clock that a slow drive moves by a second at each file looked at.
class SlowRescan : public Import {
 protected:
  const Clock& clock() const override { return clock_; }

  testing::FakeClock clock_;
};

TEST_F(SlowRescan, TellsHowManyFilesItHasLookedForAsItChecksForMissingOnes) {
  for (int i = 0; i < 3; ++i) add_jpeg(fmt::format("{}.jpg", i));
  run({});
  const files::Interceptor slow([&](const files::DiskCall& call) -> IoResult<void> {
    // Progress that waits for time to pass would skip steps in a fast test; a second for each
    // status call makes every step get told.
    if (call.op == files::DiskOp::stat) clock_.advance(std::chrono::seconds(1));
    return {};
  });
  using Checked = std::pair<std::uint64_t, std::uint64_t>;  // Looked for, of how many.
  std::vector<Checked> told;
  const auto heard = [&](const ImportProgress& progress) {
    const Checked now(progress.counts.checked_for_missing, progress.counts.to_check_for_missing);
    const bool news = told.empty() || told.back() != now;
    // Leaves out messages from before the total is known, and repeats of the same pair of numbers.
    if (progress.phase == ImportPhase::reconciling && now.second > 0 && news) told.push_back(now);
  };
  must(execute(*this, prepared({}), {}, heard));
  EXPECT_THAT(told, ElementsAre(Checked(0, 3), Checked(1, 3), Checked(2, 3), Checked(3, 3)));
}

TEST_F(Import, AnotherFolderOfTheSameNameIsNotTheJobsSource) {
  add_jpeg("day/a.jpg");
  // Registering records which folder this is. The new folder under the old name opens without
  // trouble, so only the recorded identity can give it away.
  const PreparedImport job = must(register_job(db(), prepared({.subfolder = "day"}), "D", "1.0"));
  fs::rename(photos / "day", photos / "moved");
  add_jpeg("day/other.jpg");
  EXPECT_EQ(must(execute(*this, job, {}, {})).outcome, ImportOutcome(PauseReason::source_gone));
}

TEST_F(Import, PreparationRefusesWhatCouldNotRun) {
  add_jpeg("a/b/file.jpg");
  fs::create_directory_symlink("/", photos / "out");
  const auto keyed = [](std::vector<PlanChoice> keys) {
    return ImportRequest{.grouping = {record::PerSubfolder(), std::move(keys)}};
  };
  // The cases follow the order of the checks: first the request alone, then the catalogue, then
  // the disk. \"a/bc\" begins with the text \"a/b\" but does not lie inside it, and \"a/b\" is no
  // key because a key is a single name. The 10'001 keys are all empty and alike, yet the answer is
  // their number, since that is checked first. The last case is a link that leads out of the root.
  const std::pair<ImportRequest, std::string_view> cases[] = {
      {{.subfolder = "a/../b"}, "invalid_import_request"},
      {{.subfolder = "a/b", .in_view_folder = "a/bc"}, "invalid_import_request"},
      {keyed({{"a/b", {}}}), "invalid_import_request"},
      {keyed({{"a", {}}, {"a", {}}}), "invalid_import_request"},
      {keyed(std::vector<PlanChoice>(10'001)), "too_many_subfolders"},
      {keyed({{"a", NewShoot{" "}}}), "invalid_text"},
      {keyed({{"a", ExistingShoot{"nobody"}}}), "shoot_not_found"},
      {{.subfolder = "a/b/file.jpg"}, "import_target_not_found"},
      {{.subfolder = "out"}, "import_target_not_found"},
  };
  for (auto [request, code] : cases) {
    // Each case is copied by the loop, so the fixture's root can be filled in although the table
    // is constant.
    request.root_id = root_id;
    EXPECT_EQ(testing::must_fail(prepare(*this, request)).code, code);
  }
  EXPECT_EQ(testing::must_fail(prepare(*this, {.root_id = root_id + 1})).code, "root_not_found");
}

}  // namespace
}  // namespace vorlen::import
