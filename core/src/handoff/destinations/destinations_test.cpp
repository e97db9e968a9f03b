/*
 * Tests the registry of destinations on real folders in a temporary directory and with a test
 * catalog. The tests take tokens from pinning through confirmation and start to a job, and disturb
 * a step on the way: a folder is moved, a marker removed, an entry changed while a part of the
 * registry is worked on. Others cover remembered consents, the sweep of probe leftovers, the order
 * of jobs and the recognition of synced folders.
 */
#include "handoff/destinations/destinations.h"

#include <gmock/gmock.h>

#include "handoff/destinations/preferences.h"
#include "handoff/destinations/probes.h"
#include "handoff/ledger/jobs.h"
#include "handoff/plan/snapshot.h"
#include "testing/test_catalog.h"

namespace vorlen::handoff {
namespace {

using namespace vorlen::testing;
using files::LocationError;
using ::testing::ElementsAre;
using Kind = DestinationError::Kind;
namespace fs = std::filesystem;

// GoogleTest makes a new fixture for each test, so every registry starts empty. The two photos lie
// in different folders, so pinning beside them takes two folders.
struct HandoffDestinations : ::testing::Test, TestCatalog {
  Destinations destinations;
  const Path first = temp.write("photos/day 1/a.CR3", "a");
  const Path second = temp.write("photos/day 2/b.CR3", "b");

