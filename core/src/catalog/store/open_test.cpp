/*
 * Checks what opening a catalog promises: the lock on its folder, the backup and migrations that
 * bring an older file up to date, and the completion of a restore that was cut off. The fixture
 * takes a lease on an empty folder, a test writes a catalog of a chosen version into it, often
 * alters it over a plain connection, and then opens it through the lease. Failures are staged on
 * real files, by intercepting disk calls, filling a small disk or holding SQLite's own locks.
 * Tests that fail an upgrade then look at the file again, to see which version it was left at.
 */
#include "catalog/store/open.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <thread>

#include "catalog/store/backup.h"
#include "files/interceptor.h"
#include "testing/small_disk.h"
#include "testing/test_catalog.h"

namespace vorlen::catalog {
namespace {

using testing::CatalogRows;
using ::testing::ElementsAre;
using testing::must;
using testing::must_fail;
using Kind = MigrationError::Kind;

const AppIdentity tester = {"app.vorlen.tests", "1.0"};

// Members are initialised in this order: the lease needs the folder, and the folder needs the
// temporary directory. They go in reverse, so the fixture gives up its share of the lease before
// the directory is removed.
struct Store : ::testing::Test {
  testing::TempDir temp;
  // The name has what a URI would misread.
  const Path folder = "my 100% library?#";
  const Path file = folder / catalog_file_name;
  CatalogLease::Share lease = must(CatalogLease::acquire_in(temp.dir(folder), tester));

