#include "import/copy/run.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <thread>

#include "base/civil_time.h"
#include "base/scope_exit.h"
#include "catalog/store/open.h"
#include "files/interceptor.h"
#include "files/mounts.h"
#include "files/names.h"
#include "import/jobs/register.h"
#include "testing/fake_clock.h"
#include "testing/import_rig.h"
#include "testing/photo_files.h"
#include "testing/power_cut.h"
#include "testing/scoped_zone.h"
#include "testing/small_disk.h"

namespace vorlen::import::copy {
namespace {

using files::DiskCall;
using files::DiskOp;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::must;
using testing::TempDir;

const std::string day = "2024/2024-06-01/";

bool is_partial(std::string_view path) {
  return path.contains(".vorlen-partial-");
}

// A card, a library and a backup folder, with a copy between them.
struct CopyRig : testing::ImportRig {
  TempDir card;
  TempDir backup;
  CopyPlan plan;
  PreparedImport job;
  bool is_pulled = false;

  CopyRig() {
    shoot("A.JPG", 1);
    shoot("B.JPG", 2);
    card.write("DCIM/B.XMP", "<xmp/>");
    plan.source = {card.path(), std::make_shared<files::Dir>(card.dir()),
                   must(files::SourceIdentity::of_path(card.path()))};
    plan.destination = destination(photos);
    plan.backup = {"backup-1", destination(backup)};
    plan.settings.card = true;
    plan.free_space_reserve = 0;
    start_job();
  }

  Destination destination(const TempDir& folder) const {
    const auto identity = must(files::SourceIdentity::of_path(folder.path()));
    return {{1, folder.path(), identity},
            std::make_shared<files::Dir>(folder.dir()),
            false,
            {card.path()}};
  }
  void shoot(const std::string& name, std::uint32_t seed,
             const std::string& taken = "2024:06:01 10:00:00") const {
    card.write("DCIM/" + name, testing::jpeg_file({.exif = {.taken = taken}, .seed = seed}));
  }
  // The next job copies from `from`.
  void start_job(const Path& from) {
    plan.source = {from, std::make_shared<files::Dir>(must(files::Dir::open(from))),
                   must(files::SourceIdentity::of_path(from))};
    const CopyRegistration copy{
        {from, plan.source.dir},
        {photos.path(), plan.destination.dir},
        CopyRegistration::Backup{"backup-1", {backup.path(), plan.backup->destination.dir}},
        plan.settings};
    job = must(register_copy_job(db(), prepared({}), copy, "Card", "1"));
  }
  void start_job() { start_job(card.path()); }
  ImportSummary copy(const CancellationToken& cancel = {}) {
    return must(copy::run(*this, job, plan, cancel, {}));
  }
  bool source_gone(const files::Dir& folder) override {
    return is_pulled && &folder == plan.source.dir.get();
  }

