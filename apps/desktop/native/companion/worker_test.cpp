#include "native/companion/worker.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <random>
#include <set>

#include "base/hash.h"
#include "base/scope_exit.h"
#include "base/uuid.h"
#include "catalog/card_decisions/card_decisions.h"
#include "catalog/companion/companion_job.h"
#include "catalog/edits/cull.h"
#include "catalog/store/open.h"
#include "catalog/sync/device.h"
#include "catalog/sync/held.h"
#include "native/telemetry/telemetry_state.h"
#include "testing/cloud_stand_in.h"
#include "testing/companion_fakes.h"
#include "testing/driver.h"
#include "testing/held_keyring.h"
#include "testing/keyring_beside.h"
#include "testing/memory_keyring.h"
#include "testing/must.h"
#include "testing/test_catalog.h"

namespace vorlen::companion_ipc {
namespace {

using catalog::companion_job::CloudFailure;
using companion_auth::SignedIn;
using testing::CloudStandIn;
using testing::LoopbackServer;
using testing::must;
using Kind = StepOutcome::Kind;

constexpr std::array<std::string_view, 4> cull_words{"unflagged", "pick", "maybe", "reject"};

TEST(WorkerRest, RestsWhenSettledAndBacksOffWhilePaused) {
  const auto paused = StepOutcome::paused_by(CloudFailure::offline);
  const auto quota = StepOutcome::paused_by(CloudFailure::quota_full);
  const auto settled = StepOutcome::of(Kind::settled);
  EXPECT_EQ(rest_after({settled, StepOutcome::of(Kind::waiting_for_originals)}, {}).wait,
            settled_rest);
  EXPECT_EQ(rest_after({settled, StepOutcome::of(Kind::pulled)}, {}).wait, Duration());

  Duration back_off{};
  std::vector<std::int64_t> waits;
  for (int i = 0; i < 7; ++i) {
    const Rest rest = rest_after({settled, paused}, back_off);
    EXPECT_TRUE(rest.clear_catch_up);
    waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(rest.wait).count());
    back_off = rest.back_off;
  }
  EXPECT_EQ(waits, (std::vector<std::int64_t>{2, 4, 8, 16, 32, 60, 60}));
  EXPECT_FALSE(rest_after({quota}, {}).clear_catch_up);
  EXPECT_EQ(rest_after({settled}, back_off).back_off, Duration());
}

// A desktop library and a phone that share one cloud library, over the loopback stand-in.
class Convergence : public ::testing::Test, public testing::TestCatalog {
 protected:
  Convergence() {
    net::route_to_loopback(server.port(), server.authority());
    must(catalog::sync::bind_installation(db, installation));
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 6; ++i) {
      const testing::Added photo = add_photo({.path = "IMG_" + std::to_string(i) + ".JPG"});
      photos.push_back(photo.uid);
      ids.push_back(photo.id);
    }
    shoot = add_shoot("Beach", ids).uid;
    must(catalog::companion::save_link(db, {library, "user-1", true}));
    must(catalog::companion::begin_shoot(db, shoot, library,
                                         catalog::companion::SyncOption::previews, true));
    const companion_auth::Credential credential{1, "user-1",
                                                Secret(ByteView(stand_in.access_token("user-1"))),
                                                4'000'000'000, Secret(ByteView("refresh"))};
    must(companion_auth::write(vault, "user-1", credential));
  }

  // Rounds until the worker rests as settled twice running.
  bool settle(Worker& desktop, int rounds = 60) {
    const CancellationToken stop;
    int quiet = 0;
    for (int round = 0; round < rounds && quiet < 2; ++round) {
      quiet = desktop.round(stop) == settled_rest ? quiet + 1 : 0;
    }
    return quiet == 2;
  }

  json::Value phone_removal(const std::string& photo) {
    ++phone_ord;
    return json::Object{{"id", "phone:" + std::to_string(phone_ord)},
                        {"device", "phone"},
                        {"ord", phone_ord},
                        {"record", photo},
                        {"field", "shoot:" + shoot},
                        {"kind", "remove"},
                        {"value", nullptr},
                        {"base", nullptr},
                        {"wall", 1'900'000'000'000 + phone_ord},
                        {"count", 0}};
  }

  Worker worker(std::function<bool(const CancellationToken&)> before_each_shoot = nullptr) {
    return worker_of(db, installation, std::move(before_each_shoot));
  }

  // The worker of the installation in `folder`, for the library whose catalog `library` is, in
  // its one opening.
  Worker worker_of(catalog::CatalogConnection& library, const Path& folder,
                   std::function<bool(const CancellationToken&)> before_each_shoot = nullptr) {
    return worker_opening([&library] { return Opening{&library, 1}; }, folder,
                          std::move(before_each_shoot));
  }

  // The library that is open, if any, and which opening of it.
  struct Opening {
    catalog::CatalogConnection* library = nullptr;
    std::uint64_t number = 0;
  };
  Worker worker_opening(std::function<Opening()> open, const Path& folder,
                        std::function<bool(const CancellationToken&)> before_each_shoot = nullptr) {
    const bridge::BuildSettings settings = must(bridge::BuildSettings::load(stand_in.settings()));
    return Worker(
        {.open_catalog = [this, open = std::move(open),
                          folder]() -> SqlResult<std::optional<OpenCatalog>> {
           const Opening opening = open();
           if (!opening.library) return std::nullopt;
           catalog::CatalogConnection connection = TRY(opening.library->open_worker());
           must(catalog::sync::bind_installation(connection, folder));
           if (shoots_unlisted) {
             sqlite3_set_authorizer(connection.handle(), refuse_shoot_rows, nullptr);
           }
           return OpenCatalog{std::move(connection), opening.number};
         },
         .installation = folder,
         .roots = &roots,
         .previews = [this] { return std::optional(preview::PreviewStore(temp / "previews")); },
         .cloud = {companion_cloud::base(settings), identity_seen ? identity_seen : identity,
                   companion_auth::config(settings), vault},
         .wait_for_culling = std::move(before_each_shoot),
         .catalog_changed = [this] { ++announced; },
         .sign_in_patience = sign_in_patience,
         .sign_in_kept_for = sign_in_kept_for});
  }