  // Starts from an empty file each time, so a second call in one test replaces the catalog.
  // `version` is also the number of migrations applied, and may not exceed the length of the list.
  void build(std::size_t version) const {
    must(build_catalog(temp.write(file, ""), all_migrations().first(version)));
  }
  // Goes round the lease and the opening code, so a test can alter the file without any check,
  // upgrade or clearing taking place.
  sqlite::Connection open_plain() const {
    return must(sqlite::Connection::open(temp / file, sqlite::Access::read_write));
  }
  void run(std::string_view sql) const { must(open_plain().execute_batch(sql)); }
};

// Two catalogs with equal lists have the same objects, recorded migrations and version number.
// SQLite keeps no SQL for its automatic indexes, and NULL would swallow the name joined to it,
// hence the COALESCE. Sorting makes the order in which objects were created irrelevant.
std::vector<std::string> schema_of(sqlite::Connection& db) {
  return must(db.all<std::string>(R"(
      SELECT name || ' ' || COALESCE(sql, '') FROM sqlite_schema
      UNION ALL SELECT version || name || checksum FROM schema_version
      UNION ALL SELECT user_version || '' FROM pragma_user_version ORDER BY 1)"));
}

std::vector<std::string> shoot_names(sqlite::Connection& db) {
  return must(db.all<std::string>("SELECT name FROM shoots ORDER BY id"));
}

TEST_F(Store, ALeaseIsExclusiveUntilItsLastConnectionCloses) {
  build(26);
  EXPECT_THAT(temp.files(folder), ElementsAre(lock_file_name, catalog_file_name));
  EXPECT_THAT(temp.read(folder / lock_file_name), ::testing::HasSubstr(R"("version":"1.0")"));

  // The fixture's share is moved in, so that only connections hold the lease from here on. A share
  // left in the fixture would keep the lock after both had closed.
  std::optional writer = must(open_catalog_leased(std::move(lease)));
  std::optional reader = must(writer->open_reader());
  must_fail(reader->execute("DELETE FROM shoots"));
  must_fail(reader->open_worker());
  // This is full case folding, where one letter may become two, unlike the folding of file names
  // in `fold_component`.
  EXPECT_EQ(must(reader->one<std::string>("SELECT vorlen_casefold('STRAßE')")), "strasse");
  must_fail(reader->one<std::string>("SELECT vorlen_casefold(NULL)"));
  // SQLite keeps this setting for each connection, so a worker has to have it turned on for
  // itself.
  EXPECT_TRUE(must(must(writer->open_worker()).one<bool>("PRAGMA foreign_keys")));
  EXPECT_FALSE(reader->lease()->closing().is_cancelled());

  writer.reset();
  // The reader still holds the lease, but the end of the writer already tells it to finish. The
  // lock itself stays taken until the reader has gone too.
  EXPECT_TRUE(reader->lease()->closing().is_cancelled());
  EXPECT_EQ(must_fail(CatalogLease::acquire(temp / folder, tester)).kind, LeaseError::Kind::held);
  reader.reset();
  must(CatalogLease::acquire(temp / folder, tester));
}

// A process whose thread a drive holds in the kernel does not end, nor close its files, until the
// drive answers: as it ends, it lets go of every library, for the next launch to open.
TEST_F(Store, EveryLeaseLetsGoOfItsLockAsTheProcessEnds) {
  // A second library shows that the call below reaches more than one lease.
  const CatalogLease::Share other = must(CatalogLease::acquire_in(temp.dir("other"), tester));
  EXPECT_EQ(must_fail(CatalogLease::acquire(temp / folder, tester)).kind, LeaseError::Kind::held);
  // Both shares are still alive here, so the locks go without any lease being destroyed.
  CatalogLease::let_go_of_every_lock();
  must(CatalogLease::acquire(temp / folder, tester));
  must(CatalogLease::acquire(temp / "other", tester));
}

// The owner record only informs, so a disk too full to take it must not keep the library shut.
TEST_F(Store, ALibraryOpensWhenItsLockCannotSayWhoHoldsIt) {
  build(26);
  // The fixture already holds this folder, and its lock must be free before it can be taken again
  // under the interceptor.
  lease.reset();
  std::optional<CatalogLease::Share> held;
  {
    // Only writing and truncating the lock file fail. Creating and locking it still work, so the
    // lease is held but its owner record is not. The interceptor ends with this block, before the
    // catalog is opened.
    const files::Interceptor full([](const files::DiskCall& call) -> IoResult<void> {
      const bool writes = call.op == files::DiskOp::write || call.op == files::DiskOp::truncate;
      if (writes && call.path().filename() == lock_file_name) {
        return fail(IoError{IoErrorKind::storage_full, "no space left on device"});
      }
      return {};
    });
    held = must(CatalogLease::acquire(temp / folder, tester));
  }
  ASSERT_TRUE((*held)->owner_unrecorded());
  EXPECT_EQ((*held)->owner_unrecorded()->kind, IoErrorKind::storage_full);
  const CatalogConnection db = must(open_catalog_leased(*held));
  EXPECT_EQ(must_fail(CatalogLease::acquire(temp / folder, tester)).kind, LeaseError::Kind::held);
  // A lease taken once the disk has room again records its owner, so the error belongs to the one
  // lease that met it.
  EXPECT_FALSE(must(CatalogLease::acquire_in(temp.dir("other"), tester))->owner_unrecorded());
}

// A connection that closes first tries whether it is the last, by reaching for the exclusive lock,
// and while it does no other can begin to read. A reader waits that out, or a page's read would
// fail now and then.
TEST_F(Store, AReaderWaitsForAConnectionThatClosesToLetGo) {
  build(26);
  const CatalogConnection writer = must(open_catalog_leased(lease));
  sqlite::Connection closing = open_plain();
  sqlite3_file* file = nullptr;
  // Reaches SQLite's file object beneath the connection, so that the locks of a closing connection
  // can be taken step by step and held for as long as the test needs.
  ASSERT_EQ(sqlite3_file_control(closing.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file),
            SQLITE_OK);
  // SQLite's locks are climbed in order: a shared lock has to be held before the exclusive one is
  // asked for.
  ASSERT_EQ(file->pMethods->xLock(file, SQLITE_LOCK_SHARED), SQLITE_OK);
  // The writer reads, so this stops halfway, holding the lock that keeps new readers out.
  ASSERT_EQ(file->pMethods->xLock(file, SQLITE_LOCK_EXCLUSIVE), SQLITE_BUSY);
  // Lets go from another thread while this one waits in `open_reader`. The thread is declared
  // after `closing`, so it is joined before the connection that owns `file` is destroyed.
  const std::jthread closed([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    file->pMethods->xUnlock(file, SQLITE_LOCK_NONE);
  });
  std::optional reader = must(writer.open_reader());
  EXPECT_EQ(must(reader->one<std::int64_t>("SELECT COUNT(*) FROM shoots")), 0);
}

// The batch is an ordinary table, so its rows outlive a writer that ended halfway. A row left for
// shoot 1 would keep later additions to that shoot from raising its `membership_rev`.
TEST_F(Store, OpeningClearsWhatAWriterLeftOfABulkMembership) {
  build(26);
  run(R"(
      INSERT INTO shoots (uid, name) VALUES ('s', 'Wedding');
      INSERT INTO shoot_membership_batch (shoot_id) VALUES (1);)");
  CatalogConnection writer = must(open_catalog_leased(lease));
  EXPECT_EQ(must(writer.one<std::int64_t>("SELECT COUNT(*) FROM shoot_membership_batch")), 0);
}

TEST_F(Store, OpensNoConnectionToALibraryThatTookThePlaceOfItsOwn) {
  build(26);
  const CatalogConnection writer = must(open_catalog_leased(lease));
  // The lock moves away with the renamed folder, while the old path now leads to another library
  // that this lease does not cover. Opening by path alone would give a worker on the wrong
  // catalog.
  std::filesystem::rename(temp / folder, temp / "moved");
  testing::create_library(temp / folder);
  must_fail(writer.open_worker());
}

TEST_F(Store, UpgradingFromAnyVersionGivesTheFreshSchemaAndKeepsABackup) {
  testing::TestCatalog fresh;
  for (const int version : {1, 5, 12, 20, 25}) {
    SCOPED_TRACE(version);
    // Removes the copy made in the round before, so that the count below is of this round's alone.
    std::filesystem::remove_all(temp / folder / backups_folder_name);
    build(version);
    run("INSERT INTO shoots (uid, name, created_at, updated_at) VALUES ('s', 'Kept', '2020-01-01', "
        "NULL)");

    CatalogConnection db = must(open_catalog_leased(lease));
    EXPECT_EQ(schema_of(db), schema_of(fresh.db));
    // The row was written before the upgrade, and its activity comes from `created_at`: 2020-01-01
    // in UTC is 1577836800 seconds after 1970. The missing `updated_at` does not turn the result
    // into NULL.
    EXPECT_EQ(CatalogRows(db).one("SELECT activity FROM shoots WHERE name = 'Kept'"), 1577836800);
    // Catalogs from versions 1, 5 and 12 come out with the index marked unavailable, those from 20
    // and 25 with it available.
    EXPECT_EQ(CatalogRows(db).one<bool>("SELECT available FROM search_index_state"), version >= 13);
    const std::vector<std::string> backups = temp.files(folder / backups_folder_name);
    ASSERT_EQ(backups.size(), 1);
    // The backup must still be at the version before the upgrade, which shows that it was copied
    // before the first migration ran.
    EXPECT_EQ(must(verify_catalog_file(temp / folder / backups_folder_name / backups[0])), version);
  }
}

TEST_F(Store, AFailedMigrationLeavesTheVersionBeforeIt) {
  build(26);
  std::vector<Migration> broken(all_migrations().begin(), all_migrations().end());
  // The first statement of this migration succeeds and the second fails, so the table `half` is
  // there to be rolled back. The number is the next free one, as versions follow the position in
  // the list.
  broken.push_back({static_cast<int>(broken.size()) + 1, "broken",
                    "CREATE TABLE half (x); INSERT INTO nowhere VALUES (1);"});
  EXPECT_EQ(must_fail(open_catalog_leased(lease, broken)).kind, Kind::step);

  // Opening with the real list also shows that the failed version was not recorded, since a
  // version beyond the list is refused.
  CatalogConnection db = must(open_catalog_leased(lease));
  EXPECT_EQ(CatalogRows(db).one("SELECT count(*) FROM sqlite_schema WHERE name = 'half'"), 0);
}

TEST_F(Store, AnUpdateSaysHowFarItHasCome) {
  build(25);
  std::vector<std::pair<int, int>> told;
  // One step more than there are migrations to run: a list of 26 would give 2, told as (0, 2) and
  // (1, 2). Each call gives the steps already done, so the last one is still one short of the
  // total.
  const int steps = static_cast<int>(all_migrations().size()) - 25 + 1;
  must(open_catalog_leased(lease, all_migrations(),
                           [&](int done, int of) { told.emplace_back(done, of); }));
  ASSERT_EQ(told.size(), static_cast<std::size_t>(steps));
  for (int step = 0; step < steps; ++step) EXPECT_EQ(told[step], std::pair(step, steps));
  told.clear();
  must(
      open_catalog_leased(lease, all_migrations(), [&](int d, int s) { told.emplace_back(d, s); }));
  EXPECT_TRUE(told.empty()) << "a catalog that is up to date has nothing to say";
}

TEST(Backup, AnUpdateWithoutRoomForItsBackupStartsNothing) {
  testing::TempDir temp;
  // The disk has 2,097,152 bytes. The filler below turns 550,000 random bytes into 1,100,000 hex
  // digits, which is more than half of it.
  const testing::SmallDisk disk(std::uint64_t{2} << 20);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk needs root";
  const Path library = disk / "library";
  const CatalogLease::Share lease =
      must(CatalogLease::acquire_in(must(files::Dir::create_all(library)), tester));
  must(build_catalog(temp.write(library / catalog_file_name, ""), all_migrations().first(20)));
  {
    sqlite::Connection db =
        must(sqlite::Connection::open(library / catalog_file_name, sqlite::Access::read_write));
    // Most of the disk, so that a copy cannot fit; without a log beside it, which would not.
    must(db.execute_batch(
        "PRAGMA journal_mode = DELETE; INSERT INTO settings (key, value, "
        "updated_at) VALUES ('filler', json_quote(hex(randomblob(550000))), '2020-01-01')"));
  }
  const MigrationError refused = must_fail(open_catalog_leased(lease));
  EXPECT_EQ(refused.kind, Kind::no_room);
  EXPECT_GT(refused.room_needed, 500'000u);
  EXPECT_EQ(refused.cause.code, ErrorCode::disk_full);
  // The version has not moved, so room was checked before any migration was committed.
  EXPECT_EQ(must(inspect_catalog_file(library / catalog_file_name)), 20);
  EXPECT_THAT(temp.files(library / backups_folder_name), ElementsAre());
}

// Each try of an upgrade that fails would otherwise leave another whole copy of the catalog, until
// the disk is full.
TEST_F(Store, TryingAFailedUpgradeAgainReusesItsBackupWhileItHolds) {
  build(20);
  std::vector<Migration> broken(all_migrations().begin(), all_migrations().end());
  // Index 20 is migration 21, the first that a catalog at version 20 lacks. The upgrade therefore
  // fails at its first step and the catalog stays at 20, ready for the next try. The recorded
  // history still matches, as only the first 20 are compared.
  broken[20].sql = "INSERT INTO nowhere VALUES (1);";
  const Path backups = folder / backups_folder_name;
  for (int i = 0; i < 3; ++i) must_fail(open_catalog_leased(lease, broken));
  ASSERT_EQ(temp.files(backups).size(), 1);
  const std::string first = temp.files(backups)[0];

  // A copy that no longer reads whole, or that the catalog has moved on from, is not used again.
  temp.write(backups / first, "damaged");
  must_fail(open_catalog_leased(lease, broken));
  std::vector<std::string> now = temp.files(backups);
  // The damaged copy is left where it is and a new one is made beside it.
  ASSERT_EQ(now.size(), 2);
  // The newest copy is whole, but its revision is now behind the catalog's, so it no longer stands
  // for what would be upgraded.
  run("UPDATE catalog_revision SET revision = revision + 1");
  must_fail(open_catalog_leased(lease, broken));
  now = temp.files(backups);
  ASSERT_EQ(now.size(), 3);

  // Only the newest few are kept, and nothing of other kinds goes with them.
  temp.write(backups / "catalog-pre-v0020-pairing-1-0.sqlite", "a pairing copy");
  run("UPDATE catalog_revision SET revision = revision + 1");
  CatalogConnection db = must(open_catalog_leased(lease));
  now = temp.files(backups);
  // Three upgrade copies were there and this upgrade adds a fourth. Four files together with the
  // pairing copy mean that three upgrade copies were kept and the oldest, `first`, was removed.
  EXPECT_EQ(now.size(), 4);
  EXPECT_THAT(now, ::testing::Contains("catalog-pre-v0020-pairing-1-0.sqlite"));
  EXPECT_THAT(now, ::testing::Not(::testing::Contains(first)));
}

TEST_F(Store, NothingIsMigratedWithoutABackup) {
  build(20);
  // A plain file takes the name of the backups folder, so the folder cannot be made.
  temp.write(folder / backups_folder_name, "in the way");
  EXPECT_EQ(must_fail(open_catalog_leased(lease)).kind, Kind::backup_file);
  EXPECT_EQ(must(inspect_catalog_file(temp / file)), 20);
}

TEST_F(Store, WritesNothingToACatalogItDoesNotKnow) {
  const std::vector<std::pair<std::string_view, Kind>> cases = {
      {"PRAGMA user_version = 99", Kind::needs_recovery},
      {"DELETE FROM schema_version WHERE version = 7", Kind::needs_recovery},
      {"UPDATE schema_version SET checksum = hex(zeroblob(32)) WHERE version = 3",
       Kind::needs_recovery},
      {"DROP TABLE schema_version", Kind::needs_recovery},
      {"PRAGMA application_id = 1", Kind::wrong_application_id},
  };
  for (const auto& [damage, kind] : cases) {
    SCOPED_TRACE(damage);
    // Writes the catalog anew, so each case has only its own damage.
    build(20);
    run(damage);
    const std::string before = temp.read(file);
    EXPECT_EQ(must_fail(open_catalog_leased(lease)).kind, kind);
    // Compared as a bool, so that a failure does not print two whole database files.
    EXPECT_TRUE(temp.read(file) == before);
    // Neither a log, a shared memory file nor a backups folder may appear, so the refusal has to
    // come before an ordinary connection is opened.
    EXPECT_THAT(temp.files(folder), ElementsAre(lock_file_name, catalog_file_name));
  }
}

struct Restore : Store {
  Path backup;
  std::string crashed_file;
  std::string crashed_log;

  // The backup has the shoot "Old". The catalog has "New" as well, which is only in its log.
  void SetUp() override {
    build(26);
    CatalogConnection db = must(open_catalog_leased(lease));
    CatalogRows(db).add_shoot("Old");
    backup = must(back_up_catalog(db, "test"));
    CatalogRows(db).add_shoot("New");
    // Both files are read while `db` is open. When the last connection closes, SQLite moves the
    // log into the database and deletes it, and "New" would no longer be in the log alone.
    crashed_file = temp.read(file);
    crashed_log = temp.read(file.native() + "-wal");
  }

  // Restores with the disk gone after so many calls, and answers whether that was enough.
  bool restore_within(int calls) const {
    // Puts back the same crashed state for every try, before the interceptor exists, so these
    // writes are not counted.
    temp.write(file, crashed_file);
    temp.write(file.native() + "-wal", crashed_log);
    // With `calls` at 2, two disk calls pass and the third and all later ones fail, so the restore
    // cannot tidy up after itself either. The interceptor ends as this method returns, and the
    // opening that follows has a working disk.
    const files::Interceptor power_cut([&](const files::DiskCall&) -> IoResult<void> {
      if (calls-- > 0) return {};
      return fail(IoError::from_errno(EIO));
    });
    return restore_backup(*lease, backup).has_value();
  }
};

TEST_F(Restore, CutOffAtAnyPointLeavesTheOldCatalogOrCompletesOnOpening) {
  int completed_on_opening = 0;
  // Each round cuts one call later than the last, until the restore gets through with calls to
  // spare or none missing. No number of calls is written down, so the test follows changes in the
  // restore.
  for (int calls = 0;; ++calls) {
    SCOPED_TRACE(calls);
    const bool finished = restore_within(calls);
    // Asked before opening, because opening completes the restore and removes its journal.
    const bool interrupted = has_interrupted_restore(*lease);
    const bool swapped = !temp.exists(file.native() + "-wal");
    completed_on_opening += interrupted ? 1 : 0;

    CatalogConnection db = must(open_catalog_leased(lease));
    using Names = std::vector<std::string>;
    // Once the journal stands or the old log is gone, the backup has won and only "Old" remains.
    // Before that the catalog must be whole, including "New" from its log. No mixture of the two
    // is accepted.
    EXPECT_EQ(shoot_names(db), interrupted || swapped ? Names{"Old"} : Names({"Old", "New"}));
    EXPECT_EQ(CatalogRows(db).one<std::string>("PRAGMA integrity_check"), "ok");
    EXPECT_FALSE(temp.exists(folder / restore_journal_name) ||
                 temp.exists(folder / restore_staged_name));
    if (finished) break;
  }
  // Guards against a test that passes without cutting the restore where opening has work left to
  // do.
  EXPECT_GT(completed_on_opening, 3);
}

TEST_F(Restore, RefusesADamagedBackup) {
  const std::string whole = must(files::read_text(backup));
  // Half of the file still begins like a database, so the refusal has to come from checking the
  // whole copy.
  const Path cut = temp.write("cut.sqlite", whole.substr(0, whole.size() / 2));
  EXPECT_EQ(must_fail(restore_backup(*lease, cut)).kind, Kind::backup_unverified);
  CatalogConnection db = must(open_catalog_leased(lease));
  EXPECT_THAT(shoot_names(db), ElementsAre("Old", "New"));
}

}  // namespace
}  // namespace vorlen::catalog