  // Each file is there once and whole. Answers the temporary files that are there as well.
  std::vector<std::string> check_copies(const TempDir& target) const {
    std::vector<std::string> copies;
    std::vector<std::string> temps;
    for (const std::string& path : target.files()) {
      (is_partial(path) ? temps : copies).push_back(path);
    }
    EXPECT_THAT(copies, ElementsAre(day + "JPG/A.JPG", day + "JPG/B.JPG", day + "JPG/B.XMP"));
    for (const std::string& path : copies) {
      EXPECT_EQ(target.read(path), card.read("DCIM" / Path(path).filename())) << path;
    }
    return temps;
  }
  void expect_verified() {
    EXPECT_TRUE(copy().counts.all_verified);
    EXPECT_THAT(check_copies(photos), IsEmpty());
    EXPECT_THAT(check_copies(backup), IsEmpty());
    EXPECT_EQ(catalog.one("SELECT COUNT(*) FROM images"), 2);
    EXPECT_EQ(catalog.one("SELECT COUNT(*) FROM image_sidecars"), 1);
    EXPECT_EQ(catalog.one("SELECT COUNT(*) FROM image_copies"), 2);
  }
};

struct PowerCut {};

// Stops the copy as a power cut would, just before a file is given `name`.
void cut_before_naming(CopyRig& rig, std::string_view name) {
  try {
    std::atomic<bool> is_cut = false;  // Copies are read back on a thread of their own.
    const files::Interceptor cut([&](const DiskCall& call) -> IoResult<void> {
      if (is_cut) return fail(IoError::from_errno(EIO));
      if (call.op == DiskOp::rename && call.new_name == name) {
        is_cut = true;
        throw PowerCut();
      }
      return {};
    });
    rig.copy();
    ADD_FAILURE() << "the copy never came to " << name;
  } catch (const PowerCut&) {}
}

// Nothing reaches the disk from the chosen call on, and the run is torn out of its stack, so the
// files and the ledger are as a killed process leaves them.
TEST(Copy, SurvivesBeingCutOffAtEveryChangeToTheDisk) {
  for (int last_call = 0;; ++last_call) {
    SCOPED_TRACE(last_call);
    CopyRig rig;
    try {
      // The card is read ahead on a thread of its own, which meets the cut as well.
      std::atomic<int> calls = 0;
      const files::Interceptor cut([&](const DiskCall& call) -> IoResult<void> {
        if (calls > last_call) return fail(IoError::from_errno(EIO));
        const Path path = call.path();
        const bool counts = call.op != DiskOp::open && call.op != DiskOp::list &&
                            (is_partial(path.native()) || call.op == DiskOp::sync);
        if (counts && calls++ == last_call) throw PowerCut();
        return {};
      });
      rig.copy();
      EXPECT_GT(last_call, 40);
      return;
    } catch (const PowerCut&) {
      const auto unowned = [&](const std::string& table) {
        return rig.catalog.one("SELECT COUNT(*) FROM " + table +
                               " WHERE temp_rel IS NOT NULL AND temp_ino IS NULL");
      };
      if (unowned("import_files") + unowned("import_file_targets") == 0) {
        rig.expect_verified();
        continue;
      }
    }
    // A file whose identity was never recorded may stay, but is reported, and every photo is
    // copied and backed up all the same.
    const ImportSummary resumed = rig.copy();
    EXPECT_EQ(
        std::ranges::count(resumed.report.problems, ProblemKind::temp_left, &ImportProblem::kind),
        std::ssize(rig.check_copies(rig.photos)) + std::ssize(rig.check_copies(rig.backup)));
    EXPECT_TRUE(resumed.counts.all_verified);
  }
}

// Whatever the ledger says is in the library or in the backup is there, whole. Answers how many
// photos it says are in the backup.
std::size_t expect_ledger_true_to_the_disk(CopyRig& rig) {
  using Claim = std::pair<std::string, std::string>;  // The path, and the card's file.
  const auto check = [&](const TempDir& target, const std::vector<Claim>& claims) {
    for (const auto& [rel, source] : claims) {
      ASSERT_TRUE(target.exists(rel)) << rel;
      EXPECT_EQ(target.read(rel), rig.card.read(source)) << rel;
    }
  };
  check(rig.photos, rig.catalog.all<Claim>(R"(
      SELECT final_rel, src_rel FROM import_files
      WHERE state IN ('published', 'catalogued', 'recorded'))"));
  check(rig.backup, rig.catalog.all<Claim>(R"(
      SELECT t.final_rel, f.src_rel FROM import_file_targets t JOIN import_files f ON f.id = t.file_id
      WHERE t.target = 'backup-1' AND t.state IN ('published', 'target_proven'))"));
  const auto copies = rig.catalog.all<Claim>(R"(
      SELECT c.rel_path, f.src_rel FROM image_copies c JOIN images i ON i.id = c.image_id
      JOIN import_files f ON f.final_rel = substr(i.rel_path, 2))");
  check(rig.backup, copies);
  return copies.size();
}

// The power goes at each sync in turn, of the library, the backup or the catalog, which keeps of
// each only what was synced by then; the copy then starts again from what survived.
TEST(Copy, APowerCutAtAnySyncResumesToEachPhotoOnceInTheLibraryAndTheBackup) {
  int cut_at = 0;
  for (bool is_cut = true; is_cut;) {
    SCOPED_TRACE(cut_at + 1);
    testing::PowerCut power;
    CopyRig rig;
    power.arm({rig.photos.path(), rig.backup.path(), rig.catalog.temp.path()}, ++cut_at);
    const ImportResult<ImportSummary> cut = copy::run(rig, rig.job, rig.plan, {}, {});
    is_cut = power.out();
    if (is_cut) {
      const catalog::CatalogLease::Share lease = rig.catalog.db.lease();
      { const catalog::CatalogConnection closed = std::move(rig.catalog.db); }
      power.power_on();
      rig.catalog.db = must(catalog::open_catalog_leased(lease));
    }
    expect_ledger_true_to_the_disk(rig);
    if (cut && cut->counts.all_verified) {
      EXPECT_THAT(rig.check_copies(rig.photos), IsEmpty());
      EXPECT_THAT(rig.check_copies(rig.backup), IsEmpty());
    }
    rig.expect_verified();
    EXPECT_EQ(expect_ledger_true_to_the_disk(rig), 2U);
  }
  EXPECT_GT(cut_at, 20);
}

TEST(Copy, NeverCallsAFaultVerifiedAndFinishesOnceItIsPutRight) {
  struct Case {
    std::string_view what;
    TempDir CopyRig::* where;
    DiskOp op;
    int error;  // 0 corrupts the file instead.
    ImportOutcome outcome;
  };
  const Completed completed;
  for (const Case& fault : std::vector<Case>{
           {"full disk", &CopyRig::photos, DiskOp::write, ENOSPC, PauseReason::destination_full},
           {"full backup", &CopyRig::backup, DiskOp::write, ENOSPC, completed},
           {"pulled card", &CopyRig::card, DiskOp::read, EIO, PauseReason::source_gone},
           {"failing sync", &CopyRig::photos, DiskOp::sync, EIO, completed},
           {"corrupted copy", &CopyRig::photos, DiskOp::set_time, 0, completed},
           {"corrupted backup", &CopyRig::backup, DiskOp::set_time, 0, completed}}) {
    SCOPED_TRACE(fault.what);
    CopyRig rig;
    {
      std::atomic<bool> is_under_way = false;
      const files::Interceptor inject([&](const DiskCall& call) -> IoResult<void> {
        const std::string path = call.path();
        if (is_partial(path)) is_under_way = true;
        if (!is_under_way || call.op != fault.op ||
            !path.starts_with((rig.*fault.where).path().native())) {
          return {};
        }
        rig.is_pulled = fault.where == &CopyRig::card;
        if (fault.error != 0) return fail(IoError::from_errno(fault.error));
        (rig.*fault.where).write(path, "rot");
        return {};
      });
      const ImportSummary stopped = rig.copy();
      EXPECT_EQ(stopped.outcome, fault.outcome);
      EXPECT_FALSE(stopped.counts.all_verified);
    }
    rig.is_pulled = false;
    rig.expect_verified();
  }
}

TEST(Copy, PausesForADriveThatGoesAwayAndFinishesWhenItIsBack) {
  using Drive = std::pair<TempDir CopyRig::*, PauseReason>;
  for (const auto& [drive, reason] : {Drive(&CopyRig::photos, PauseReason::destination_gone),
                                      Drive(&CopyRig::backup, PauseReason::backup_gone)}) {
    CopyRig rig;
    const Path path = (rig.*drive).path();
    const Path away = path.native() + "-away";
    {
      const files::Interceptor pull([&](const DiskCall& call) -> IoResult<void> {
        if (call.op == DiskOp::write && is_partial(call.path().native()) && exists(path)) {
          std::filesystem::rename(path, away);
        }
        return {};
      });
      EXPECT_EQ(rig.copy().outcome, ImportOutcome(reason));
    }
    std::filesystem::rename(away, path);
    rig.expect_verified();
  }
}

TEST(Copy, RecordsNothingAsDoneBeforeItIsDurableAndNeverWritesToTheCard) {
  CopyRig rig;
  std::set<Path> unsynced;
  int renames = 0;
  int most_recorded = 0;
  const auto recorded = [&] {
    return rig.catalog.one<int>(
        "SELECT COUNT(*) FROM import_file_targets WHERE state = 'published'");
  };
  int durable = 0;
  const files::Interceptor track([&](const DiskCall& call) -> IoResult<void> {
    using enum DiskOp;
    // Reading changes nothing on the disk, nor does writing out what was synced already, as the
    // read-backs do on a thread of their own.
    if (call.op == open || call.op == stat || call.op == list || call.op == read ||
        call.op == write_out) {
      return {};
    }
    const Path path = call.path();
    EXPECT_FALSE(path.native().starts_with(rig.card.path().native()));
    if (!is_partial(path.native()) && path.native().contains("/.vorlen-")) return {};

    most_recorded = recorded();
    EXPECT_LE(most_recorded, durable);
    if (call.op == write) unsynced.insert(path);
    if (call.op == make_dir || call.op == rename) unsynced.insert(path.parent_path());
    if (call.op == rename) {
      EXPECT_FALSE(unsynced.contains(path));
      ++renames;
    }
    if (call.op == sync) unsynced.erase(path);
    // Folders that the backup has made for its temporary files do not concern the library.
    const Path& target = renames <= 3 ? rig.photos.path() : rig.backup.path();
    const auto is_in_target = [&](const Path& dirty) {
      return dirty.native().starts_with(target.native());
    };
    if (std::ranges::none_of(unsynced, is_in_target)) durable = renames;
    return {};
  });
  EXPECT_TRUE(rig.copy().counts.all_verified);
  EXPECT_EQ(durable, 6);
  EXPECT_EQ(most_recorded, 5);
}

TEST(Copy, KeepsAnotherFileOfTheSameNameAndAdoptsAnIdenticalOne) {
  CopyRig rig;
  rig.photos.write(day + "JPG/A.JPG", rig.card.read("DCIM/A.JPG"));
  rig.photos.write(day + "JPG/b.jpg", "another photo");
  const ImportCounts counts = rig.copy().counts;
  EXPECT_TRUE(counts.all_verified);
  EXPECT_EQ(counts.imported, 2U);
  EXPECT_THAT(rig.photos.files(day + "JPG"), ElementsAre("A.JPG", "B_2.JPG", "B_2.XMP", "b.jpg"));
  EXPECT_EQ(rig.photos.read(day + "JPG/b.jpg"), "another photo");
}

// A copy whose card hung, and that the queue went past, wakes after the copy of another card filled
// the same folder with files of the same names: it takes names beside them and replaces none.
TEST(Copy, ACopyThatWakesLateInAFolderThatAnotherFilledReplacesNothing) {
  CopyRig rig;
  const CopyPlan late_plan = rig.plan;
  const PreparedImport late_job = rig.job;
  TempDir other_card;
  for (const auto& [name, seed] : {std::pair("A.JPG", 7U), std::pair("B.JPG", 8U)}) {
    other_card.write(std::string("DCIM/") + name,
                     testing::jpeg_file({.exif = {.taken = "2024:06:01 10:00:00"}, .seed = seed}));
  }
  rig.start_job(other_card.path());
  rig.plan.whereabouts = std::make_shared<Whereabouts>();

  static thread_local bool is_late = false;
  std::mutex mutex;
  std::condition_variable changed;
  bool is_held = false;
  bool is_released = false;
  const files::Interceptor hold_at_naming([&](const DiskCall& call) -> IoResult<void> {
    if (!is_late || call.op != DiskOp::rename || call.new_name != "A.JPG") return {};
    std::unique_lock lock(mutex);
    is_held = true;
    changed.notify_all();
    changed.wait(lock, [&] { return is_released; });
    return {};
  });
  std::thread late([&] {
    is_late = true;
    EXPECT_TRUE(copy::run(rig, late_job, late_plan, {}, {}));
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return is_held; });
  }
  EXPECT_TRUE(rig.copy().counts.all_verified);
  {
    const std::scoped_lock lock(mutex);
    is_released = true;
  }
  changed.notify_all();
  late.join();

  for (const TempDir* target : {&rig.photos, &rig.backup}) {
    for (const char* name : {"A.JPG", "B.JPG"}) {
      EXPECT_TRUE(target->read(day + "JPG/" + name) == other_card.read(std::string("DCIM/") + name))
          << name << " is still the other card's";
    }
    std::vector<std::string> late_copies;
    for (const std::string& path : target->files(day + "JPG")) {
      const std::string content = target->read(day + "JPG/" + path);
      if (content == rig.card.read("DCIM/A.JPG") || content == rig.card.read("DCIM/B.JPG")) {
        late_copies.push_back(path);
      }
    }
    EXPECT_EQ(late_copies.size(), 2U) << "each photo of the late card is there beside them";
  }
}

// Two cards of one camera number their frames alike, and two shooters may take a frame in the same
// second. Each frame keeps one name for its RAW and its JPEG, and pairs only on its own card.
TEST(Copy, AFrameKeepsOneNameForItsFilesAndPairsOnlyOnItsOwnCard) {
  CopyRig rig;
  const testing::Exif taken{.taken = "2024:06:01 10:00:00"};
  const auto raw = [&](std::uint32_t seed) {
    return testing::raw_file(testing::RawFormat::nef, {.exif = taken, .seed = seed});
  };
  const auto jpeg = [&](std::uint32_t seed) {
    return testing::jpeg_file({.exif = taken, .seed = seed});
  };
  TempDir first;
  first.write("DCIM/IMG_0001.NEF", raw(1));
  first.write("DCIM/IMG_0002.JPG", jpeg(2));
  TempDir second;
  second.write("DCIM/IMG_0001.NEF", raw(3));
  second.write("DCIM/IMG_0001.JPG", jpeg(4));
  second.write("DCIM/IMG_0001.XMP", "<xmp/>");
  second.write("DCIM/IMG_0002.NEF", raw(5));
  for (const TempDir* card : {&first, &second}) {
    rig.start_job(card->path());
    EXPECT_FALSE(rig.copy().counts.copy_failed);
  }

  EXPECT_THAT(rig.photos.files(day + "RAW"),
              ElementsAre("IMG_0001.NEF", "IMG_0001_2.NEF", "IMG_0002.NEF"));
  EXPECT_THAT(rig.photos.files(day + "JPG"),
              ElementsAre("IMG_0001_2.JPG", "IMG_0001_2.XMP", "IMG_0002.JPG"));
  EXPECT_EQ(rig.photos.read(day + "JPG/IMG_0001_2.JPG"), second.read("DCIM/IMG_0001.JPG"));
  EXPECT_EQ(
      rig.catalog.all<std::string>(R"(
                SELECT i.filename || '+' || p.filename FROM images i
                JOIN images p ON p.id = i.pair_image_id ORDER BY i.filename)"),
      std::vector<std::string>({"IMG_0001_2.JPG+IMG_0001_2.NEF", "IMG_0001_2.NEF+IMG_0001_2.JPG"}));
}

// A card is known by its volume in whichever reader slot it is, and a photo keeps its card after
// the job that copied it is pruned: only one card's RAW and JPEG pair.
TEST(Copy, APhotoKeepsItsCardInAnySlotAndAfterItsJobIsPruned) {
  CopyRig rig;
  const testing::Exif taken{.taken = "2024:06:01 10:00:00"};
  TempDir first;
  TempDir second;
  files::set_mount_source([&] {
    return files::MountTable{{{"/dev/sdz1", first.path(), "exfat", "AAAA-0001"},
                              {"/dev/sdy1", second.path(), "exfat", "BBBB-0002"}}};
  });
  const auto copy = [&](const TempDir& card, std::string_view name, std::uint32_t seed) {
    card.write(Path("DCIM") / name,
               name.ends_with(".NEF")
                   ? testing::raw_file(testing::RawFormat::nef, {.exif = taken, .seed = seed})
                   : testing::jpeg_file({.exif = taken, .seed = seed}));
    rig.start_job(card.path());
    EXPECT_FALSE(rig.copy().counts.copy_failed) << name;
  };
  copy(first, "IMG_0002.JPG", 1);
  copy(first, "IMG_0003.JPG", 2);
  // Put in again through another reader, which numbers its device otherwise, with the JPEGs
  // deleted in the camera.
  for (const char* name : {"DCIM/IMG_0002.JPG", "DCIM/IMG_0003.JPG"}) {
    std::filesystem::remove(first / name);
  }
  must(rig.db().execute(
      "UPDATE import_jobs SET source_identity = json_set(source_identity, '$.root.device', 99)"));
  copy(first, "IMG_0003.NEF", 3);
  must(rig.db().execute("UPDATE images SET import_job_id = NULL"));  // As once its job is pruned.
  copy(second, "IMG_0002.NEF", 4);
  files::set_mount_source({});

  EXPECT_THAT(rig.photos.files(day + "RAW"), ElementsAre("IMG_0002.NEF", "IMG_0003.NEF"));
  EXPECT_THAT(rig.catalog.all<std::string>(R"(
                  SELECT i.filename || '+' || p.filename FROM images i
                  JOIN images p ON p.id = i.pair_image_id ORDER BY i.filename)"),
              ElementsAre("IMG_0003.JPG+IMG_0003.NEF", "IMG_0003.NEF+IMG_0003.JPG"));
}

TEST(Copy, AResumeGoesOnAfterTheNumberedNameItHadReached) {
  CopyRig rig;
  rig.photos.write(day + "JPG/b.jpg", "another photo");
  rig.photos.write(day + "JPG/b_2.jpg", "yet another photo");
  cut_before_naming(rig, "B_3.JPG");
  // Meanwhile the name it had recorded was taken, and one it had passed was freed.
  rig.photos.write(day + "JPG/b_3.jpg", "a third photo");
  std::filesystem::remove(rig.photos / (day + "JPG/b_2.jpg"));
  EXPECT_TRUE(rig.copy().counts.all_verified);
  EXPECT_THAT(rig.photos.files(day + "JPG"),
              ElementsAre("A.JPG", "B_4.JPG", "B_4.XMP", "b.jpg", "b_3.jpg"));
}

// The run stopped with A.JPG verified and its name recorded, and then something happened to its
// temporary file or to that name.
TEST(Copy, AResumeTrustsOnlyItsOwnTemporaryFileAndAFileWithItsHash) {
  struct Case {
    std::string_view what;
    std::function<void(CopyRig&, std::string& temp)> meddle;
    std::string copy_of_a = "A.JPG";
    bool is_temp_kept = false;  // Where it stands, with what it holds.
    bool is_reported = false;
    bool is_quarantine_refused = false;
  };
  const auto write_over = [](const Path& path, std::string_view contents) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;  // The same file.
  };
  for (const Case& test : std::vector<Case>{
           {"its name taken since",
            [](CopyRig& rig, std::string&) { rig.photos.write(day + "JPG/A.JPG", "another"); },
            "A_2.JPG"},
           {"its temporary file of another job's name",
            [](CopyRig& rig, std::string& temp) {
              const std::string theirs = day + "JPG/" + files::temp_name("0123456789ab");
              std::filesystem::rename(rig.photos / temp, rig.photos / theirs);
              rig.catalog.run("UPDATE import_files SET temp_rel = ?1 WHERE temp_rel = ?2", theirs,
                              temp);
              temp = theirs;
            },
            "A.JPG", true},
           {"its temporary file replaced by an equal one",
            [](CopyRig& rig, std::string& temp) {
              const Path other = rig.photos.write("other", rig.photos.read(temp));
              std::filesystem::rename(other, rig.photos / temp);
            },
            "A.JPG", true, true},
           {"its temporary file changed",
            [&](CopyRig& rig, std::string& temp) { write_over(rig.photos / temp, "rot"); }},
           {"the rename done and the temporary file stuck",
            [](CopyRig& rig, std::string& temp) {
              std::filesystem::copy_file(rig.photos / temp, rig.photos / (day + "JPG/A.JPG"));
            },
            "A.JPG", true, true, true}}) {
    SCOPED_TRACE(test.what);
    CopyRig rig;
    cut_before_naming(rig, "A.JPG");
    std::string temp = rig.catalog.one<std::string>(
        "SELECT temp_rel FROM import_files WHERE src_rel = ?1", "DCIM/A.JPG");
    const std::string held = rig.photos.read(temp);
    test.meddle(rig, temp);
    const std::string in_temp = rig.photos.read(temp);
    ImportSummary resumed;
    {
      const files::Interceptor refuse([&](const DiskCall& call) -> IoResult<void> {
        const bool is_quarantine = call.op == DiskOp::make_dir &&
                                   call.path().native().starts_with(rig.photos.path().native()) &&
                                   call.name.starts_with(".vorlen-quarantine-");
        if (test.is_quarantine_refused && is_quarantine) return fail(IoError::from_errno(EACCES));
        return {};
      });
      resumed = rig.copy();
    }
    EXPECT_EQ(rig.photos.read(day + "JPG/" + test.copy_of_a), held);
    EXPECT_EQ(rig.catalog.one("SELECT COUNT(*) FROM images"), 2);
    std::vector<std::string> temps;
    std::ranges::copy_if(rig.photos.files(), std::back_inserter(temps), is_partial);
    EXPECT_EQ(temps, test.is_temp_kept ? std::vector{temp} : std::vector<std::string>());
    if (test.is_temp_kept) {
      EXPECT_EQ(rig.photos.read(temp), in_temp);
    }
    EXPECT_EQ(
        std::ranges::count(resumed.report.problems, ImportProblem{temp, ProblemKind::temp_left}),
        test.is_reported ? 1 : 0);
  }
}

// The backup already held A.JPG, so its own verified copy was to go, and could not.
TEST(Copy, ABackupBlockedByATemporaryFileItCouldNotRemoveIsMadeOnceItCan) {
  CopyRig rig;
  rig.backup.write(day + "JPG/A.JPG", rig.card.read("DCIM/A.JPG"));
  {
    const files::Interceptor refuse([&](const DiskCall& call) -> IoResult<void> {
      const bool is_quarantine = call.op == DiskOp::make_dir &&
                                 call.path().native().starts_with(rig.backup.path().native()) &&
                                 call.name.starts_with(".vorlen-quarantine-");
      return is_quarantine ? fail(IoError::from_errno(EACCES)) : IoResult<void>();
    });
    const ImportSummary blocked = rig.copy();
    EXPECT_EQ(blocked.counts.backup_incomplete, 1U);
    EXPECT_FALSE(blocked.counts.all_verified);
  }
  rig.expect_verified();
}

// What failed is not tried again in the same run, which would read the whole card once more for
// a backup drive that is full, but it is in the next one.
TEST(Copy, ABackupThatFailsSaysWhyAndIsMadeInTheNextRun) {
  struct Case {
    DiskOp op;
    std::string_view error_code;
  };
  for (const auto& [op, error_code] :
       {Case{DiskOp::write, "backup_write_failed"}, Case{DiskOp::sync, "backup_fsync_failed"},
        Case{DiskOp::make_dir, "backup_unavailable"}}) {
    SCOPED_TRACE(error_code);
    CopyRig rig;
    int temps = 0;
    {
      const files::Interceptor inject([&](const DiskCall& call) -> IoResult<void> {
        if (!call.path().native().starts_with(rig.backup.path().native())) return {};
        if (call.op == DiskOp::create && is_partial(call.name)) ++temps;
        if (call.op != op || (op != DiskOp::make_dir && !is_partial(call.path().native()))) {
          return {};
        }
        return fail(IoError::from_errno(op == DiskOp::write ? ENOSPC : EIO));
      });
      const ImportSummary failed = rig.copy();
      EXPECT_EQ(failed.outcome, ImportOutcome(Completed()));
      EXPECT_EQ(failed.counts.backup_incomplete, 3U);
    }
    EXPECT_EQ(temps, op == DiskOp::make_dir ? 0 : 3);
    EXPECT_EQ(rig.catalog.one("SELECT COUNT(*) FROM import_file_targets WHERE target = 'backup-1' "
                              "AND state = 'failed' AND error_code = ?1",
                              error_code),
              3);
    rig.expect_verified();
  }
}

// The library's copies are made while the backup drive is full, so the backup is made from the
// card in the next run, and A.JPG then gives other bytes, or none: only A.JPG's backup fails, and
// only a card that was taken away pauses the copy.
TEST(Copy, ACardFileChangedOrUnreadableBeforeItsBackupFailsOnlyThatBackup) {
  struct Case {
    std::string_view what;
    bool is_rewritten;
    bool is_pulled;
    ImportOutcome outcome;
    std::string_view state_of_a;
    std::optional<ProblemKind> problem = std::nullopt;
  };
  for (const Case& test : {
           Case{"rewritten", true, false, Completed(), "failed backup_incomplete",
                ProblemKind::backup_source_changed},
           Case{"unreadable", false, false, Completed(), "failed backup_incomplete",
                ProblemKind::backup_failed},
           Case{"pulled", false, true, PauseReason::source_gone, "pending"},
       }) {
    SCOPED_TRACE(test.what);
    CopyRig rig;
    {
      const files::Interceptor fill([&](const DiskCall& call) -> IoResult<void> {
        const bool is_backup = call.path().native().starts_with(rig.backup.path().native());
        if (is_backup && call.op == DiskOp::write) return fail(IoError::from_errno(ENOSPC));
        return {};
      });
      rig.copy();
    }
    if (test.is_rewritten) rig.shoot("A.JPG", 9);
    ImportSummary resumed;
    {
      const files::Interceptor bad_sector([&](const DiskCall& call) -> IoResult<void> {
        const bool is_a = call.op == DiskOp::read && call.path() == rig.card.path() / "DCIM/A.JPG";
        if (!is_a || test.is_rewritten) return {};
        rig.is_pulled = test.is_pulled;
        return fail(IoError::from_errno(EIO));
      });
      resumed = rig.copy();
    }
    EXPECT_EQ(resumed.outcome, test.outcome);
    EXPECT_EQ(rig.catalog.one<std::string>(R"(
        SELECT t.state || IFNULL(' ' || t.error_code, '') || IFNULL(t.temp_rel, '')
        FROM import_file_targets t
        JOIN import_files f ON f.id = t.file_id WHERE f.src_rel = 'DCIM/A.JPG')"),
              test.state_of_a);
    EXPECT_FALSE(resumed.counts.all_verified);
    if (!test.problem) {
      EXPECT_THAT(rig.backup.files(), IsEmpty());
      continue;
    }
    EXPECT_THAT(rig.backup.files(), ElementsAre(day + "JPG/B.JPG", day + "JPG/B.XMP"));
    EXPECT_EQ(resumed.counts.backup_incomplete, 1U);
    EXPECT_EQ(
        std::ranges::count(resumed.report.problems, ImportProblem{"DCIM/A.JPG", *test.problem}), 1);
  }
}

// A kill between making a backup's temporary file and recording whose it is leaves a file that
// cannot be proven to be the job's own. It stays where it is, is listed, and the photo is backed up
// under another name.
TEST(Copy, ABackupTemporaryFileThatCannotBeProvenOursIsLeftAndThePhotoBackedUpAnyway) {
  CopyRig rig;
  std::string stray;
  try {
    const files::Interceptor kill([&](const DiskCall& call) -> IoResult<void> {
      const std::string path = call.path().native();
      if (call.op != DiskOp::create || !is_partial(call.name) ||
          !path.starts_with(rig.backup.path().native() + "/")) {
        return {};
      }
      std::ofstream(call.path()) << "half";
      stray = path.substr(rig.backup.path().native().size() + 1);
      throw PowerCut();
    });
    rig.copy();
  } catch (const PowerCut&) {}
  ASSERT_FALSE(stray.empty());

  const ImportSummary resumed = rig.copy();
  EXPECT_TRUE(resumed.counts.all_verified);
  EXPECT_EQ(resumed.counts.backup_incomplete, 0U);
  EXPECT_THAT(rig.check_copies(rig.backup), ElementsAre(stray));
  EXPECT_EQ(rig.backup.read(stray), "half");
  EXPECT_EQ(
      std::ranges::count(resumed.report.problems, ImportProblem{stray, ProblemKind::temp_left}), 1);
}

TEST(Copy, CountsCopiesThatThePlatformCouldNotConfirmOnALocalDrive) {
  CopyRig rig;
  rig.copy();
  rig.catalog.run("UPDATE import_files SET durability_unconfirmed = 1 WHERE src_rel = ?1",
                  "DCIM/A.JPG");
  const ImportCounts counts = rig.copy().counts;
  EXPECT_EQ(counts.copy_unconfirmed, 1U);
  EXPECT_EQ(counts.copy_unconfirmed_platform, 1U);
  EXPECT_FALSE(counts.all_verified);
}

TEST(Copy, SkipsTheSidecarOfAPhotoWhoseNameIsTaken) {
  CopyRig rig;
  rig.plan.settings.layout.collision = NameCollision::skip_same_name;
  rig.photos.write(day + "JPG/B.JPG", "another photo");
  const ImportCounts counts = rig.copy().counts;
  EXPECT_FALSE(counts.all_verified);
  EXPECT_EQ(counts.copy_skipped, 2U);
  EXPECT_THAT(rig.photos.files(day + "JPG"), ElementsAre("A.JPG", "B.JPG"));
  EXPECT_THAT(rig.backup.files(), ElementsAre(day + "JPG/A.JPG"));
}

TEST(Copy, TrustsOnlyTheLibrarysBytesForADuplicate) {
  CopyRig rig;
  std::filesystem::remove(rig.card / "DCIM/B.XMP");
  rig.copy();
  rig.photos.write(day + "JPG/B.JPG", "damaged since");
  rig.start_job();
  const ImportCounts counts = rig.copy().counts;
  EXPECT_TRUE(counts.all_verified);
  EXPECT_EQ(counts.copy_duplicates, 1U);
  EXPECT_EQ(rig.photos.read(day + "JPG/B_2.JPG"), rig.card.read("DCIM/B.JPG"));
}

// The proof of a duplicate reads the library's copy wherever its folder is: a read that hangs
// there is told as that folder's drive, not the card's.
TEST(Copy, TheProofOfADuplicateIsAtTheFolderThatHoldsTheLibrarysCopy) {
  CopyRig rig;
  rig.copy();
  rig.start_job();
  rig.plan.whereabouts = std::make_shared<Whereabouts>();
  std::vector<Path> at_proof;
  const files::Interceptor watch([&](const DiskCall& call) -> IoResult<void> {
    // The photos, which are twins of the library's; a sidecar copied afresh is read back beside.
    const std::string read = call.path().native();
    if (call.op == DiskOp::read && read.starts_with(rig.photos.path().native()) &&
        read.ends_with(".JPG")) {
      at_proof.push_back(rig.plan.whereabouts->now());
    }
    return {};
  });
  EXPECT_GE(rig.copy().counts.copy_duplicates, 1U);
  ASSERT_FALSE(at_proof.empty());
  for (const Path& at : at_proof) EXPECT_EQ(at, rig.photos.path());
}

// A duplicate is read whole to prove it, which takes as long as a copy on a slow card: meanwhile
// the bar moves on and a cancel is heard.
TEST(Copy, ADuplicateBeingProvenShowsItsProgressAndHearsACancel) {
  struct SlowRig : CopyRig {
    testing::FakeClock fake_clock;
    const Clock& clock() const override { return fake_clock; }
  } rig;
  Bytes large = testing::jpeg_file({.exif = {.taken = "2024:06:01 10:00:00"}, .seed = 3});
  large.resize(large.size() + (std::size_t{6} << 20), 0);
  rig.card.write("DCIM/C.JPG", large);
  rig.copy();
  rig.start_job();

  const CancellationToken cancel;
  std::atomic<int> reads_after_cancel = 0;
  const files::Interceptor watch([&](const DiskCall& call) -> IoResult<void> {
    if (call.op != DiskOp::read || !call.path().native().ends_with("DCIM/C.JPG")) return {};
    rig.fake_clock.advance(std::chrono::seconds(1));
    if (cancel.is_cancelled()) ++reads_after_cancel;
    return {};
  });
  // Cancelled once the bar has shown two of its six megabytes, while the rest is still to read.
  std::uint64_t shown_at_cancel = 0;
  const auto progress = [&](const ImportProgress& told) {
    if (cancel.is_cancelled() || told.counts.copy_bytes_done < std::uint64_t{2} << 20) return;
    shown_at_cancel = told.counts.copy_bytes_done;
    cancel.cancel();
  };
  EXPECT_EQ(must(copy::run(rig, rig.job, rig.plan, cancel, progress)).outcome,
            ImportOutcome(Cancelled()));
  // No more than the rest of the mebibyte in hand, which a file reads a quarter at a time.
  EXPECT_LE(reads_after_cancel, 4);
  EXPECT_LT(shown_at_cancel, large.size());
}

// A photo deleted by hand leaves its row, and a later card's photo of that name is copied into its
// place. That is a new photo; the old one stays missing with its decision, and nothing says the old
// one was copied and verified.
TEST(Copy, APhotoCopiedWhereADeletedOneWasIsANewPhoto) {
  CopyRig rig;
  rig.copy();
  must(rig.db().execute("UPDATE images SET cull = 1"));
  std::filesystem::remove(rig.photos / (day + "JPG/A.JPG"));
  rig.shoot("A.JPG", 9, "2024:06:01 18:30:00");  // Another moment: another photo.
  for (const char* name : {"DCIM/B.JPG", "DCIM/B.XMP"}) std::filesystem::remove(rig.card / name);
  rig.start_job();
  EXPECT_TRUE(rig.copy().counts.all_verified);
  EXPECT_EQ(rig.photos.read(day + "JPG/A.JPG"), rig.card.read("DCIM/A.JPG"));
  EXPECT_THAT(must(rig.db().all<std::string>(R"(
                  SELECT filename || ' ' || cull || iif(missing_since IS NULL, ' there', ' missing')
                  FROM images ORDER BY id)")),
              ElementsAre("A.JPG 1 missing", "B.JPG 1 there", "A.JPG 0 there"));
  EXPECT_EQ(rig.catalog.one(R"(
                SELECT COUNT(DISTINCT m.content_hash) FROM images i
                JOIN image_meta m ON m.image_id = i.id WHERE i.filename = 'A.JPG')"),
            2);
}

TEST(Copy, AResumeNoticesAnotherPhotoUnderAKnownName) {
  CopyRig rig;
  rig.copy();
  rig.shoot("A.JPG", 9);
  const ImportSummary resumed = rig.copy();
  EXPECT_FALSE(resumed.counts.all_verified);
  EXPECT_THAT(resumed.report.problems,
              ElementsAre(ImportProblem{"DCIM/A.JPG", ProblemKind::copy_failed}));
}

TEST(Copy, AnOldFileLeftOnTheCardDatesNothingButIsListedAndPreventsVerified) {
  CopyRig rig;
  rig.plan.settings.copy_other = false;
  const Path old = rig.card.write("SETTINGS.BIN", "x");
  std::filesystem::last_write_time(old,
                                   std::filesystem::last_write_time(old) - std::chrono::years(9));
  const ImportSummary summary = rig.copy();
  EXPECT_FALSE(summary.counts.all_verified);
  EXPECT_THAT(summary.report.problems,
              ElementsAre(ImportProblem{"SETTINGS.BIN", ProblemKind::unsupported}));
  EXPECT_EQ(summary.counts.copy_skipped, 0U);
  rig.check_copies(rig.photos);
}

// A card keeps its camera's wall clock, and a driver reports it as an instant by an offset of its
// own: none for FAT in a kernel left in UTC, and for exFAT whose camera did not mark the offset as
// set; a fixed one, chosen when it was mounted, through FUSE. On either side of a change to summer
// time, in a zone west and one east of UTC, a photo that does not say when it was taken and a
// video are filed, and the photo catalogued, by the time that the camera's clock showed.
TEST(Copy, AFileTimeOnACardIsFiledAndCataloguedByTheCamerasClock) {
  struct Card {
    const char* zone;
    const char* type;
    std::int64_t reported;  // What the driver adds to the camera's clock.
  };
  constexpr std::int64_t hour = 3600;
  const Card cards[] = {{"America/New_York", "vfat", 0},
                        {"Europe/Berlin", "exfat", 0},
                        {"America/New_York", "fuseblk", 5 * hour},
                        {"Europe/Berlin", "fuseblk", -hour}};
  const auto seconds = [](int day, int hour_of_day) {
    return CivilTime{2025, 3, day, hour_of_day, 0, 0}.to_seconds().value();
  };
  for (const Card& each : cards) {
    SCOPED_TRACE(::testing::Message() << each.zone << " " << each.type);
    const testing::ScopedZone zone(each.zone);
    testing::SmallDisk disk(std::uint64_t{8} << 20);
    if (!disk.mounted())
      GTEST_SKIP() << "skipped, since a card's disk needs the privilege to mount";
    struct stat card_status{};
    ASSERT_EQ(::stat(disk.path().c_str(), &card_status), 0);
    files::set_mount_source([&] {
      return files::MountTable{
          {{"/dev/sdb1", disk.path(), each.type, std::nullopt, card_status.st_dev, "rw"}}};
    });
    const ScopeExit restore([] { files::set_mount_source(nullptr); });

    const auto put = [&](const std::string& name, ByteView contents, std::int64_t shown) {
      const Path file = disk / "DCIM" / name;
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(contents.data()),
                 static_cast<std::streamsize>(contents.size()));
      const timespec reported{shown + each.reported + 2, 0};  // Written as it was saved.
      const std::array<timespec, 2> times{reported, reported};
      ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times.data(), 0), 0);
    };
    const auto dated = [&](const char* taken, std::uint32_t seed) {
      return testing::jpeg_file({.exif = {.taken = taken}, .seed = seed});
    };
    put("IMG_0001.JPG", dated("2025:03:08 10:00:00", 1), seconds(8, 10));
    put("IMG_0002.JPG", dated("2025:03:31 10:00:00", 2), seconds(31, 10));
    put("IMG_0003.JPG", dated("2025:03:31 11:00:00", 3), seconds(31, 11));
    put("IMG_0004.JPG", testing::jpeg_file({.seed = 4}), seconds(31, 12));
    put("MVI_0005.MOV", "video", seconds(8, 12));