  // Leaves the listing of the cards halfway, as a round that ended early does; answers its mark.
  std::string list_cards_partway() {
    const std::string listing =
        R"({"Paging":{"head":3,"after":"card:)" + std::string(64, 'a') + R"("}})";
    run("INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, datetime('now'))",
        "companion.cards_snapshot." + library, listing);
    return listing;
  }

  std::string cards_progress() {
    return one<std::string>("SELECT value FROM settings WHERE key = ?1",
                            "companion.cards_snapshot." + library);
  }

  // The cull that the desktop shows for a photo, as a word.
  std::string desktop_cull(const std::string& uid) {
    const std::optional<std::int64_t> cull =
        one<std::optional<std::int64_t>>("SELECT cull FROM images WHERE uid = ?1", uid);
    return std::string(cull ? cull_words.at(static_cast<std::size_t>(*cull)) : "unflagged");
  }

  std::string cloud_cull(const std::string& uid) {
    const auto values = stand_in.values(library);
    const auto found = values.find({uid, "cull"});
    if (found == values.end() || !found->second.as_string()) return "unflagged";
    return *found->second.as_string();
  }

  json::Value phone_op(const std::string& photo, std::string_view value, std::int64_t wall,
                       std::string_view field = "cull") {
    ++phone_ord;
    return json::Object{{"id", "phone:" + std::to_string(phone_ord)},
                        {"device", "phone"},
                        {"ord", phone_ord},
                        {"record", photo},
                        {"field", field},
                        {"kind", "set"},
                        {"value", value},
                        {"base", nullptr},
                        {"wall", wall},
                        {"count", 0}};
  }

  // Every photo has its thumb and preview, so that the shoot can finish.
  void make_previews() {
    const preview::PreviewStore store(temp / "previews");
    for (const std::string& photo : photos) {
      must(store.write({photo, preview::PreviewKind::thumb}, std::string_view("thumb")));
      must(store.write({photo, preview::PreviewKind::full}, std::string_view("preview")));
    }
  }

  void rounds(Worker& desktop, int count) {
    for (int round = 0; round < count; ++round) (void)desktop.round(CancellationToken());
  }

  // Decides on `photo` in `library`, as a user would on the installation in `folder`.
  void decide(catalog::CatalogConnection& library, const Path& folder, const std::string& photo,
              std::string_view word) {
    must(catalog::sync::bind_installation(library, folder));
    const auto cull = catalog::CullState(std::ranges::find(cull_words, word) - cull_words.begin());
    must(catalog::run_edit(library, upgrade::TrialFeature::cull, [&](upgrade::LibraryMode mode) {
      return catalog::set_cull_in(library, mode, photo, cull);
    }));
  }

  std::string cull_in(catalog::CatalogConnection& library, const std::string& uid) {
    const auto cull = must(
        library.one<std::optional<std::int64_t>>("SELECT cull FROM images WHERE uid = ?1", uid));
    return std::string(cull ? cull_words.at(static_cast<std::size_t>(*cull)) : "unflagged");
  }

  // Copies the library's catalog, as it stands, into `folder`.
  void copy_catalog(const Path& folder) {
    run("PRAGMA wal_checkpoint(TRUNCATE)");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(temp / "library" / catalog::catalog_file_name,
                               folder / catalog::catalog_file_name);
  }
  static catalog::CatalogConnection open_copy(const Path& folder) {
    return must(catalog::open_catalog_leased(
        must(catalog::CatalogLease::acquire(folder, {"app.vorlen.tests", "test"}))));
  }

  // Every operation id in the cloud's log is there once.
  std::set<std::string> repeated_ids() {
    std::set<std::string> seen, repeated;
    for (const json::Value& entry : stand_in.log(library)) {
      const std::string id = *entry["op"]["id"].as_string();
      if (!seen.insert(id).second) repeated.insert(id);
    }
    return repeated;
  }

  // Fails every statement that reads which shoots sync, as a catalog that cannot be read does.
  static int refuse_shoot_rows(void*, int action, const char* table, const char* column,
                               const char*, const char*) {
    const bool listing = action == SQLITE_READ && table && column &&
                         std::string_view(table) == "sync_shoots" &&
                         std::string_view(column) == "shoot_uid";
    return listing ? SQLITE_DENY : SQLITE_OK;
  }