  // Each call gives a new token with a consent group of its own, even for a folder that was picked
  // before.
  Token pick(const Path& folder) {
    temp.dir(folder);
    return must(destinations.pick_package(temp / folder, {})).token;
  }
};

TEST_F(HandoffDestinations, ATokenStartsOneJobAfterItsWholeGroupIsConfirmed) {
  // One folder is given for originals that lie in two, so the sets differ.
  EXPECT_EQ(must_fail(destinations.pin_adjacent({first.parent_path()}, {first, second})),
            Kind::adjacent_folders_mismatch);
  // The folders are in the reverse order of the originals, which shows that the labels follow the
  // folders.
  const auto labels =
      must(destinations.pin_adjacent({second.parent_path(), first.parent_path()}, {first, second}));
  EXPECT_EQ(labels[0].path, second.parent_path());
  const Tokens both{labels[0].token, labels[1].token};

  EXPECT_EQ(must_fail(destinations.check_start(both)), Kind::consent_required);
  // Both tokens share one consent group, so neither can be confirmed alone.
  EXPECT_EQ(must_fail(destinations.confirm_exact({both[0]})), Kind::consent_required);
  must(destinations.confirm_exact(both));
  must(destinations.check_start(both));
  destinations.bind_job(both, "job");
  must(destinations.verify(both[0], "job"));
  EXPECT_EQ(must_fail(destinations.verify(both[0], "other")), Kind::consent_required);
  // Even the largest size must be refused rather than wrap round in the sum with the margin.
  EXPECT_EQ(must_fail(destinations.verify(both[0], "job", UINT64_MAX)), Kind::no_space);
  // A bound token can be confirmed again, but its `job` still keeps it from a second start.
  must(destinations.confirm_exact(both));
  EXPECT_EQ(must_fail(destinations.check_start(both)), Kind::consent_required);
  // The probes have run several times in both folders and must leave nothing behind.
  EXPECT_THAT(temp.files("photos"), ElementsAre("day 1/a.CR3", "day 2/b.CR3"));
}

// What is done to a part beside the registry goes back only where nothing changed meanwhile.
TEST_F(HandoffDestinations, APartGoesBackUnlessItsFoldersChangedMeanwhile) {
  const Token token = pick("out");
  const Token other = pick("other");
  const Destinations taken = destinations.part({token});
  EXPECT_EQ(must_fail(taken.kind(other)), Kind::unknown_token);

  Destinations worked = taken;
  must(worked.confirm_exact({token}));
  const Token added = must(worked.pick_package(temp.write("new/x", "").parent_path(), {})).token;
  // `other` is not in the part, so its removal meanwhile does not stand in the way of the merge.
  destinations.discard(other);
  must(destinations.merge_back(taken, worked));
  must(destinations.check_start({token}));
  EXPECT_EQ(must(destinations.kind(added)), DestinationKind::package);

  // Confirmed again meanwhile, and so no longer the folder that the part bound.
  const Destinations again = destinations.part({token});
  Destinations bound = again;
  bound.bind_job({token}, "job");
  // Clears the confirmation that `again` still holds, so the entry here no longer equals the one
  // that was taken.
  destinations.revoke_unstarted();
  EXPECT_EQ(must_fail(destinations.merge_back(again, bound)), Kind::consent_required);
  EXPECT_EQ(must_fail(destinations.check_start({token})), Kind::consent_required);
  must(destinations.confirm_exact({token}));
  // Passes only if the refused merge did not bring over the `job` that was bound in the part.
  must(destinations.check_start({token}));
}

TEST_F(HandoffDestinations, APackageStaysClearOfTheOriginals) {
  EXPECT_EQ(must_fail(destinations.pick_package(first.parent_path(), {temp / "photos"})),
            LocationError::overlaps_source);
  const Token token = pick("later/out");
  // The root comes after the pinning and the token has no sources of its own, so only the look at
  // the catalog can find the overlap.
  add_root(temp / "later");
  EXPECT_EQ(must_fail(destinations.check_catalog_roots(token, db)), LocationError::overlaps_source);
}

TEST_F(HandoffDestinations, SelectsIsMadeAtTheStartAndKnownAgainByItsMarker) {
  const auto shoot = add_shoot(
      "Trip", {add_photo({.path = "day 1/a.CR3"}).id, add_photo({.path = "day 2/b.CR3"}).id});
  const ShootRoot root = must(shoot_root(db, shoot.id));
  ASSERT_EQ(root.folder, temp / "photos");

  const DestinationLabel pending = must(destinations.pin_shoot_selects(root.folder, root.files));
  // The label shows the folder that is to be made, although the pin is still that of the root.
  EXPECT_EQ(pending.path, temp / "photos/Selects");
  EXPECT_EQ(must_fail(destinations.activate_shoot_selects(pending.token)), Kind::consent_required);
  must(destinations.confirm_exact({pending.token}));
  // Confirming makes nothing on the disk; only the activation does.
  EXPECT_FALSE(temp.exists("photos/Selects"));
  must(destinations.activate_shoot_selects(pending.token));
  // The confirmation outlives the activation, so the same token can start without being asked for
  // again.
  must(destinations.check_start({pending.token}));

  temp.write("photos/Selects/a.CR3", "");
  // The byte 0xFF never occurs in UTF-8; such a name must not make the listing fail.
  temp.write("photos/Selects/not utf-8 \xff", "");
  const Token again = must(destinations.pin_shoot_selects(root.folder, root.files)).token;
  EXPECT_TRUE(must(destinations.shoot_selects_matches(again, root.folder)));
  EXPECT_TRUE(must(destinations.reservations(again, 10)).is_taken("a.CR3"));
  // The folder itself stays the same, so it is the missing marker alone that makes the check fail.
  fs::remove(temp / "photos/Selects/.vorlen-handoff-selects");
  EXPECT_EQ(must_fail(destinations.verify_unconfirmed(again)), Kind::shoot_root_invalid);
}

TEST_F(HandoffDestinations, AConsentIsRememberedForTheFolderAndNotForItsPath) {
  Preferences preferences;
  // Two tokens for one folder must give one remembered consent.
  must(preferences.remember(destinations, {pick("out"), pick("out")}));
  must(preferences.save(db));
  preferences = must(Preferences::read(db));
  EXPECT_EQ(preferences.consents.size(), 1);
  const std::string record = must(destinations.identity_json(pick("out")));
  EXPECT_TRUE(
      preferences.remembers(destinations, must(destinations.restore_preference(record)).token));

  fs::rename(temp / "out", temp / "moved");
  // `pick` makes a new folder at the old path, so the path is equal and the folder is not.
  EXPECT_FALSE(preferences.remembers(destinations, pick("out")));
  EXPECT_EQ(must_fail(destinations.restore_preference(record)), LocationError::changed);
}

TEST_F(HandoffDestinations, TheSweepTakesOnlyWhatAProbeMade) {
  const std::string leftover = "out/.vorlen-handoff-rules-" + std::string(32, 'a');
  temp.write(leftover + "/case-a", "");
  temp.write("out/.vorlen-probe-publish-123/a-0123456789abcdef", "");
  must(sweep_probe_leftovers(temp.dir("out")));
  EXPECT_THAT(temp.files("out"), ElementsAre(".vorlen-probe-publish-123/a-0123456789abcdef"));

  temp.write(leftover + "/wedding.CR3", "");
  // A file that no probe made stops the sweep with an error, and it must still be there
  // afterwards.
  EXPECT_EQ(must_fail(sweep_probe_leftovers(temp.dir("out"))), Kind::probe_denied);
  EXPECT_TRUE(temp.exists(leftover + "/wedding.CR3"));
}

// A start time is written with no more digits of its second than it needs, so a later job can have
// the text that sorts first.
TEST_F(HandoffDestinations, JobsFollowTheInstantThatTheyStartedNotItsText) {
  // The identity holds the uid, so that the record which `last_selects` returns tells the job it
  // came from.
  const auto add_job = [&](std::string_view uid, std::string_view started_at) {
    run(R"(
        INSERT INTO handoff_jobs (uid, target, plan_hash, plan_version, catalog_revision,
                                  destination_token_ref, destination_identity, state, started_at)
        VALUES (?1, 'selects', printf('%064d', 0), 1, 0, 'token', json_object('job', ?1),
                'running', ?2))",
        uid, started_at);
  };
  // As text "05.5Z" sorts before "05Z", since "." comes before "Z", though it is half a second
  // later. The jobs are also not added in the order of their times.
  add_job("b-later", "2025-06-14T10:00:05.5Z");
  add_job("c-latest", "2025-06-14T10:00:06Z");
  add_job("a-earlier", "2025-06-14T10:00:05Z");
  EXPECT_EQ(must(Preferences::last_selects(db)), R"({"job":"c-latest"})");
  // Leaves the two jobs whose texts sort the wrong way round.
  run("DELETE FROM handoff_jobs WHERE uid = 'c-latest'");
  EXPECT_EQ(must(Preferences::last_selects(db)), R"({"job":"b-later"})");

  std::vector<std::string> unfinished;
  for (const ledger::UnfinishedJob& job : must(ledger::unfinished_jobs(db))) {
    unfinished.push_back(job.uid);
  }
  EXPECT_THAT(unfinished, ElementsAre("a-earlier", "b-later"));
}

TEST(HandoffSyncedFolders, AreKnownByTheirPlaceInTheHomeFolder) {
  for (const char* synced : {"Dropbox/Shoots", "OneDrive - Studio/a", "Nextcloud"}) {
    EXPECT_TRUE(synced_under_home(synced)) << synced;
  }
  // Case and spacing count, and the synced folder must be the first part of the path below the
  // home folder.
  for (const char* local : {"", "dropbox", "OneDrive-Studio", "Pictures/Dropbox"}) {
    EXPECT_FALSE(synced_under_home(local)) << local;
  }
}

}  // namespace
}  // namespace vorlen::handoff
