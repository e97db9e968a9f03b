#include <fmt/core.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>

#include "catalog/store/open.h"
#include "catalog/sync/batches.h"
#include "catalog/sync/decision_order.h"
#include "catalog/sync/device.h"
#include "catalog/sync/emit.h"
#include "catalog/sync/fields.h"
#include "catalog/sync/hybrid_clock.h"
#include "catalog/sync/outgoing.h"
#include "catalog/sync/records.h"
#include "catalog/sync/snapshot.h"
#include "files/interceptor.h"
#include "testing/exfat_card.h"
#include "testing/fake_clock.h"
#include "testing/statements.h"
#include "testing/test_catalog.h"

namespace vorlen::catalog::sync {
namespace {

using ::testing::ElementsAre;
using testing::must;
using testing::must_fail;
using Kind = SyncError::Kind;

struct SyncTest : ::testing::Test, testing::TestCatalog {
  SyncTest() { pair(raw.id, jpeg.id); }

  auto bind() { return bind_installation(db, temp / "installation"); }
  void start_syncing() {
    run("INSERT INTO sync_shoots (shoot_uid, cloud_library_uid, state) VALUES (?1, 'cloud', "
        "'synced')",
        shoot);
  }
  auto cull(const std::string& uid, const char* value) {
    return emit_after_edit(db, uid, "cull", kinds::set, value);
  }
  Operation queued(const std::string& record, std::string_view field) {
    return must(must(pending_operation(db, "cloud", record, field)));
  }