  bool shoots_unlisted = false;
  Duration sign_in_patience = std::chrono::seconds(2);
  Duration sign_in_kept_for = std::chrono::minutes(1);
  CloudStandIn stand_in;
  LoopbackServer server{stand_in.handler()};
  std::shared_ptr<testing::FakeIdentity> identity =
      std::make_shared<testing::FakeIdentity>(SignedIn{1, "user-1", 4'000'000'000});
  // Who the worker is told is signed in, when not `identity` itself.
  std::shared_ptr<companion_auth::Identity> identity_seen;
  companion_auth::Vault vault{std::make_shared<testing::MemoryKeyring>(), "test.companion"};
  Path installation = temp / "installation";
  files::LibraryRoots roots;
  const std::string library = Uuid::v4().text();
  std::vector<std::string> photos;
  std::string shoot;
  std::int64_t phone_ord = 0;
  int announced = 0;  // Rounds that said the library changed.
};

TEST_F(Convergence, ARoundThatPullsAChangeAnnouncesItAndOnlySuchARound) {
  Worker desktop = worker();
  ASSERT_TRUE(settle(desktop)) << "the worker never settled";
  announced = 0;
  rounds(desktop, 2);
  EXPECT_EQ(announced, 0) << "nothing changed";

  stand_in.phone_send(library, phone_op(photos[2], "reject", 1'900'000'000'000));
  rounds(desktop, 3);
  EXPECT_EQ(desktop_cull(photos[2]), "reject");
  EXPECT_EQ(announced, 1);
}

// A rotation does not move the catalog's revision, which searches follow; the round tells of it
// all the same. Each change is told before the round waits for culling to pause, as it does before
// the originals of a phone shoot come down.
TEST_F(Convergence, WhatARoundPullsIsToldBeforeItWaitsForCullingToPause) {
  int told_at_last_wait = 0;
  Worker desktop = worker([&](const CancellationToken&) {
    told_at_last_wait = announced;
    return true;
  });
  ASSERT_TRUE(settle(desktop)) << "the worker never settled";
  const auto pulled = [&](json::Value op, const std::string& field) {
    announced = 0;
    stand_in.phone_send(library, std::move(op));
    for (int round = 0; round < 3; ++round) {
      const int before = announced;
      (void)desktop.round(CancellationToken());
      if (announced > before) {
        EXPECT_EQ(told_at_last_wait, announced) << field;
      }
    }
    EXPECT_EQ(announced, 1) << field;
  };

  pulled(phone_op(photos[1], "pick", 1'900'000'000'000), "cull");
  EXPECT_EQ(desktop_cull(photos[1]), "pick");
  pulled(phone_op(photos[1], "90", 1'900'000'000'001, "rotation"), "rotation");
  EXPECT_EQ(one("SELECT rotation FROM images WHERE uid = ?1", photos[1]), 90);
}

TEST_F(Convergence, ARegistrationWhoseAnswerWasLostIsAdoptedNotRepeated) {
  stand_in.lose_answers("devices");
  Worker desktop = worker();
  ASSERT_TRUE(settle(desktop)) << "the worker never settled";
  EXPECT_EQ(stand_in.device_registrations(library), 1);
  // It still speaks as the device it registered, and its photos reached the cloud.
  const auto device = one<std::string>("SELECT device_id FROM sync_device WHERE singleton = 1");
  EXPECT_GT(stand_in.requests_from(device), 3);
  EXPECT_EQ(stand_in.members(library, shoot).size(), photos.size());
}

TEST_F(Convergence, AStoppedShootLeavesThroughDropsThatTheLogPasses) {
  Worker desktop = worker();
  ASSERT_TRUE(settle(desktop)) << "the worker never settled";
  // The removals reach the cloud but their receipts do not, so the drops arrive first.
  stand_in.lose_answers("ops");
  run("INSERT INTO sync_stop_requests (shoot_uid, phase, cursor, requested_at) "
      "VALUES (?1, 'delete', NULL, datetime('now'))",
      shoot);
  ASSERT_TRUE(settle(desktop)) << "the stop never finished";

  EXPECT_EQ(one<std::string>("SELECT state FROM sync_shoots WHERE shoot_uid = ?1", shoot),
            "not_synced");
  EXPECT_TRUE(stand_in.members(library, shoot).empty());
  int drops = 0;
  for (const json::Value& entry : stand_in.log(library)) {
    drops += entry["op"]["kind"] == "remove";
  }
  EXPECT_EQ(drops, static_cast<int>(photos.size()));
  // Every removal was sent once and the log moved past each drop.
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_outgoing_operations"), 0);
  EXPECT_EQ(one("SELECT last_seq FROM sync_log_cursors WHERE cloud_library_uid = ?1", library),
            static_cast<std::int64_t>(stand_in.log(library).size()));
  EXPECT_EQ(one("SELECT COUNT(*) FROM settings WHERE key LIKE 'companion.pull_stopped.%'"), 0);
}

TEST_F(Convergence, ASyncedShootWhoseRowCannotBeReadKeepsNoOtherFromSyncing) {
  run("PRAGMA foreign_keys = OFF");
  run("INSERT INTO sync_shoots (shoot_uid, cloud_library_uid, state) VALUES (x'07', ?1, 'syncing')",
      library);
  run("PRAGMA foreign_keys = ON");
  Worker desktop = worker();
  ASSERT_TRUE(settle(desktop)) << "the worker never settled";
  EXPECT_EQ(stand_in.members(library, shoot).size(), photos.size());
}

TEST_F(Convergence, ALibraryThatComesBackToAComputerIssuesNoIdTwice) {
  const Path studio = installation;
  const Path laptop = temp / "laptop";
  Worker at_studio = worker_of(db, studio);
  Worker at_laptop = worker_of(db, laptop);
  // Studio, laptop, and back: each decision is made where the library is at the time.
  const struct {
    const Path& where;
    Worker& worker;
    std::string_view word;
  } turns[] = {{studio, at_studio, "pick"},  {studio, at_studio, "reject"},
               {laptop, at_laptop, "maybe"}, {studio, at_studio, "pick"},
               {studio, at_studio, "maybe"}, {laptop, at_laptop, "reject"}};
  ASSERT_TRUE(settle(at_studio)) << "the worker never settled";
  for (std::size_t turn = 0; turn < std::size(turns); ++turn) {
    ASSERT_TRUE(settle(turns[turn].worker)) << turn;
    decide(db, turns[turn].where, photos[turn], turns[turn].word);
    ASSERT_TRUE(settle(turns[turn].worker)) << turn;
  }

  EXPECT_EQ(repeated_ids(), std::set<std::string>());
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_held_batches"), 0);
  for (std::size_t turn = 0; turn < std::size(turns); ++turn) {
    EXPECT_EQ(cloud_cull(photos[turn]), turns[turn].word) << turn;
    EXPECT_EQ(desktop_cull(photos[turn]), turns[turn].word) << turn;
  }
}

TEST_F(Convergence, TwoCopiesOfALibraryOnOneComputerEachKeepEveryDecision) {
  Worker original = worker();
  ASSERT_TRUE(settle(original)) << "the worker never settled";
  // Copied for safety, and both go on being used on this computer.
  copy_catalog(temp / "copy");
  catalog::CatalogConnection copy = open_copy(temp / "copy");
  Worker copied = worker_of(copy, installation);
  ASSERT_TRUE(settle(copied)) << "the copy never settled";

  const std::array<std::string_view, 3> words{"pick", "reject", "maybe"};
  for (std::size_t i = 0; i < words.size(); ++i) {
    decide(db, installation, photos[i], words[i]);
    decide(copy, installation, photos[3 + i], words[i]);
    ASSERT_TRUE(settle(original)) << i;
    ASSERT_TRUE(settle(copied)) << i;
  }
  ASSERT_TRUE(settle(original));

  EXPECT_EQ(repeated_ids(), std::set<std::string>());
  EXPECT_NE(must(copy.one<std::string>("SELECT device_id FROM sync_device")),
            one<std::string>("SELECT device_id FROM sync_device"));
  for (std::size_t i = 0; i < words.size(); ++i) {
    for (const std::string& photo : {photos[i], photos[3 + i]}) {
      EXPECT_EQ(cloud_cull(photo), words[i]) << photo;
      EXPECT_EQ(desktop_cull(photo), words[i]) << "the original, of " << photo;
      EXPECT_EQ(cull_in(copy, photo), words[i]) << "the copy, of " << photo;
    }
  }
}

// A backup of the library, opened while the library's drive is away, signs as the same device but
// knows fewer of its operations than the cloud holds. Once it has read the log, what is decided in
// it goes under ids of its own, and reaches the cloud.
TEST_F(Convergence, ABackupOpenedInPlaceOfTheLibraryIssuesNoIdTwice) {
  Worker original = worker();
  ASSERT_TRUE(settle(original)) << "the worker never settled";
  copy_catalog(temp / "backup");
  decide(db, installation, photos[0], "pick");
  decide(db, installation, photos[1], "reject");
  ASSERT_TRUE(settle(original));

  std::filesystem::rename(temp / "library", temp / "away");
  catalog::CatalogConnection backup = open_copy(temp / "backup");
  Worker restored = worker_of(backup, installation);
  ASSERT_TRUE(settle(restored)) << "the backup never settled";
  decide(backup, installation, photos[2], "maybe");
  ASSERT_TRUE(settle(restored));
  EXPECT_EQ(must(backup.one<std::string>("SELECT device_id FROM sync_device")),
            one<std::string>("SELECT device_id FROM sync_device"));
  EXPECT_EQ(cull_in(backup, photos[1]), "reject");
  EXPECT_EQ(cloud_cull(photos[2]), "maybe");
}

// A library opened again may have missed what the phone did meanwhile, whatever catalog stands at
// its path now and whichever library was open in between: until the cloud has been heard, its
// decisions are not to be changed on what it held.
TEST_F(Convergence, EveryOpeningOfALibraryCatchesUpBeforeItsShootsAreEdited) {
  const Path folder = temp / "drive";
  copy_catalog(folder);
  std::optional<catalog::CatalogConnection> open = open_copy(folder);
  copy_catalog(temp / "unlinked");
  catalog::CatalogConnection unlinked = open_copy(temp / "unlinked");
  must(catalog::companion::save_link(unlinked, {library, "someone-else", true}));
  Opening opening{&*open, 1};
  std::vector<bool> catching_up;  // At each round's first shoot.
  bool first = true;
  Worker desktop = worker_opening(
      [&] {
        first = true;
        return opening;
      },
      installation,
      [&](const CancellationToken&) {
        if (std::exchange(first, false)) {
          catching_up.push_back(must(opening.library->one<std::int64_t>(
                                    "SELECT COUNT(*) FROM settings WHERE key = ?1",
                                    "companion.catchup." + shoot)) > 0);
        }
        return true;
      });
  ASSERT_TRUE(settle(desktop)) << "the worker never settled";
  ASSERT_GE(catching_up.size(), 2U);
  ASSERT_TRUE(catching_up.front());
  ASSERT_FALSE(catching_up.back()) << "the cloud was heard";

  // The drive swapped for one with a backup of it on it, at the same path.
  must(open->execute("PRAGMA wal_checkpoint(TRUNCATE)"));
  std::filesystem::create_directories(temp / "backup");
  std::filesystem::copy_file(folder / catalog::catalog_file_name,
                             temp / "backup" / catalog::catalog_file_name);
  open.reset();
  std::filesystem::copy_file(temp / "backup" / catalog::catalog_file_name,
                             folder / catalog::catalog_file_name,
                             std::filesystem::copy_options::overwrite_existing);
  for (const char* beside : {"-wal", "-shm"}) {
    std::filesystem::remove(folder / (std::string(catalog::catalog_file_name) + beside));
  }
  open = open_copy(folder);
  opening = {&*open, 2};
  catching_up.clear();
  ASSERT_TRUE(settle(desktop)) << "the worker never settled";
  ASSERT_FALSE(catching_up.empty());
  EXPECT_TRUE(catching_up.front()) << "another catalog at the same path";

  // Another library, linked to no phone of this user, and then this one again.
  opening = {&unlinked, 3};
  rounds(desktop, 1);
  opening = {&*open, 4};
  catching_up.clear();
  ASSERT_TRUE(settle(desktop)) << "the worker never settled";
  ASSERT_FALSE(catching_up.empty());
  EXPECT_TRUE(catching_up.front()) << "the same library opened again";
}

TEST_F(Convergence, ShootsThatCannotBeListedAreNotToldToTheCloudAsNone) {
  Worker desktop = worker();
  ASSERT_TRUE(settle(desktop)) << "the worker never settled";
  const auto device = one<std::string>("SELECT device_id FROM sync_device WHERE singleton = 1");
  ASSERT_EQ(stand_in.followed(library, device), std::vector<std::string>{shoot});

  shoots_unlisted = true;
  EXPECT_NE(desktop.round(CancellationToken()), settled_rest);
  EXPECT_EQ(stand_in.followed(library, device), std::vector<std::string>{shoot});
}

TEST_F(Convergence, ADropThatThisComputerDidNotAskForPausesTheShoot) {
  Worker desktop = worker();
  ASSERT_TRUE(settle(desktop)) << "the worker never settled";
  stand_in.phone_send(library, phone_removal(photos[2]));
  (void)desktop.round(CancellationToken());

  EXPECT_EQ(one<std::string>("SELECT state FROM sync_shoots WHERE shoot_uid = ?1", shoot),
            "paused");
  EXPECT_EQ(
      one<std::string>("SELECT value FROM settings WHERE key = ?1", "companion.reason." + shoot),
      "\"rejected\"");
  // The library says that decisions from the phone have stopped arriving, and why.
  EXPECT_EQ(must(catalog::companion_job::pull_stop(db, library)),
            catalog::companion_job::PullStop::refused_record);
  // The photo stays in the shoot here until the user decides.
  EXPECT_EQ(one("SELECT COUNT(*) FROM shoot_images si JOIN images i ON i.id = si.image_id "
                "WHERE i.uid = ?1",
                photos[2]),
            1);
}

TEST_F(Convergence, ACardDecisionHeldForItsVersionIsListedAgainAndMeetsItsPhotoAtImport) {
  Worker desktop = worker();
  ASSERT_TRUE(settle(desktop)) << "the worker never settled";
  ASSERT_EQ(cards_progress(), R"("Ready")");
  // The phone's cull replaces a version that reached this computer only through a listing.
  const std::string hash(64, 'c');
  stand_in.phone_card(library,
                      {hash, "7:" + hash, "CARD A", "reject",
                       json::Object{{"wall", 1'800'000'000'000}, {"count", 0}, {"id", "phone:0"}}});
  ASSERT_TRUE(settle(desktop)) << "the worker never settled";

  EXPECT_EQ(all<std::string>("SELECT reason FROM sync_held_batches"), std::vector<std::string>());
  EXPECT_EQ(one<std::string>("SELECT cull FROM card_decisions WHERE uid = ?1", "card:" + hash),
            "reject");
  const auto waiting = must(catalog::card_decisions::waiting(db, library));
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].label, "CARD A");
  EXPECT_EQ(waiting[0].count, 1);
  const testing::Added imported = add_photo({.path = "IMG_9.JPG"});
  EXPECT_EQ(must(catalog::card_decisions::match_imported(db, imported.uid, "7:" + hash, hash)), 1);
  EXPECT_EQ(one("SELECT cull FROM images WHERE id = ?1", imported.id), 3);
}

TEST_F(Convergence, TheCardsAreListedAndFollowedWhenNoShootSyncsHere) {
  run("UPDATE sync_shoots SET state = 'not_synced'");
  const std::string first(64, 'd');
  stand_in.phone_card(library, {first, "7:" + first, "CARD B", "reject", std::nullopt});
  Worker desktop = worker();
  rounds(desktop, 3);
  EXPECT_EQ(cards_progress(), R"("Ready")");
  EXPECT_EQ(one<std::string>("SELECT cull FROM card_decisions WHERE uid = ?1", "card:" + first),
            "reject");

  // Decided on the phone after the cards were first listed.
  const std::string hash(64, 'e');
  stand_in.phone_card(library, {hash, "7:" + hash, "CARD C", "pick", std::nullopt});
  rounds(desktop, 3);
  const auto waiting = must(catalog::card_decisions::waiting(db, library));
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_EQ(waiting[0].label + " " + waiting[1].label, "CARD B CARD C");
  const testing::Added imported = add_photo({.path = "IMG_9.JPG"});
  EXPECT_EQ(must(catalog::card_decisions::match_imported(db, imported.uid, "7:" + hash, hash)), 1);
  EXPECT_EQ(desktop_cull(imported.uid), "pick");
}

TEST_F(Convergence, ARoundEndsOnceThisComputerIsDisconnected) {
  const std::string listing = list_cards_partway();
  Worker desktop = worker([&](const CancellationToken&) {
    const bridge::BuildSettings settings = must(bridge::BuildSettings::load(stand_in.settings()));
    must(companion_auth::remove(vault, companion_auth::config(settings), "user-1"));
    return true;
  });
  (void)desktop.round(CancellationToken());
  // Nothing more was asked: the cards keep their place for when this computer is connected again.
  EXPECT_EQ(cards_progress(), listing);
  EXPECT_EQ(one<std::string>("SELECT state FROM sync_shoots WHERE shoot_uid = ?1", shoot),
            "paused");
  EXPECT_EQ(
      one<std::string>("SELECT value FROM settings WHERE key = ?1", "companion.reason." + shoot),
      R"("signed_out")");
}

// Whether the sign-in still holds is told in memory: a keyring that stops answering while a round
// is under way is not taken for a sign-out, which would pause every shoot as signed out. (The
// requests go on with the token that the round's read found.)
TEST_F(Convergence, AKeyringThatStopsAnsweringDuringARoundIsNoSignOut) {
  auto& keyring = static_cast<testing::MemoryKeyring&>(*vault.keyring);
  Worker desktop = worker([&](const CancellationToken&) {
    keyring.reads_fail = true;
    return true;
  });
  (void)desktop.round(CancellationToken());
  keyring.reads_fail = false;
  EXPECT_NE(one<std::optional<std::string>>("SELECT (SELECT value FROM settings WHERE key = ?1)",
                                            "companion.reason." + shoot),
            R"("signed_out")");
  EXPECT_NE(one<std::string>("SELECT state FROM sync_shoots WHERE shoot_uid = ?1", shoot),
            "paused");
}

// The marks set at an opening keep the synced shoots from being culled until the round: a keyring
// that keeps its answer must not keep them so, nor gather a waiting read at every round.
TEST_F(Convergence, AKeyringThatKeepsItsAnswerLetsTheSyncedShootsBeCulled) {
  make_previews();
  const auto keyring = std::make_shared<testing::HeldKeyring>(vault.keyring);
  const ScopeExit let_go([&] { keyring->let_go(); });
  vault.keyring = keyring;
  sign_in_patience = std::chrono::milliseconds(200);
  must(catalog::companion_job::mark_catching_up(db));
  const auto marked = [&] {
    return one<std::int64_t>("SELECT COUNT(*) FROM settings WHERE key = ?1",
                             "companion.catchup." + shoot) > 0;
  };
  ASSERT_TRUE(marked());
  Worker desktop = worker();
  for (int round = 0; round < 3; ++round) {
    std::future<Duration> ended =
        std::async(std::launch::async, [&] { return desktop.round(CancellationToken()); });
    const bool in_time = ended.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!in_time) keyring->let_go();  // So that the round can end before the test does.
    ASSERT_TRUE(in_time) << "the round waited for the keyring";
    EXPECT_FALSE(marked()) << "its shoots still could not be culled";
  }
  EXPECT_EQ(keyring->reads(), 1) << "each round began another read";

