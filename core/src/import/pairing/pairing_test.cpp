/*
 * Runs pairing against a rig's catalog: the search for a partner, linking and unpairing, the
 * repair with its kept copies, and the clean-up of partial ones. Rows are inserted directly with
 * no photo files behind them, so a repair learns of files through the two callbacks of a
 * `PhotoAccess`. The last test needs real folders instead and works in a temporary directory
 * without a catalog.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "import/pairing/links.h"
#include "import/pairing/repair.h"
#include "import/pairing/safety_copy.h"
#include "testing/fake_clock.h"
#include "testing/import_rig.h"
#include "testing/statements.h"
#include "testing/temp_dir.h"

namespace vorlen::import::pairing {
namespace {

using Kind = PartnerOutcome::Kind;
using testing::must;

// By default two files share a capture time and are undecided, so a case spells out only what it
// varies. An empty `taken` means that no time is recorded.
struct File {
  std::string rel;
  std::optional<std::int64_t> taken = 100;
  int cull = 0;
};

class Pairing : public ::testing::Test {
 protected:
  // Answers the row's id. A file without a time has not been probed either.
  std::int64_t add(const File& file) {
    const std::string name = Path(file.rel).filename();
    // The path serves as uid too. The pattern takes in both .jpg and .jpeg, and every other name
    // counts as raw.
    must(db.execute(R"(
        INSERT INTO images (uid, root_id, rel_path, filename, file_type, origin, cull)
        VALUES (?2, ?1, ?2, ?3, iif(lower(?3) LIKE '%.jp%g', 'developed', 'raw'), 'native', ?4))",
                    rig.root_id, file.rel, name, file.cull));
    const std::int64_t id = db.last_insert_rowid();
    must(db.execute(
        "INSERT INTO image_meta (image_id, exif_capture_ts, exif_probed) VALUES (?1, ?2, ?3)", id,
        file.taken, file.taken.has_value()));
    return id;
  }

  int cull_of(std::int64_t id) {
    return must(db.one<int>("SELECT cull FROM images WHERE id = ?1", id));
  }
  std::int64_t partner_of(std::int64_t id) {
    return must(
        db.one<std::int64_t>("SELECT COALESCE(pair_image_id, 0) FROM images WHERE id = ?1", id));
  }

  // The stamp is the same on each call, so no file seems rewritten after it was read. The clock
  // moves on first, so successive repairs see different times.
  RepairReport repair(ProbeOutcome outcome = {.capture_time = 100}) {
    const PhotoAccess access{[](auto, auto) { return FileStamp(); },
                             [&](auto, auto) { return outcome; }};
    clock.advance(std::chrono::seconds(1));
    RepairReport report = must(repair_pairs(db, access, {}, clock));
    completed = must(mark_repaired(db));
    return report;
  }

  std::vector<std::string> backups() {
    const files::Dir dir = must(files::Dir::open(Path(db.path()).parent_path() / "backups"));
    std::vector<std::string> names;
    for (const files::DirEntry& entry : must(dir.list())) names.push_back(entry.name);
    std::ranges::sort(names);
    return names;
  }

  testing::ImportRig rig;
  sqlite::Connection& db = rig.db();
  testing::FakeClock clock;
  bool completed = false;  // Whether the last repair could be recorded as done.
};

TEST_F(Pairing, FindsThePartnerOfTheFirstFile) {
  // The search starts from the first file of a case. Across format folders the times 100 and 101
  // still pair, 100 and 102 do not, and a missing time rules the pair out; within one folder two
  // files without times do pair. With a.JPG, a.NEF and a.jpeg the first file has one partner, but
  // that partner has two, hence ambiguous.
  const std::pair<std::vector<File>, Kind> cases[] = {
      {{{"/IMG_1.CR3", {}}, {"/img_1.jpg", {}}}, Kind::link},
      {{{"/RAW/a.NEF", 100}, {"/JPG/a.JPG", 101}}, Kind::link},
      {{{"/JPG/a.JPG", 102}, {"/RAW/a.NEF", 100}}, Kind::no_partner},
      {{{"/RAW/a.NEF", 100}, {"/JPG/a.JPG", {}}}, Kind::no_partner},
      {{{"/CR3/a.CR3"}, {"/Selects/a.JPG"}}, Kind::no_partner},
      {{{"/x/raw/a.NEF"}, {"/y/jpg/a.JPG"}}, Kind::no_partner},
      {{{"/_EXPORT/b/a.NEF"}, {"/_EXPORT/b/a.JPG"}}, Kind::no_partner},
      {{{"/a.CR3"}, {"/a.EDIT.JPG"}}, Kind::no_partner},
      {{{"/a.NEF"}, {"/a.JPG"}, {"/a.jpeg"}}, Kind::ambiguous},
      {{{"/a.JPG"}, {"/a.NEF"}, {"/a.jpeg"}}, Kind::ambiguous},
      {{{"/a.NEF", 100, 1}, {"/a.JPG", 100, 3}}, Kind::conflict},
      {{{"Day/Img_1.CR3"}, {"Day/iMG_1.jpg"}, {"Other/IMG_1.JPG"}}, Kind::link},
      {{{"a.CR3"}, {"A.jpg"}}, Kind::link},
      {{{"Day/Raw/a.NEF"}, {"Day/jpegs/A.JPG"}, {"Day/Selects/a.JPG"}}, Kind::link},
      {{{"Day/JPG/a.JPG"}, {"Day/raw/a.NEF"}, {"Day/NEF/A.nef"}}, Kind::ambiguous},
      {{{"Day/raw/a.NEF"}, {"Day/jpg/a.JPG"}, {"Day/NEF/A.nef"}}, Kind::ambiguous},
      {{{"Day/raw/a.JPG"}, {"Day/raw/a.NEF"}, {"Day/JPG/a.jpg"}}, Kind::ambiguous},
  };
  // Also where each name stands in many other folders, which are then looked in one by one.
  for (const int elsewhere : {0, 20}) {
    for (const auto& [files, expected] : cases) {
      // Never committed, so leaving the scope undoes the case's rows and the next case can use the
      // same paths.
      const sqlite::Transaction rolled_back = must(db.begin_immediate());
      std::vector<std::int64_t> ids;
      for (const File& file : files) ids.push_back(add(file));
      // Twenty copies exceed the 16 namesakes up to which `find_partner` loads them all with one
      // query, so the second round takes the search by folder.
      for (int copy = 0; copy < elsewhere; ++copy) {
        for (const File& file : files)
          add({fmt::format("Else {}/{}", copy, Path(file.rel).filename().string())});
      }
      EXPECT_EQ(must(find_partner(db, ids[0])).kind, expected)
          << files[0].rel << " " << files.back().rel << " beside " << elsewhere;
    }
  }
}

// Each photo of an import is paired under the catalog's lock. Camera counters repeat, so in a large
// library a name stands in many folders: what pairing one photo costs must follow the folders that
// it can pair in, never those other files.
TEST_F(Pairing, FindingAPartnerReadsOnlyTheFoldersItCouldPairIn) {
  const auto steps = [&](std::int64_t id) {
    return testing::statements_of(db,
                                  [&] { EXPECT_EQ(must(find_partner(db, id)).kind, Kind::link); })
        .steps;
  };
  add({"Day/RAW/IMG_0001.CR3"});
  add({"Flat/IMG_0002.CR3"});
  const std::int64_t beside = add({"Day/JPG/IMG_0001.JPG"});
  const std::int64_t alone = add({"Flat/img_0002.jpg"});
  const auto add_shoots = [&](int count) {
    for (int shoot = 0; shoot < count; ++shoot) {
      for (const std::string_view name : {"IMG_0001.JPG", "IMG_0002.JPG", "raw/img_0001.CR3"}) {
        add({fmt::format("Shoot {} {}/{}", count, shoot, name)});
      }
    }
  };
  // Makes 42 files with the stem of `beside` and 22 with that of `alone`. Both are above 16, so
  // the first measurement already takes the search by folder and the two are comparable.
  add_shoots(20);
  const std::pair some(steps(beside), steps(alone));
  add_shoots(300);
  // The 300 shoots add 600 namesakes here and 300 below, so even one more step for each of them
  // would break the margin of 40.
  EXPECT_LT(steps(beside), some.first + 40) << some.first << " steps among 20 namesakes";
  EXPECT_LT(steps(alone), some.second + 40) << some.second << " steps among 20 namesakes";
}

TEST_F(Pairing, ALinkSharesTheDecisionAndUnpairingTakesItBack) {
  const std::int64_t raw = add({"/a.NEF", 100, 1});
  const std::int64_t jpeg = add({"/a.JPG"});
  // Asked from the undecided side. Both rows get the larger of 1 and 0, and the old values are
  // kept for unpairing.
  EXPECT_EQ(must(link_with_partner(db, jpeg)), PartnerOutcome(Kind::link, raw));
  EXPECT_EQ(cull_of(jpeg), 1);
  EXPECT_EQ(must(find_partner(db, add({"/a.jpeg"}))).kind, Kind::ambiguous);

  EXPECT_TRUE(must(unpair(db, raw)));
  // Unpairing through the RAW releases both rows, and each gets back its value from before the
  // link, 1 and 0.
  EXPECT_EQ(std::tuple(cull_of(raw), cull_of(jpeg), partner_of(jpeg)), std::tuple(1, 0, 0));
  EXPECT_FALSE(must(unpair(db, raw)));
}

TEST_F(Pairing, RepairReadsTimesLinksAndUnlinksAfterKeepingACopy) {
  EXPECT_FALSE(must(needs_repair(db)));
  const std::int64_t raw = add({"/raw/a.NEF", {}});
  const std::int64_t jpeg = add({"/jpg/a.JPG", {}});
  const std::int64_t moved = add({"/b.NEF"});
  must(link_in(db, moved, add({"/elsewhere/b.JPG"})));
  add({"/c.NEF", 100, 1});
  add({"/c.JPG", 100, 2});
  ASSERT_TRUE(must(needs_repair(db)));

  const RepairReport report = repair();
  // The a files are linked once both their times are read, the b files are unlinked, and the c
  // files stay apart as a conflict of 1 against 2. Only the two a files lacked a time.
  EXPECT_EQ(std::tuple(report.linked, report.unpaired, report.conflicts, report.probes_with_time),
            std::tuple(1U, 1U, 1U, 2U));
  EXPECT_EQ(std::pair(partner_of(raw), partner_of(moved)), std::pair(jpeg, std::int64_t{0}));
  EXPECT_FALSE(must(needs_repair(db)));

  sqlite::Connection copy =
      must(sqlite::Connection::open(must(report.backup), sqlite::Access::read_only));
  // The link is gone from the catalog but still stands in the copy, which shows that the copy was
  // taken before the change.
  EXPECT_EQ(
      must(copy.one<int>("SELECT count(*) FROM images WHERE id = ?1 AND pair_image_id", moved)), 1);
  // Rehearsing on the copy left it as it was verified, not turned to a write-ahead log.
  EXPECT_EQ(must(copy.one<std::string>("PRAGMA journal_mode")), "delete");
  EXPECT_FALSE(std::filesystem::exists(must(report.backup).string() + "-wal"));
}

TEST_F(Pairing, AFileRewrittenDuringTheRepairKeepsItsOldTimeOutOfTheCatalog) {
  for (int i = 0; i < 300; ++i) add({"/raw/" + std::to_string(i) + ".NEF", {}});
  const std::int64_t late = add({"/raw/late.NEF", {}});
  // The last file is rewritten once the first probes have been committed.
  const auto probed = [&] {
    return must(db.one<int>("SELECT count(*) FROM image_meta WHERE exif_probed"));
  };
  const PhotoAccess access{[&](auto, std::string_view rel) {
                             FileStamp stamp;
                             // While the files are being read nothing is marked as probed yet, so
                             // the first stamp has size 0. Once some are, a second look gives size
                             // 1 and the stamps no longer match.
                             if (rel == "/raw/late.NEF" && probed() > 0) stamp.size = 1;
                             return stamp;
                           },
                           [](auto, auto) { return ProbeOutcome{.capture_time = 100}; }};
  must(repair_pairs(db, access, {}, clock));

  EXPECT_EQ(probed(), 300);
  EXPECT_EQ(must(db.one<int>("SELECT exif_probed FROM image_meta WHERE image_id = ?1", late)), 0);
}

TEST_F(Pairing, ARepairWithNothingToDoKeepsNoCopy) {
  add({"/a.NEF"});
  repair();
  EXPECT_TRUE(completed);
  EXPECT_TRUE(backups().empty());
}

TEST_F(Pairing, AnOfflineFileHoldsTheRepairOpenAndABrokenOneOnlyFiveTimes) {
  add({"/raw/a.NEF", {}});
  repair({ProbeOutcome::Kind::skip});
  EXPECT_FALSE(completed);

  std::vector<std::string> kept;
  // The skipped run above counted no attempt, so it takes all five failures to reach the limit,
  // after which the photo no longer holds the repair open.
  for (int run = 1; run <= 5; ++run) {
    const RepairReport report = repair({ProbeOutcome::Kind::read_failed});
    EXPECT_EQ(completed, run == 5);
    kept.push_back(must(report.backup).filename());
  }
  // Of five copies the first and the last two remain. The skipped run left none.
  EXPECT_EQ(backups(), std::vector({kept[0], kept[3], kept[4]}));
}

TEST_F(Pairing, OnlyThePartialCopiesOfDeadProcessesAreCleanedUp) {
  const std::string base = Path(db.path()).stem().string() + "-pre-v0026-pairing-17-0-p";
  // The process id before the ending tells whose copy it is. This one names the running test, so
  // it has to survive.
  const std::string ours = base + std::to_string(getpid()) + ".sqlite.partial";
  const files::Dir dir = must(files::Dir::create_all(Path(db.path()).parent_path() / "backups"));
  for (const std::string& name : {ours, base + "2147483646.sqlite.partial"})
    must(dir.create_new(name));

  EXPECT_EQ(must(cleanup_stale_partials(db.path())), 1U);
  EXPECT_EQ(backups(), std::vector{ours});
}

TEST(Probes, AnUnreadableFileIsBlamedOnlyWhereItsDriveIsPlainlyThere) {
  const testing::TempDir temp;
  temp.write("card/DCIM/a.NEF", "");
  const files::Dir card = temp.dir("card");
  EXPECT_TRUE(is_blamed_for_itself(card, "DCIM/b.NEF"));
  EXPECT_FALSE(is_blamed_for_itself(card, "Other/b.NEF"));
  // A file directly in the root has no folder to look for, so it is decided by the root having an
  // entry, here `DCIM`.
  EXPECT_TRUE(is_blamed_for_itself(card, "b.NEF"));
  // The folder that the card was mounted on stays behind, empty, when it is pulled.
  EXPECT_FALSE(is_blamed_for_itself(temp.dir("mount point"), "b.NEF"));
}

}  // namespace
}  // namespace vorlen::import::pairing