    CopyRig rig;
    rig.plan.settings.copy_other = true;
    rig.start_job(disk.path());
    EXPECT_FALSE(rig.copy().counts.copy_failed);
    const std::int64_t undated = seconds(31, 12) + 2;
    EXPECT_EQ(rig.catalog.one("SELECT capture_ts FROM import_files WHERE src_rel LIKE '%0004.JPG'"),
              undated);
    EXPECT_EQ(rig.catalog.one("SELECT capture_ts FROM images WHERE filename = 'IMG_0004.JPG'"),
              undated);
    EXPECT_TRUE(rig.photos.exists("2025/2025-03-08/Other/DCIM/MVI_0005.MOV"))
        << ::testing::PrintToString(rig.photos.files());
  }
}

// A cancelled copy with a verified backup of A.JPG waiting to be published. It is cancelled as
// the copy of B.JPG is read back, once that of A.JPG is proven.
struct CancelledRig : CopyRig {
  CancelledRig() {
    const CancellationToken cancel;
    std::atomic<int> read_backs = 0;
    const files::Interceptor watch([&](const DiskCall& call) -> IoResult<void> {
      const bool is_read_back = call.op == DiskOp::open && is_partial(call.name) &&
                                call.path().native().starts_with(photos.path().native());
      if (is_read_back && ++read_backs == 2) cancel.cancel();
      return {};
    });
    EXPECT_EQ(copy(cancel).outcome, ImportOutcome(Cancelled()));
  }
  int recorded_temps() const {
    return catalog.one("SELECT COUNT(*) FROM import_files WHERE temp_rel IS NOT NULL") +
           catalog.one("SELECT COUNT(*) FROM import_file_targets WHERE temp_rel IS NOT NULL");
  }
};