  keyring->let_go();
  ASSERT_TRUE(settle(desktop)) << "the worker never settled once the keyring answered";
  EXPECT_EQ(cloud_cull(photos[0]), "unflagged");
  EXPECT_EQ(one<std::string>("SELECT state FROM sync_shoots WHERE shoot_uid = ?1", shoot),
            "synced");
}

// A keyring that answers every read later than a round waits for it is slow, not gone: a round
// goes by the answer that the last read gave after its own round had stopped waiting for it, and
// once it has one, waits for a newer one only briefly. Each round here comes once the last read
// has answered, as after the worker's rest.
TEST_F(Convergence, AKeyringSlowerThanARoundWaitsStillLetsItSync) {
  make_previews();
  struct SlowKeyring final : testing::KeyringBeside {
    using KeyringBeside::KeyringBeside;
    std::atomic<bool> slow = false;
    std::atomic<int> reading = 0;
    platform::KeyringResult<std::optional<Secret>> read(std::string_view service,
                                                        std::string_view name) override {
      ++reading;
      if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(1300));
      auto answer = KeyringBeside::read(service, name);
      --reading;
      return answer;
    }
  };
  auto keyring = std::make_shared<SlowKeyring>(vault.keyring);
  vault.keyring = keyring;
  sign_in_patience = std::chrono::seconds(1);
  {
    Worker before = worker();
    ASSERT_TRUE(settle(before)) << "the worker never settled";
  }
  decide(db, installation, photos[0], "pick");

  // The next start finds the keyring slow.
  keyring->slow = true;
  Worker desktop = worker();
  Duration longest = Duration::zero();
  const auto round = [&] {
    const Instant began = system_clock().now();
    (void)desktop.round(CancellationToken());
    longest = std::max(longest, system_clock().now() - began);
    while (keyring->reading > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  // The first round has nothing to go by; its read answers meanwhile.
  round();
  ASSERT_EQ(cloud_cull(photos[0]), "unflagged");
  longest = Duration::zero();
  for (int rounds = 0; rounds < 8 && cloud_cull(photos[0]) != "pick"; ++rounds) round();
  EXPECT_EQ(cloud_cull(photos[0]), "pick") << "no round went by the keyring's late answers";
  EXPECT_LT(longest, sign_in_patience) << "each round waited for the slow keyring";
}

// A sign-out or a disconnection while the keyring keeps its answer is not undone by the answer
// that the keyring gave before: the round goes as one signed out, so the shoots can be culled,
// and asks the cloud nothing.
TEST_F(Convergence, AnEndedSignInIsNotTakenBackFromTheKeyringsAnswerBefore) {
  make_previews();
  const auto keyring = std::make_shared<testing::HeldKeyring>(vault.keyring);
  const ScopeExit let_go([&] { keyring->let_go(); });
  keyring->let_go();
  vault.keyring = keyring;
  // The desktop's sign-in is read from the keyring too.
  struct KeptIdentity final : companion_auth::Identity {
    KeptIdentity(std::shared_ptr<testing::FakeIdentity> said,
                 std::shared_ptr<platform::Keyring> keyring)
        : said(std::move(said)), keyring(std::move(keyring)) {}
    std::shared_ptr<testing::FakeIdentity> said;
    std::shared_ptr<platform::Keyring> keyring;
    std::optional<companion_auth::SignedIn> current() const override {
      (void)keyring->read("test.session", "current");
      return said->current();
    }
    bool while_current(std::uint64_t generation, std::string_view user_id,
                       const std::function<void()>& action) override {
      return said->while_current(generation, user_id, action);
    }
  };
  identity_seen = std::make_shared<KeptIdentity>(identity, keyring);
  sign_in_patience = std::chrono::milliseconds(200);
  const bridge::BuildSettings settings = must(bridge::BuildSettings::load(stand_in.settings()));
  const std::vector<std::pair<std::string, std::function<void()>>> endings{
      {"a sign-out", [&] { identity->set(std::nullopt); }},
      {"a disconnection",
       [&] { must(companion_auth::remove(vault, companion_auth::config(settings), "user-1")); }}};
  std::uint64_t generation = 1;
  for (const auto& [ending, end] : endings) {
    identity->set(SignedIn{generation++, "user-1", 4'000'000'000});
    Worker desktop = worker();
    ASSERT_TRUE(settle(desktop)) << "the worker never settled before " << ending;
    keyring->hold_again();
    end();
    must(catalog::companion_job::mark_catching_up(db));
    const std::size_t requests = server.requests().size();
    (void)desktop.round(CancellationToken());
    EXPECT_EQ(one<std::int64_t>("SELECT COUNT(*) FROM settings WHERE key = ?1",
                                "companion.catchup." + shoot),
              0)
        << "after " << ending << " its shoots still could not be culled";
    EXPECT_EQ(server.requests().size(), requests) << ending;
    keyring->let_go();
  }
}

// The round holds its connection to the catalog through its requests: those ask the keyring
// nothing while the token they were last given is good, whatever the round's one read of it.
TEST_F(Convergence, ARoundAsksTheKeyringOnceHoweverManyRequestsItMakes) {
  make_previews();
  const auto keyring = std::make_shared<testing::HeldKeyring>(vault.keyring);
  keyring->let_go();
  vault.keyring = keyring;
  Worker desktop = worker();
  ASSERT_TRUE(settle(desktop)) << "the worker never settled";
  decide(db, installation, photos[0], "pick");
  const int reads = keyring->reads();
  const std::size_t requests = server.requests().size();
  rounds(desktop, 1);
  EXPECT_EQ(cloud_cull(photos[0]), "pick");
  EXPECT_GE(server.requests().size(), requests + 2);
  EXPECT_EQ(keyring->reads(), reads + 1);
}

TEST_F(Convergence, ARoundEndsOnceItsLibraryIsLeft) {
  const std::string listing = list_cards_partway();
  Worker desktop = worker([&](const CancellationToken&) {
    db.lease()->closing().cancel();
    return true;
  });
  (void)desktop.round(CancellationToken());
  EXPECT_EQ(cards_progress(), listing);
  // Nor does the next round begin in it.
  const auto device = one<std::string>("SELECT device_id FROM sync_device WHERE singleton = 1");
  const int requests = stand_in.requests_from(device);
  (void)desktop.round(CancellationToken());
  EXPECT_EQ(stand_in.requests_from(device), requests);
}

// Both libraries number their first folder 1 and hold the same names in it; the folders are one
// table, which opening the next library refills.
TEST_F(Convergence, ARoundReadsOriginalsOnlyThroughItsOwnLibrarysFolders) {
  make_previews();
  const auto original = [](std::string_view whose, std::size_t i) {
    return std::string(whose) + " photo " + std::to_string(i);
  };
  for (std::size_t i = 0; i < photos.size(); ++i) {
    temp.write("photos/IMG_" + std::to_string(i) + ".JPG", original("our", i));
    temp.write("next photos/IMG_" + std::to_string(i) + ".JPG", original("their", i));
  }
  roots.open_all_within({{1, temp / "photos"}});
  bool switching = false;
  Worker desktop = worker([&](const CancellationToken&) {
    if (std::exchange(switching, false)) roots.open_all_within({{1, temp / "next photos"}});
    return true;
  });
  ASSERT_TRUE(settle(desktop)) << "the previews never went";
  run("UPDATE sync_shoots SET sync_option = 'full_res'");
  switching = true;
  (void)desktop.round(CancellationToken());
  for (std::size_t i = 0; i < photos.size(); ++i) {
    EXPECT_FALSE(stand_in.blob(library, "full", blake3_hex(original("their", i))));
  }

  // Once this library is open again, its own originals go.
  roots.open_all_within({{1, temp / "photos"}});
  ASSERT_TRUE(settle(desktop)) << "the worker never settled";
  for (std::size_t i = 0; i < photos.size(); ++i) {
    EXPECT_EQ(stand_in.blob(library, "full", blake3_hex(original("our", i))), original("our", i));
  }
}

TEST_F(Convergence, DesktopAndPhoneAgreeAfterConcurrentEditsLostAnswersAndARestart) {
  std::mt19937 random(7);
  const CancellationToken stop;
  auto desktop = std::make_unique<Worker>(worker());
  std::vector<json::Value> delayed;  // Phone edits that reach the cloud late.
  std::int64_t wall = 1'900'000'000'000;
  stand_in.set_faults({.lost = 20, .unheard = 20, .seed = 3});

  for (int turn = 0; turn < 120; ++turn) {
    const std::string& photo = photos[random() % photos.size()];
    const std::string_view word = cull_words[random() % cull_words.size()];
    wall += 1 + static_cast<std::int64_t>(random() % 50);
    switch (random() % 5) {
      case 0:
        // Refused while the shoot catches up, as a user would be told.
        (void)catalog::run_edit(db, upgrade::TrialFeature::cull, [&](upgrade::LibraryMode mode) {
          const auto cull = catalog::CullState(
              std::find(cull_words.begin(), cull_words.end(), word) - cull_words.begin());
          return catalog::set_cull_in(db, mode, photo, cull);
        });
        break;
      case 1:
        // The phone edits only what it has been shown.
        if (stand_in.members(library, shoot).contains(photo)) {
          stand_in.phone_send(library, phone_op(photo, word, wall));
        }
        break;
      case 2:
        if (stand_in.members(library, shoot).contains(photo)) {
          delayed.push_back(phone_op(photo, word, wall - 200));
        }
        break;
      case 3:
        if (!delayed.empty()) {
          stand_in.phone_send(library, delayed.front());
          delayed.erase(delayed.begin());
        }
        break;
      default: (void)desktop->round(stop);
    }
    if (turn == 60) desktop = std::make_unique<Worker>(worker());  // As after a kill.
  }

  stand_in.set_faults({});
  for (const json::Value& op : delayed) stand_in.phone_send(library, op);
  int quiet = 0;
  for (int round = 0; round < 300 && quiet < 3; ++round) {
    quiet = desktop->round(stop) == settled_rest ? quiet + 1 : 0;
  }
  ASSERT_EQ(quiet, 3) << "the worker never settled";
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_outgoing_operations WHERE acknowledged_seq IS NULL"), 0);
  for (const std::string& photo : photos) {
    EXPECT_EQ(desktop_cull(photo), cloud_cull(photo)) << photo;
  }
  // Both sides decided, or the agreement would prove little.
  int desktop_decisions = 0;
  for (const json::Value& entry : stand_in.log(library)) {
    desktop_decisions += entry["op"]["device"] != "phone" && entry["op"]["field"] == "cull";
  }
  EXPECT_GT(desktop_decisions, 3);
  EXPECT_GT(phone_ord, 20);
}

// Keeps the events that the application captures while analytics is allowed.
struct Captured final : telemetry::TelemetryState {
  bool allowed = true;
  std::vector<json::Value> events;  // Each its name followed by its values.

  bool capture(telemetry::EventInput event) override {
    if (!allowed) return false;
    EXPECT_TRUE(event.validate(nullptr));
    json::Array seen{std::string(name_of(event.name()))};
    for (const auto& [key, value] : *event.values().as_object()) seen.push_back(value);
    events.emplace_back(std::move(seen));
    return true;
  }
  telemetry::Sink reporter() override { return {}; }
  void library_open_failed(const telemetry::LibraryOpenFailure&) override {}
  void content_failed(telemetry::ContentStep) override {}
  void cache_lookup(bool) override {}
  void library_observed() override {}
  std::function<void(telemetry::SpanInput)> begin_span(telemetry::TaskKind) override { return {}; }
  void launch(Launch) override {}
  void import_started(std::string_view) override {}
  void thumbnail_queued(std::string_view, std::string_view) override {}
  void job_changed(sqlite::Connection&, const telemetry::jobs::DurableJob&,
                   const telemetry::jobs::Transition&) override {}
  void all_jobs_changed(sqlite::Connection&, const telemetry::jobs::Transition&) override {}
  std::function<void(const telemetry::jobs::Transition&)> begin_job(JobKind) override { return {}; }
};

// The worker's reports, as analytics receives them.
class Reports : public Convergence {
 protected:
  Reports() { telemetry::install(captured); }
  ~Reports() override { telemetry::install(nullptr); }

  json::Value events() const {
    return json::Value(json::Array(captured->events.begin(), captured->events.end()));
  }

  std::shared_ptr<Captured> captured = std::make_shared<Captured>();
};

TEST_F(Reports, AShootIsReportedOnceWhenTheQuotaStopsItAndOnceWhenItCompletes) {
  make_previews();
  // The sync began a minute and a half ago.
  run("UPDATE settings SET value = ?2 WHERE key = ?1", catalog::companion::sync_started_key(shoot),
      system_clock().unix_millis() - 90'000);
  stand_in.set_usage(0, 0);
  Worker desktop = worker();
  rounds(desktop, 8);
  EXPECT_EQ(one<std::string>("SELECT state FROM sync_shoots WHERE shoot_uid = ?1", shoot),
            "paused");
  EXPECT_EQ(events(), testing::parse_json(R"([["quota_reached", "two_to_nine"]])"));

  stand_in.set_usage(0, 1 << 30);
  ASSERT_TRUE(settle(desktop)) << "the worker never settled";
  rounds(desktop, 3);
  EXPECT_EQ(one<std::string>("SELECT state FROM sync_shoots WHERE shoot_uid = ?1", shoot),
            "synced");
  EXPECT_EQ(events(), testing::parse_json(R"([["quota_reached", "two_to_nine"],
      ["shoot_sync_completed", "two_to_nine", "one_to_nine_minutes"]])"));
}

TEST_F(Reports, AFailingShootIsReportedOnceForEachFailure) {
  make_previews();
  // A shoot started here may not sync before the user agreed.
  must(catalog::companion::save_link(db, {library, "user-1", false}));
  Worker desktop = worker();
  rounds(desktop, 4);
  EXPECT_EQ(events(),
            testing::parse_json(R"([["shoot_sync_failed", "two_to_nine", "invalid_state"]])"));

  must(catalog::companion::save_link(db, {library, "user-1", true}));
  ASSERT_TRUE(settle(desktop)) << "the worker never settled";
  captured->events.clear();
  stand_in.phone_send(library, phone_removal(photos[2]));
  rounds(desktop, 4);
  EXPECT_EQ(events(), testing::parse_json(R"([["shoot_sync_failed", "two_to_nine", "rejected"]])"));
}

TEST_F(Reports, APullThatStopsIsReportedOnce) {
  make_previews();
  Worker desktop = worker();
  ASSERT_TRUE(settle(desktop)) << "the worker never settled";
  captured->events.clear();
  // Too large to apply, so every pull stops before it.
  stand_in.phone_send(library, phone_op(photos[0], std::string(1'100'000, 'x'), 1'900'000'000'000));
  rounds(desktop, 4);
  EXPECT_EQ(events(), testing::parse_json(R"([["companion_pull_stopped", "whole_call"]])"));
}

TEST_F(Reports, AHeldBacklogIsReportedWhenItCrossesTheThresholdAgain) {
  make_previews();
  Worker desktop = worker();
  ASSERT_TRUE(settle(desktop)) << "the worker never settled";
  captured->events.clear();
  const auto hold = [&](std::int64_t from, std::int64_t to) {
    run(R"(WITH RECURSIVE seq(n) AS (SELECT ?2 UNION ALL SELECT n + 1 FROM seq WHERE n < ?3)
           INSERT INTO sync_held_batches (cloud_library_uid, first_seq, batch_json, reason, held_at)
           SELECT ?1, 1000000 + n, '[]', ?4, datetime('now') FROM seq)",
        library, from, to, catalog::sync::waits_for_held_reason);
  };
  const auto release = [&](std::int64_t from) {
    run("DELETE FROM sync_held_batches WHERE first_seq >= 1000000 + ?1", from);
  };
  hold(1, held_backlog_threshold - 1);
  rounds(desktop, 2);
  EXPECT_EQ(events(), json::Value(json::Array()));
  hold(held_backlog_threshold, held_backlog_threshold + 5);
  rounds(desktop, 2);
  release(held_backlog_threshold * 3 / 4);  // Still above half: no news when it grows back.
  hold(held_backlog_threshold * 3 / 4, held_backlog_threshold + 5);
  rounds(desktop, 2);
  EXPECT_EQ(events(), testing::parse_json(R"([["companion_held_backlog_threshold"]])"));

  release(held_backlog_threshold / 3);
  rounds(desktop, 1);
  hold(held_backlog_threshold / 3, held_backlog_threshold);
  rounds(desktop, 2);
  // A backlog that was already there when the worker started is no news.
  Worker restarted = worker();
  rounds(restarted, 2);
  EXPECT_EQ(events(),
            testing::parse_json(
                R"([["companion_held_backlog_threshold"], ["companion_held_backlog_threshold"]])"));
}

TEST_F(Reports, NothingIsReportedWithoutConsentNorLaterForWhatHappenedMeanwhile) {
  make_previews();
  captured->allowed = false;
  stand_in.set_usage(0, 0);
  Worker desktop = worker();
  rounds(desktop, 4);
  stand_in.set_usage(0, 1 << 30);
  ASSERT_TRUE(settle(desktop)) << "the worker never settled";
  captured->allowed = true;
  rounds(desktop, 4);
  EXPECT_EQ(events(), json::Value(json::Array()));
}

}  // namespace
}  // namespace vorlen::companion_ipc