  const testing::Added raw = add_photo({"a.CR3", 100});
  const testing::Added jpeg = add_photo({"a.jpg", 100});
  const std::string shoot = add_shoot("Wedding", {jpeg.id}).uid;
};

TEST(Validate, NamesTheFirstRuleThatAnOperationBreaks) {
  const std::string hash(64, 'a');
  const std::string card = "card:" + hash;
  const std::tuple<std::string, std::string, std::string, FieldValue, std::string> cases[] = {
      {"p", "cull", "undo", {}, ""},
      {"p", "cull", "set", "Pick", "cull"},
      {"p", "cull", "add", "pick", "unsupported field"},
      {"p", "rotation", "set", "360", "rotation"},
      {"s", "name", "set", std::string(513, 'x'), "name"},
      {"s", "capture", "set", "-1", "unsupported field"},
      {"p", "shoot:s", "remove", "1", "membership"},
      {"", "crop:x", "whatever", std::string(4096, 'x'), ""},
      {"", "crop:x", "whatever", std::string(4097, 'x'), "operation size"},
      {"p", "width", "set", "4294967296", "unsupported field"},
      {"p", "quick_fp", "set", "+12:" + hash, ""},
      {"p", "rendition:full", "set", {}, ""},
      {card, "content_hash", "set", std::string(64, 'b'), "card content hash"},
      {card, "cull", "set", "unflagged", "card field"},
      {card, "filename", "set", "..", "card field"},
      {card, "shoot:cards", "add", "1", ""}};
  for (const auto& [record, field, kind, value, reason] : cases) {
    const auto verdict = validate({"d:1", "d", 1, record, field, kind, value});
    EXPECT_EQ(verdict ? "invalid operation: " : verdict.error().message,
              "invalid operation: " + reason)
        << field;
  }
  EXPECT_FALSE(validate({"d:2", "d", 1, "p", "cull", "set"}));
}

TEST_F(SyncTest, TheClockNeverGoesBack) {
  const auto tick = [&](std::int64_t now, ClockReading observed = {}) {
    return must(advance_clock(db, observed, testing::FakeClock(now))).now;
  };
  EXPECT_EQ(tick(100), (ClockReading{100, 0}));
  EXPECT_EQ(tick(50), (ClockReading{100, 1}));
  EXPECT_EQ(tick(100, {105, 7}), (ClockReading{105, 8}));
  EXPECT_EQ(tick(100, {105, 2}), (ClockReading{105, 9}));
  EXPECT_EQ(tick(200, {105, 20}), (ClockReading{200, 0}));
}

TEST_F(SyncTest, BindingHoldsForOneConnectionAndAnotherInstallationStartsAfresh) {
  const std::string device = must(bind());
  EXPECT_EQ(temp.read("installation/sync-installation-id"), device);
  EXPECT_EQ(must(files::stat_path(temp / "installation/sync-installation-id")).permissions, 0600);
  CatalogConnection worker = must(db.open_worker());
  EXPECT_EQ(must_fail(bound_device(worker)).kind, Kind::unbound);

  run("UPDATE sync_local_state SET device_order = 7");
  EXPECT_EQ(must(bind()), device);
  EXPECT_EQ(one("SELECT device_order FROM sync_local_state"), 7);

  temp.write("other/sync-installation-id", "{0190A1B2-0000-7000-8000-00000000000F}\n");
  EXPECT_EQ(must(bind_installation(worker, temp / "other")),
            "0190a1b2-0000-7000-8000-00000000000f");
  EXPECT_EQ(one("SELECT device_order FROM sync_local_state"), 0);
  EXPECT_EQ(must_fail(bound_device(db)).kind, Kind::unbound);
  EXPECT_EQ(must_fail(bind_installation(db, temp / "library/inside")).kind, Kind::invalid);
}

// A backup restored over the catalog is another file at the same place. It would go on from the
// orders that the backup knew, which the cloud holds already, so it signs as a new device.
TEST_F(SyncTest, AnotherCatalogFileAtTheSamePlaceIsBoundAfresh) {
  const std::string device = must(bind());
  EXPECT_EQ(must(bind()), device);
  const Path file = db.path();
  run("PRAGMA wal_checkpoint(TRUNCATE)");
  std::filesystem::copy_file(file, temp / "restored.sqlite");
  std::filesystem::rename(temp / "restored.sqlite", file);
  EXPECT_NE(must(bind()), device);
}

// The uid of a photo of "Wedding", a shoot that phone sync keeps in step with the cloud.
std::string a_synced_photo(CatalogConnection& db) {
  const testing::CatalogRows rows(db);
  const testing::Added added = rows.add_photo({"a.jpg", 100});
  rows.run(
      "INSERT INTO sync_shoots (shoot_uid, cloud_library_uid, state) VALUES (?1, 'cloud', "
      "'synced')",
      rows.add_shoot("Wedding", {added.id}).uid);
  return added.uid;
}

// exFAT makes its inode numbers up at each mount: a library on such a drive is the same catalog
// once the drive is mounted again, and the decisions that it queued for the phone before go out
// under the device that made them. A backup restored at the same place is still another catalog
// where it misses what the library signed after it was copied, even with the library left open.
TEST(SyncOnExfat, ADriveMountedAgainKeepsItsDeviceAndARestoredBackupStillSignsAnew) {
  const testing::TempDir temp;
  std::string why_not;
  const auto card = testing::ExfatCard::make(temp.path(), {}, why_not);
  if (!card) GTEST_SKIP() << why_not;
  const Path folder = card->root() / "library";
  const Path installation = temp / "installation";
  const auto open = [&] {
    return must(catalog::open_catalog_leased(
        must(CatalogLease::acquire(folder, {"app.vorlen.tests", "test"}))));
  };
  std::optional<CatalogConnection> db = testing::create_library(folder);
  const std::string photo = a_synced_photo(*db);
  const std::string device = must(bind_installation(*db, installation));
  must(emit_after_edit(*db, photo, "cull", kinds::set, "pick"));
  EXPECT_EQ(must(bind_installation(*db, installation, BindingTurn::again)), device);
  ASSERT_EQ(must(take_outgoing_batch(*db, "cloud", 10)).size(), 1U);

  db.reset();
  for (int i = 0; i < 5; ++i) std::ofstream(card->root() / fmt::format("DSC_{}.JPG", i)) << "photo";
  ASSERT_TRUE(card->remount());
  // The driver numbers files in the order in which they are first looked at after a mount.
  for (int i = 0; i < 5; ++i)
    (void)std::filesystem::exists(card->root() / fmt::format("DSC_{}.JPG", i));
  db = open();
  EXPECT_EQ(must(bind_installation(*db, installation)), device);
  const std::vector<Operation> queued = must(take_outgoing_batch(*db, "cloud", 10));
  ASSERT_EQ(queued.size(), 1U) << "what was queued before the drive was mounted again";
  EXPECT_EQ(queued[0].record, photo);

  must(db->execute("PRAGMA wal_checkpoint(TRUNCATE)"));
  std::filesystem::copy_file(folder / catalog_file_name, temp / "backup.sqlite");
  must(emit_after_edit(*db, photo, "cull", kinds::set, "reject"));
  std::string after_the_copy;
  {
    CatalogConnection round = must(db->open_worker());
    const auto binding = [&] {
      return must(
          round.one<std::string>("SELECT value FROM settings WHERE key = 'companion.binding.v1'"));
    };
    const auto scans = testing::statements_of(round, [&] {
      EXPECT_EQ(must(bind_installation(round, installation, BindingTurn::again)), device);
    });
    EXPECT_FALSE(scans.any_reads("sync_field_versions")) << "the same file, bound alike";
    const std::vector<Operation> sent = must(take_outgoing_batch(round, "cloud", 10));
    ASSERT_FALSE(sent.empty());
    after_the_copy = sent.back().id;
    const std::string moved = binding();
    EXPECT_EQ(must(bind_installation(round, installation, BindingTurn::again)), device);
    EXPECT_EQ(binding(), moved) << "nothing was signed since the last round";

    // Signed after the round was bound: a copy made before it would not be told apart.
    must(emit_after_edit(*db, photo, "cull", kinds::set, "maybe"));
    EXPECT_EQ(must(take_outgoing_batch(round, "cloud", 10)).back().id, after_the_copy);
  }
  db.reset();
  std::filesystem::copy_file(temp / "backup.sqlite", folder / "restored.sqlite");
  std::filesystem::rename(folder / "restored.sqlite", folder / catalog_file_name);
  db = open();
  EXPECT_NE(must(bind_installation(*db, installation)), device);
  must(emit_after_edit(*db, photo, "cull", kinds::set, "maybe"));
  must(bind_installation(*db, installation, BindingTurn::again));
  const std::vector<Operation> sent = must(take_outgoing_batch(*db, "cloud", 10));
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_NE(sent[0].id, after_the_copy);
}

// Where the catalog's drive keeps no time of birth and this installation's record of it cannot be
// written, what the catalog signs waits, so that a copy restored later can still be told apart;
// the wait is kept for the user to read, with where the record goes, and ends once it can be.
TEST(SyncOnExfat, DecisionsWaitWhileTheRecordOfTheCatalogCannotBeWrittenAndSaySo) {
  const testing::TempDir temp;
  std::string why_not;
  const auto card = testing::ExfatCard::make(temp.path(), {}, why_not);
  if (!card) GTEST_SKIP() << why_not;
  const Path installation = temp / "installation";
  std::optional<CatalogConnection> db = testing::create_library(card->root() / "library");
  const std::string photo = a_synced_photo(*db);
  must(bind_installation(*db, installation));
  must(emit_after_edit(*db, photo, "cull", kinds::set, "pick"));
  must(bind_installation(*db, installation, BindingTurn::again));
  ASSERT_EQ(must(take_outgoing_batch(*db, "cloud", 10)).size(), 1U);
  EXPECT_EQ(must(sends_held(*db)), std::nullopt);

  // Where the records go is taken by a file.
  std::filesystem::remove_all(installation / "sync-catalogs");
  std::ofstream(installation / "sync-catalogs") << "in the way";
  must(emit_after_edit(*db, photo, "cull", kinds::set, "reject"));
  must(bind_installation(*db, installation, BindingTurn::again));
  const std::vector<Operation> held = must(take_outgoing_batch(*db, "cloud", 10));
  EXPECT_EQ(held.size(), 1U) << "what was signed once the record could not be written waits";
  const std::optional<SendsHeld> told = must(sends_held(*db));
  ASSERT_TRUE(told.has_value());
  EXPECT_EQ(told->folder, installation.native());
  EXPECT_FALSE(told->reason.empty());

  std::filesystem::remove(installation / "sync-catalogs");
  must(bind_installation(*db, installation, BindingTurn::again));
  EXPECT_EQ(must(take_outgoing_batch(*db, "cloud", 10)).size(), 2U);
  EXPECT_EQ(must(sends_held(*db)), std::nullopt);
}

// Each round with the phone binds the catalog again, on a connection of its own, about every five
// seconds. Where the catalog has signed nothing since the stamp last moved, a round rewrites
// neither the installation's record nor the catalog's binding, and looks at the catalog's drive
// without its write lock, so that a binding on another connection meanwhile goes through, and the
// round then signs as that one says.
TEST(SyncOnExfat, ARoundOfTheSameOpeningRewritesNothingAndHoldsNoLockWhileItLooks) {
  const testing::TempDir temp;
  std::string why_not;
  const auto card = testing::ExfatCard::make(temp.path(), {}, why_not);
  if (!card) GTEST_SKIP() << why_not;
  const Path folder = card->root() / "library";
  const Path installation = temp / "installation";
  std::optional<CatalogConnection> db = testing::create_library(folder);
  const auto kept = [&] {
    std::string record;
    for (const auto& entry : std::filesystem::directory_iterator(installation / "sync-catalogs")) {
      record += temp.read(std::filesystem::relative(entry.path(), temp.path()));
    }
    return std::pair(record, must(db->one<std::string>(
                                 "SELECT value FROM settings WHERE key = 'companion.binding.v1'")));
  };
  const std::string device = must(bind_installation(*db, installation));
  const auto opened = kept();

  CatalogConnection round = must(db->open_worker());
  EXPECT_EQ(must(bind_installation(round, installation, BindingTurn::again)), device);
  EXPECT_EQ(must(bind_installation(*db, installation, BindingTurn::again)), device);
  EXPECT_EQ(kept(), opened);

  int looks = 0;
  {
    const files::Interceptor meanwhile([&](const files::DiskCall& call) -> IoResult<void> {
      if (call.op == files::DiskOp::stat && call.name == catalog_file_name && looks++ == 0) {
        CatalogConnection other = must(db->open_worker());
        EXPECT_EQ(must(bind_installation(other, installation)), device);
      }
      return {};
    });
    EXPECT_EQ(must(bind_installation(round, installation, BindingTurn::again)), device);
  }
  EXPECT_GE(looks, 2) << "the round looks again at the file once the binding has moved on";
  const auto moved = kept();
  EXPECT_NE(moved, opened);
  EXPECT_EQ(must(bind_installation(*db, installation, BindingTurn::again)), device);
  EXPECT_EQ(kept(), moved);
}

// The versions of every field grow with the synced photos; a round with the phone, every few
// seconds, binds the catalog again and must not read them all under the write lock.
TEST_F(SyncTest, OnlyTheOpeningLooksForOrdersPastTheClock) {
  const auto reads_versions = [&](BindingTurn turn) {
    return testing::statements_of(db,
                                  [&] { must(bind_installation(db, temp / "installation", turn)); })
        .any_reads("sync_field_versions");
  };
  must(bind());
  start_syncing();
  must(cull(jpeg.uid, "pick"));
  EXPECT_TRUE(reads_versions(BindingTurn::opening));
  EXPECT_FALSE(reads_versions(BindingTurn::again));
}

TEST_F(SyncTest, ATokenThatCouldNotBeWrittenLeavesNothingInTheWay) {
  {
    const files::Interceptor full_disk([&](const files::DiskCall& call) -> IoResult<void> {
      if (call.op != files::DiskOp::write) return {};
      EXPECT_FALSE(temp.exists("installation/sync-installation-id"))
          << "a crash would leave it empty";
      return fail(IoError{IoErrorKind::storage_full});
    });
    EXPECT_EQ(must_fail(bind()).kind, Kind::token);
  }
  must(bind());
  std::vector<std::string> left = temp.files("installation");
  std::erase_if(left, [](const std::string& name) { return name.starts_with("sync-catalogs/"); });
  EXPECT_THAT(left, ElementsAre("sync-installation-id"));
}

TEST_F(SyncTest, ACatalogWithoutSyncTablesSyncsNothing) {
  start_syncing();
  EXPECT_EQ(must(subscribed_library(db, jpeg.uid, "cull")), "cloud");
  run("DROP TABLE sync_shoots");
  const std::pair<std::string, std::string> asked[] = {
      {jpeg.uid, "cull"}, {shoot, "name"}, {jpeg.uid, "shoot:" + shoot}};
  for (const auto& [record, field] : asked) {
    EXPECT_EQ(must(subscribed_library(db, record, field)), std::nullopt) << field;
  }
}

TEST_F(SyncTest, ASnapshotWithoutAVersionOfAFieldLeavesThatFieldAlone) {
  start_syncing();
  must(bind());
  must(cull(jpeg.uid, "pick"));
  const std::string owner = must(canonical_record(db, jpeg.uid));
  const auto snapshot = [](std::string_view versions) {
    return must(json::parse(R"({"cull":"reject","rotation":null,"_versions":)" +
                            std::string(versions) + "}"));
  };
  ASSERT_TRUE(must(receive_native_snapshot(
      db, "cloud", owner,
      snapshot(R"({"cull":{"wall":1900000000000,"count":0,"id":"phone:1"}})"))));
  EXPECT_EQ(one("SELECT cull FROM images WHERE id = ?1", jpeg.id), 3);
  // Shown otherwise meanwhile; a snapshot silent about the cull does not set it back.
  run("UPDATE images SET cull = 2 WHERE id IN (?1, ?2)", jpeg.id, raw.id);
  for (const std::string_view versions : {"{}", R"({"rotation":null})"}) {
    EXPECT_TRUE(must(receive_native_snapshot(db, "cloud", owner, snapshot(versions))));
  }
  EXPECT_EQ(one("SELECT cull FROM images WHERE id = ?1", jpeg.id), 2);
}

TEST_F(SyncTest, ADecisionThatSyncsNowhereIsRememberedUnderTheLocalEditor) {
  must(cull(jpeg.uid, "pick"));
  const Operation first = must(must(decision_order::current(db, raw.uid, "cull")));
  must(cull(raw.uid, "pick"));
  must(emit_after_edit(db, raw.uid, "cull", kinds::undo, std::nullopt));
  const Operation second = must(must(decision_order::current(db, jpeg.uid, "cull")));

  EXPECT_TRUE(must(is_local_device(db, second.device)));
  EXPECT_EQ(std::tuple(second.record, second.ord, second.base),
            std::tuple(raw.uid, 2, first.version()));
  EXPECT_EQ(
      one("SELECT COUNT(*) FROM settings WHERE key = 'companion.undo-target.v1.' || ?1", first.id),
      1);
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_outgoing_operations"), 0);

  Operation late_undo = second;
  ++late_undo.wall;
  EXPECT_FALSE(must(decision_order::accept(db, raw.uid, late_undo)));
  late_undo.base = second.version();
  EXPECT_TRUE(must(decision_order::accept(db, raw.uid, late_undo)));
}

TEST_F(SyncTest, ChangesOfASyncedPhotoFormAChainUnderItsOwner) {
  start_syncing();
  EXPECT_TRUE(EditError(must_fail(cull(raw.uid, "pick"))).sync_unbound);
  must(bind());
  const Operation logged{"phone:1", "phone", 1, raw.uid, "cull", "set", "maybe", {}, 5};
  must(store_log_version(db, logged));

  must(cull(jpeg.uid, "pick"));
  const Operation first = queued(raw.uid, "cull");
  must(cull(raw.uid, "pick"));
  must(cull(raw.uid, "reject"));
  EXPECT_EQ(first.base, logged.version());
  EXPECT_EQ(queued(raw.uid, "cull").base, first.version());
  EXPECT_EQ(queued(raw.uid, "cull").ord, 2);

  run("INSERT INTO settings VALUES ('companion.catchup.' || ?1, '1', 'now')", shoot);
  EXPECT_EQ(must_fail(emit_after_edit(db, shoot, "name", kinds::set, "B")).kind,
            Kind::shoot_updating);
}

TEST_F(SyncTest, AQueuedValueIsSentAgainOnlyOnceAnotherDeviceHasOverriddenIt) {
  start_syncing();
  must(bind());
  for (int time = 0; time < 2; ++time) must(emit_after_edit(db, shoot, "name", kinds::set, "Ours"));
  const Operation ours = queued(shoot, "name");
  EXPECT_EQ(ours.ord, 1);

  must(store_log_version(
      db, {"phone:1", "phone", 1, shoot, "name", "set", "Theirs", {}, ours.wall + 1}));
  must(emit_after_edit(db, shoot, "name", kinds::set, "Ours"));
  EXPECT_EQ(queued(shoot, "name").ord, 2);
}

TEST_F(SyncTest, FactsAreSentOnceAndOnlyWhenSound) {
  start_syncing();
  must(bind());
  run("UPDATE image_meta SET width = 0, height = 4000, quick_fp = 'garbled'");
  for (int time = 0; time < 2; ++time) must(emit_photo_metadata(db, jpeg.uid));
  EXPECT_THAT(all<std::string>(
                  "SELECT field || value_json FROM sync_outgoing_operations ORDER BY device_order"),
              ElementsAre(R"(filename"a.CR3")", R"(captured_at"100")", R"(height"4000")"));
}

}  // namespace
}  // namespace vorlen::catalog::sync