TEST(Copy, ACancelKeepsWhatWasVerifiedAndADiscardLeavesNoTemporaryFile) {
  CancelledRig rig;
  EXPECT_EQ(rig.catalog.one("SELECT COUNT(*) FROM images"), 1);
  EXPECT_GT(rig.recorded_temps(), 0);
  discard_temps(rig, must(must(record::load(rig.db(), *rig.job.job))));
  EXPECT_THAT(rig.photos.files(), ElementsAre(day + "JPG/A.JPG"));
  EXPECT_THAT(rig.backup.files(), IsEmpty());
  EXPECT_EQ(rig.recorded_temps(), 0);
}

// Copies are discarded when their drive was pulled, so the names of their temporary files must
// outlast the drive's absence, and the prune that would have taken the job's record.
TEST(Copy, ADiscardedJobKeepsItsTemporaryFilesOnRecordUntilASweepFindsTheirFolderBack) {
  CancelledRig rig;
  const record::JobId id = *rig.job.job;
  const Path away = rig.backup.path().native() + " away";
  std::filesystem::rename(rig.backup.path(), away);
  ASSERT_TRUE(must(record::discard(rig.db(), id)));
  sweep_discarded_temps(rig);
  EXPECT_GT(rig.recorded_temps(), 0);

  // A month and twenty newer jobs later, the prune would delete it.
  rig.catalog.run("UPDATE import_jobs SET finished_at = '2000-01-01T00:00:00.000Z' WHERE id = ?1",
                  id);
  for (int i = 0; i < 20; ++i) {
    rig.catalog.run(R"(
        INSERT INTO import_jobs (uid, state, label, plan, started_at, finished_at, app_version)
        VALUES (?1, 'completed', 'Card', '{}', '2024-01-01T00:00:00Z',
                strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), '1'))",
                    "other-" + std::to_string(i));
  }
  must(record::prune(rig.db()));
  EXPECT_GT(rig.recorded_temps(), 0);

  std::filesystem::rename(away, rig.backup.path());
  sweep_discarded_temps(rig);
  EXPECT_THAT(rig.backup.files(), IsEmpty());
  EXPECT_EQ(rig.recorded_temps(), 0);
  EXPECT_THAT(rig.photos.files(), ElementsAre(day + "JPG/A.JPG"));
}

TEST(Copy, ADiscardForgetsNoTemporaryFileOfAJobThatWasReplaced) {
  CancelledRig rig;
  const int recorded = rig.recorded_temps();
  const record::StoredJob discarded = must(must(record::load(rig.db(), *rig.job.job)));
  rig.catalog.run("UPDATE import_jobs SET uid = 'another-job-0000' WHERE id = ?1", discarded.id);
  discard_temps(rig, discarded);
  EXPECT_EQ(rig.recorded_temps(), recorded);
}

}  // namespace
}  // namespace vorlen::import::copy
