/*
 * Runs the phone sync step by step against a fake cloud and a test catalog, then reads both sides
 * to see what was sent, taken in, held or refused. The fixture links a library and begins one
 * shoot with one photo; a test then sets up edits, files or cloud faults and calls `step` until it
 * reports the outcome wanted. Many of those loops have no bound, so a step that never reaches its
 * outcome hangs the test instead of failing it. Later tests call the parts directly: sending,
 * joining phone photos, listing cards, holding entries and writing card fields.
 */
#include <fmt/core.h>
#include <gmock/gmock.h>

#include <future>
#include <set>
#include <thread>

#include "base/hash.h"
#include "base/uuid.h"
#include "catalog/card_decisions/card_decisions.h"
#include "catalog/companion/companion_job.h"
#include "catalog/companion/phone_placement.h"
#include "catalog/edits/shoots.h"
#include "catalog/sync/apply.h"
#include "catalog/sync/device.h"
#include "catalog/sync/emit.h"
#include "catalog/sync/held.h"
#include "catalog/sync/records.h"
#include "catalog/sync/values.h"
#include "files/digest.h"
#include "files/drive.h"
#include "files/interceptor.h"
#include "testing/fake_cloud.h"
#include "testing/test_catalog.h"

namespace vorlen::catalog::companion_job {
namespace {

using ::testing::ElementsAre;
using testing::must;
using testing::must_fail;
using Kind = StepOutcome::Kind;

// The link, the shoot's sync row and the calls in the tests share this id; a step whose link names
// another library fails with `not_linked`.
constexpr std::string_view library = "cloud";

// Starts each test with consent given and the shoot syncing previews. The link is saved before
// `begin_shoot`, and both run after the members below are built, so the photo and the shoot
// already exist by then.
struct StepTest : ::testing::Test, testing::TestCatalog {
  StepTest() {
    must(companion::save_link(db, {std::string(library), "ann", true}));
    must(companion::begin_shoot(db, shoot, library, companion::SyncOption::previews, true));
  }

  // Builds the environment anew on each call, so a test that changes `original_patience` affects
  // the next step. `current` is the answer to `still_current`; false plays a worker whose account
  // has changed or gone.
  CompanionResult<StepOutcome> step(bool current = true) {
    const Environment env{installation, roots, previews, original_patience};
    return companion_job::step(db, env, library, shoot, cloud, [&] { return current; });
  }
  // Makes the shoot one that the phone began. Such a shoot steps without consent on the link,
  // which several tests below also use to look at incoming entries alone.
  void phone_started() {
    run("UPDATE sync_shoots SET started_here = 0 WHERE shoot_uid = ?1", shoot);
  }

  Path installation = temp / "installation";
  // Copied into the environment at each step; a test shortens it to keep a hanging drive from
  // costing the full default.
  Duration original_patience = companion::original_patience;
  files::LibraryRoots roots;
  preview::PreviewStore previews{temp / "previews"};
  testing::FakeCloud cloud;
  // Must stay declared before `shoot`: members are built in order of declaration, and the shoot is
  // created from this photo's id.
  const testing::Added photo = add_photo({"a.jpg", 100});
  const std::string shoot = add_shoot("Wedding", {photo.id}).uid;
};

// Three ways of not being linked are tried in turn: a link to another library, the right library
// without consent, and no stored link at all. The count of cloud calls is checked once after them,
// so it covers all three.
TEST_F(StepTest, AStepForAnotherLibraryOrWithoutConsentAsksTheCloudNothing) {
  must(companion::save_link(db, {"elsewhere", "ann", true}));
  EXPECT_EQ(must_fail(step()).kind, companion::CompanionError::Kind::not_linked);
  must(companion::save_link(db, {std::string(library), "ann", false}));
  EXPECT_EQ(must_fail(step()).kind, companion::CompanionError::Kind::not_linked);
  run("DELETE FROM settings WHERE key = 'companion.sync.v1'");
  EXPECT_EQ(must_fail(step()).kind, companion::CompanionError::Kind::not_linked);
  EXPECT_EQ(cloud.calls(), 0);

  // A shoot that the phone started needs no consent.
  must(companion::save_link(db, {std::string(library), "ann", false}));
  phone_started();
  EXPECT_EQ(must(step()).kind, Kind::settled);
  EXPECT_GT(cloud.calls(), 0);
}

// A false answer from `still_current` must also leave its mark in the catalog: the shoot is paused
// and the reason stored under its own key. The reason is kept as JSON, hence the quotes inside the
// expected text.
TEST_F(StepTest, AWorkerThatNoLongerActsForTheAccountPausesBeforeAsking) {
  EXPECT_EQ(must(step(false)), StepOutcome::paused_by(CloudFailure::signed_out));
  EXPECT_EQ(cloud.calls(), 0);
  EXPECT_EQ(one<std::string>("SELECT state FROM sync_shoots"), "paused");
  EXPECT_EQ(
      one<std::string>("SELECT value FROM settings WHERE key = 'companion.reason.' || ?1", shoot),
      R"("signed_out")");
}

// Follows a shoot through two rests. Without previews it ends at `waiting_for_originals`; once the
// previews are stored it goes on by itself to `settled`, with no call in between to wake it.
TEST_F(StepTest, ASyncedShootSeedsSendsAndSettles) {
  std::vector<Kind> outcomes;
  // Twelve steps are more than the work needs. The spare ones show that the waiting outcome
  // repeats rather than giving way to something else.
  for (int i = 0; i < 12; ++i) outcomes.push_back(must(step()).kind);
  // Subscribe and seed, send, see it come back, and wait for previews that are not there.
  EXPECT_THAT(outcomes, ::testing::Contains(Kind::sent));
  EXPECT_THAT(outcomes, ::testing::Contains(Kind::pulled));
  EXPECT_EQ(outcomes.back(), Kind::waiting_for_originals);
  // An operation leaves this table only when it has been dealt with to the end, so an empty table
  // shows that the seeding was both sent and seen to come back.
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_outgoing_operations"), 0);
  // The catch-up marks hold back edits, so one left behind here would keep the photos locked
  // although the pull is done.
  EXPECT_EQ(one("SELECT COUNT(*) FROM settings WHERE key LIKE 'companion.catchup.%'"), 0);
  // Both previews are absent, yet only the thumb is noted as missing.
  EXPECT_THAT(all<std::string>("SELECT kind FROM sync_missing_originals"), ElementsAre("thumb"));
  EXPECT_EQ(cloud.winner(shoot, "name")->value, "Wedding");
  EXPECT_EQ(cloud.winner(photo.uid, "cull")->value, "unflagged");

  // With its previews in the store, the photo's renditions go up, each once.
  must(previews.write({photo.uid, preview::PreviewKind::thumb}, std::string_view("thumb")));
  must(previews.write({photo.uid, preview::PreviewKind::full}, std::string_view("preview")));
  outcomes.clear();
  for (int i = 0; i < 10; ++i) outcomes.push_back(must(step()).kind);
  // The ten steps hold exactly two uploads, one for each stored preview. A third would mean that a
  // rendition already in the cloud had been sent again.
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), Kind::uploaded), 2);
  EXPECT_EQ(outcomes.back(), Kind::settled);
  EXPECT_EQ(cloud.blobs().size(), 2u);
  // The winning value of a rendition field is the BLAKE3 hash of the bytes uploaded, which ties
  // the record to its blob.
  EXPECT_EQ(cloud.winner(photo.uid, "rendition:thumb")->value,
            blake3_hex(std::string_view("thumb")));
  EXPECT_EQ(one<std::string>("SELECT state FROM sync_shoots"), "synced");
}

// A raw file and its JPEG are one record to the phone, and the original sent for it is the JPEG.
// The two files hold different bytes, so the hash of the `full` rendition tells which of them went
// up.
TEST_F(StepTest, InFullAPairIsSentAsItsJpeg) {
  run("UPDATE sync_shoots SET sync_option = 'full_res'");
  const auto raw = add_photo({"b.CR3"});
  const auto jpeg = add_photo({"b.jpg"});
  pair(raw.id, jpeg.id);
  run("INSERT INTO shoot_images (shoot_id, image_id, added_at) SELECT id, ?1, 'now' FROM shoots",
      raw.id);
  run("INSERT INTO shoot_images (shoot_id, image_id, added_at) SELECT id, ?1, 'now' FROM shoots",
      jpeg.id);
  temp.write("photos/b.CR3", std::string_view("raw bytes"));
  temp.write("photos/b.jpg", std::string_view("jpeg bytes"));
  temp.write("photos/a.jpg", std::string_view("a"));
  // Originals are read through an opened root, so the folder has to be registered before the first
  // step that wants one.
  roots.install_root_id(one("SELECT id FROM roots"), files::open_root(temp / "photos"));
  // The pair's previews and renditions go by its canonical record. Asking for it keeps the test
  // from assuming which of the two files that is.
  const std::string owner = must(sync::canonical_record(db, raw.uid));
  for (const std::string& uid : {photo.uid, owner}) {
    must(previews.write({uid, preview::PreviewKind::thumb}, std::string_view("t")));
    must(previews.write({uid, preview::PreviewKind::full}, std::string_view("p")));
  }
  while (must(step()).kind != Kind::settled) {}
  EXPECT_EQ(cloud.winner(owner, "rendition:full")->value,
            blake3_hex(std::string_view("jpeg bytes")));
  // Two records, the lone photo and the pair, with three renditions each make six. Nine would mean
  // that the pair's files were treated as separate photos.
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_renditions WHERE state = 'uploaded'"), 6);
  EXPECT_EQ(cloud.blobs().count("full:" + blake3_hex(std::string_view("jpeg bytes"))), 1u);
}

// A share that hangs while a shoot sends its originals holds the step, and the connection that it
// holds, no longer than a silence of its patience, and its original is not taken for one missing.
TEST_F(StepTest, AnOriginalWhoseDriveDoesNotAnswerWaitsAndIsNotMissing) {
  run("UPDATE sync_shoots SET sync_option = 'full_res'");
  temp.write("photos/a.jpg", std::string_view("a"));
  roots.install_root_id(one("SELECT id FROM roots"), files::open_root(temp / "photos"));
  must(previews.write({photo.uid, preview::PreviewKind::thumb}, std::string_view("t")));
  must(previews.write({photo.uid, preview::PreviewKind::full}, std::string_view("p")));
  original_patience = std::chrono::milliseconds(200);
  // Keeps the drive silent for as long as the test likes: the interceptor waits on this promise's
  // shared future until the value is set.
  std::promise<void> answer;
  // The original, opened in its folder; a stored preview of the photo may be named alike.
  const files::Interceptor hang(
      [answered = answer.get_future().share()](const files::DiskCall& call) -> IoResult<void> {
        if (call.name == "a.jpg") answered.wait();
        return {};
      });
  // The steps run on a second thread so that this one can give up on them. They are limited to 30,
  // so the thread ends even if the wanted outcome never comes.
  std::future<Kind> waited = std::async(std::launch::async, [&] {
    Kind kind = Kind::worked;
    for (int i = 0; i < 30 && kind != Kind::waiting_for_originals; ++i) kind = must(step()).kind;
    return kind;
  });
  // Held, it would wait for ever; the bound leaves time to spare for a loaded machine's steps.
  const bool ended = waited.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Must come before the assertion. If the step were still stuck, `ASSERT_TRUE` would return
  // early, and the destructor of a future from `std::async` waits for its thread, which would then
  // never end.
  answer.set_value();
  ASSERT_TRUE(ended) << "the step waited for the original's drive";
  EXPECT_EQ(waited.get(), Kind::waiting_for_originals);
  // A silent drive says nothing about whether the file exists, so no row may claim that it is
  // missing.
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_missing_originals"), 0);

  // The step gave up waiting, but the read it began may still be running on the drive. Going on
  // only when no call is under way keeps that leftover from delaying the next steps.
  const files::DriveRef drive = files::drive_of(temp / "photos");
  while (drive->calls_under_way() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  while (must(step()).kind != Kind::settled) {}
  EXPECT_EQ(cloud.winner(photo.uid, "rendition:full")->value, blake3_hex(std::string_view("a")));
}

// Covers two bad answers to a send: one with receipts missing, which pauses the shoot as
// `rejected`, and one that refuses an operation for its clock, which counts as `sent` but still
// acknowledges nothing.
TEST_F(StepTest, ABadAnswerToASendAcknowledgesNothing) {
  while (must(step()).kind != Kind::waiting_for_originals) {}
  must(rename_shoot(db, shoot, "Ann and Bo"));
  cloud.answer_next_send_short();
  EXPECT_EQ(must(step()), StepOutcome::paused_by(CloudFailure::rejected));
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_outgoing_operations WHERE acknowledged_seq IS NOT NULL"),
            0);
  // Those went in all the same; they come back, and the next is refused for its clock.
  while (must(step()).kind != Kind::waiting_for_originals) {}
  must(rename_shoot(db, shoot, "Ann and Bo again"));
  cloud.set_faults({.clock_refused = 1});
  EXPECT_EQ(must(step()).kind, Kind::sent);
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_outgoing_operations WHERE acknowledged_seq IS NOT NULL"),
            0);
  // After the refusal the waiting operations carry new stamps: even the oldest lies at most 7 ms
  // behind the cloud's clock.
  EXPECT_GE(one("SELECT MIN(hlc_wall_ms) FROM sync_outgoing_operations"), cloud.cloud_wall() - 7);
}

// Sends directly instead of through `step`, so that no pull comes between. A pull could bring the
// first name back and settle it, and the mixed answer would never arise.
TEST_F(StepTest, AClockRefusalAcknowledgesNothingAndTheBatchGoesAgainOnce) {
  while (must(step()).kind != Kind::waiting_for_originals) {}
  const auto pending = [&] {
    return one("SELECT COUNT(*) FROM sync_outgoing_operations WHERE acknowledged_seq IS NULL");
  };
  const auto send = [&] {
    return must(send_unacknowledged(db, shoot, library, cloud, [] { return true; }));
  };
  // The cloud logs the first name, but its receipt is lost.
  must(rename_shoot(db, shoot, "Ann"));
  cloud.answer_next_send_short();
  EXPECT_EQ(send(), StepOutcome::paused_by(CloudFailure::rejected));
  // Then it answers the first with its place and refuses the second for its clock.
  must(rename_shoot(db, shoot, "Ann and Bo"));
  cloud.set_faults({.clock_refused = 1});
  const int before = pending();
  EXPECT_EQ(send(), StepOutcome::of(Kind::sent));
  // The count does not fall although the cloud gave the first operation its place: one clock
  // refusal holds back the receipts of the whole batch.
  EXPECT_EQ(pending(), before);
  EXPECT_GE(one("SELECT MIN(hlc_wall_ms) FROM sync_outgoing_operations"), cloud.cloud_wall() - 7);

  cloud.set_faults({});
  EXPECT_EQ(send(), StepOutcome::of(Kind::sent));
  EXPECT_EQ(pending(), 0);
  // The first name reached the cloud in the short answer's send and went out again later.
  // Inserting into a set fails on an id already there, so the log must hold it once.
  std::set<std::string> logged;
  for (const sync::LoggedOperation& entry : cloud.log()) {
    EXPECT_TRUE(logged.insert(entry.op.id).second) << "logged twice: " << entry.op.id;
  }
  while (must(step()).kind != Kind::waiting_for_originals) {}
  EXPECT_EQ(cloud.winner(shoot, "name")->value, "Ann and Bo");
  EXPECT_EQ(must(sync::current_value(db, shoot, "name")), "Ann and Bo");
}

// With both a stop and an option change waiting, the stop goes first. The stop is walked to
// `await_ack` before the change is queued, so the next step has both to choose from, and it must
// send.
TEST_F(StepTest, AStopAwaitingItsReceiptsSendsBeforeAnyOptionChange) {
  while (must(step()).kind != Kind::waiting_for_originals) {}
  run("INSERT INTO sync_stop_requests (shoot_uid, phase, cursor, requested_at) "
      "VALUES (?1, 'notify', NULL, datetime('now'))",
      shoot);
  while (one<std::string>("SELECT phase FROM sync_stop_requests") != "await_ack") {
    // Asserting inside the loop ends the test at the first unexpected outcome, where the loop
    // would otherwise go round for ever.
    ASSERT_EQ(must(step()).kind, Kind::worked);
  }
  run("INSERT INTO sync_option_changes (shoot_uid, target_option, requested_at) "
      "VALUES (?1, 'previews', datetime('now'))",
      shoot);
  EXPECT_EQ(must(step()).kind, Kind::sent);
  while (must(step()).kind != Kind::settled) {}
  EXPECT_EQ(one<std::string>("SELECT state FROM sync_shoots"), "not_synced");
  // The option change is gone too; left in place, it would still be asking for a change to a shoot
  // that no longer syncs.
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_option_changes"), 0);
}

// Starting the pull after entry 1 makes entry 2 the first one seen, though it follows on an edit
// this catalog never got. The pull stops there, and the catch-up mark is lifted so that the shoot
// does not stay locked.
TEST_F(StepTest, APullThatCannotBeAppliedStopsAndTheShootCanBeEditedAgain) {
  phone_started();
  cloud.phone_edit(photo.uid, "cull", "pick");
  cloud.phone_edit(photo.uid, "cull", "reject");
  must(save_pull_cursor(db, library, 1));  // As if the first had been lost.
  EXPECT_EQ(must(step()), StepOutcome::pull_stopped_by(true));
  EXPECT_EQ(one<std::string>(
                "SELECT value FROM settings WHERE key = 'companion.pull_stopped.' || ?1", library),
            R"("whole_call")");
  EXPECT_EQ(one("SELECT COUNT(*) FROM settings WHERE key LIKE 'companion.catchup.%'"), 0);
  // The cursor stays at 1, before the entry that failed, so a later pull meets that entry again
  // instead of passing over it.
  EXPECT_EQ(must(pull_cursor(db, library)), 1);
}

// The edit is entry 1 and the join that creates its photo is entry 2. The rotation is absent from
// the snapshot, so finding "90" afterwards proves that the held edit was applied once the photo
// existed.
TEST_F(StepTest, APhotoTakenOnThePhoneBecomesAPhotoHere) {
  phone_started();
  const auto version = [](int n) {
    return json::Value(
        json::Object{{"wall", 5000 + n}, {"count", 0}, {"id", "phone:" + std::to_string(n)}});
  };
  const json::Object snapshot{
      {"filename", "IMG_0001.HEIC"},
      {"captured_at", "1700000000"},
      {"cull", "pick"},
      {"_shoots", json::Array{json::Object{{"uid", shoot}, {"origin", "phone"}}}},
      {"_versions", json::Object{{"filename", version(1)}, {"cull", version(2)}}}};
  // An edit of it that arrived first waits for it.
  cloud.phone_edit("phone-photo", "rotation", "90");
  cloud.phone_join("phone-photo", snapshot);
  for (int i = 0; i < 4; ++i) must(step());

  EXPECT_EQ(must(sync::current_value(db, "phone-photo", "cull")), "pick");
  EXPECT_EQ(must(sync::current_value(db, "phone-photo", "rotation")), "90");
  EXPECT_EQ(one("SELECT COUNT(*) FROM shoot_images m JOIN images i ON i.id = m.image_id "
                "WHERE i.uid = 'phone-photo'"),
            1);
  EXPECT_EQ(one("SELECT COUNT(*) FROM phone_photos WHERE photo_uid = 'phone-photo'"), 1);
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_held_batches"), 0);
  // Both entries count as taken in, the held one included, since it was released within the same
  // few steps.
  EXPECT_EQ(must(sync::log_cursor(db, library)), 2);

  EXPECT_THAT(must(phone_placement::offered_shoots(db)),
              ElementsAre(::testing::Field(&phone_placement::OfferedShoot::status,
                                           phone_placement::PlacementStatus::offered)));
  EXPECT_TRUE(must(phone_placement::has_unplaced(db, shoot)));
  // The cloud's root is no place to put originals in.
  const auto roots = must(phone_placement::library_root_paths(db));
  EXPECT_THAT(roots, ElementsAre(temp / "photos"));
  temp.write("photos/day/x", std::string_view(""));
  // Containment goes by whole path components and leaves out the root itself: `photos/day` lies
  // inside `photos`, `photos` does not, and `photosynthesis` only shares its first letters.
  EXPECT_TRUE(phone_placement::lies_inside(temp / "photos/day", roots));
  EXPECT_FALSE(phone_placement::lies_inside(temp / "photos", roots));
  EXPECT_FALSE(phone_placement::lies_inside(temp / "photosynthesis", roots));

  // One that is neither the phone's nor explained by this computer is refused.
  cloud.phone_join("stranger", json::Object{{"_versions", json::Object{}}});
  EXPECT_EQ(must(step()), StepOutcome::paused_by(CloudFailure::rejected));
}

// The shoot's and the record's ids become folder names, so one that could climb out, split into
// more folders or overrun a name's length is refused with `placement` before a row is written.
TEST_F(StepTest, APhonePhotoBecomesAPathOnlyWithIdsThatStayInTheirFolders) {
  const auto joined = [&](std::string_view uid, std::string_view record, std::string title) {
    const json::Object snapshot{
        {"filename", "IMG_0001.HEIC"},
        {"_shoots", json::Array{json::Object{
                        {"uid", std::string(uid)}, {"origin", "phone"}, {"title", title}}}}};
    return phone_placement::materialize_join(db, installation, library, record, snapshot);
  };
  // A valid shoot id, so that in the cases using it the record's id alone can be the cause of the
  // refusal.
  const std::string beach = Uuid::v4().text();
  const std::string long_id(200, 'a');
  // The id with a zero byte is given with its length of 3; built from the bare literal, the view
  // would end at "p", which is an ordinary id.
  const struct {
    std::string_view uid;
    std::string_view record;
  } refused[] = {
      {"..", "photo-1"},   {"../../elsewhere", "photo-1"},
      {beach, ".."},       {beach, "a/../../b"},
      {beach, "photo\\1"}, {beach, std::string_view("p\0q", 3)},
      {beach, long_id},
  };
  for (const auto& [uid, record] : refused) {
    EXPECT_EQ(must_fail(joined(uid, record, "Beach")).kind,
              companion::CompanionError::Kind::placement)
        << uid << " " << record;
  }
  // Counts after all the refusals, so a photo row left behind by any of them would show.
  EXPECT_EQ(one("SELECT COUNT(*) FROM images WHERE uid <> ?1", photo.uid), 0);

  // The title keeps its words, without what no name can show.
  must(joined(beach, "photo-1", "\tBeach\x07 day\n"));
  EXPECT_EQ(one<std::string>("SELECT name FROM shoots WHERE uid = ?1", beach), "Beach day");
  // The path is made of the shoot's id, the record's id and the file name. The title takes no part
  // in it, so two shoots of the same title cannot meet in one folder.
  EXPECT_EQ(one<std::string>("SELECT rel_path FROM images WHERE uid = 'photo-1'"),
            "/" + beach + "/photo-1/IMG_0001.HEIC");
}

// A card decision as the cloud lists it.
json::Value card(std::string_view hash, std::optional<std::string> cull, std::string label,
                 std::optional<std::string> quick_fp = {}) {
  // Each field has its own version, with walls from 1001 to 1004, because fields of a card are
  // merged one by one.
  const auto version = [](int n) {
    return json::Value(
        json::Object{{"wall", 1000 + n}, {"count", 0}, {"id", "phone:" + std::to_string(n)}});
  };
  json::Object values{{"content_hash", std::string(hash)},
                      {"quick_fp", quick_fp.value_or("7:" + std::string(hash))},
                      {"card_label", std::move(label)}};
  json::Object versions{
      {"content_hash", version(1)}, {"quick_fp", version(2)}, {"card_label", version(3)}};
  // A card without a decision carries `cull` as null, with a version, instead of leaving the field
  // out.
  values.push_back({"cull", cull ? json::Value(*cull) : json::Value(nullptr)});
  versions.push_back({"cull", version(4)});
  values.push_back({"_versions", std::move(versions)});
  return values;
}

// Padded to the 64 hex digits of a BLAKE3 hash. The fixed width makes text order the same as
// number order, which the paging test relies on to know where a page ends.
std::string hash_of(int n) {
  return fmt::format("{:064x}", n);
}

// The 150 cards need two pages. The first ends at card 99, the hundredth, and stores that key as
// `after`; the second brings the other 50 and turns the progress to `Ready`. Card 1 has no cull,
// which leaves 149 picks.
TEST_F(StepTest, CardDecisionsArriveInPagesAndMeetTheirPhotosAtImport) {
  for (int n = 0; n < 150; ++n) {
    cloud.add_card(
        "card:" + hash_of(n),
        card(hash_of(n), n == 1 ? std::nullopt : std::optional<std::string>("pick"), "CARD A"));
  }
  const std::string key = "companion.cards.v1";
  EXPECT_EQ(must(catch_up_cards_snapshot(db, library, key, cards_progress::Pending{}, cloud)).kind,
            Kind::pulled);
  const auto paging = must(cards_snapshot_progress(db, key));
  ASSERT_TRUE(std::holds_alternative<cards_progress::Paging>(paging));
  EXPECT_EQ(std::get<cards_progress::Paging>(paging).after, "card:" + hash_of(99));
  must(catch_up_cards_snapshot(db, library, key, paging, cloud));
  EXPECT_TRUE(
      std::holds_alternative<cards_progress::Ready>(must(cards_snapshot_progress(db, key))));
  EXPECT_EQ(one("SELECT COUNT(*) FROM card_decisions WHERE cull = 'pick'"), 149);

  // Imported later, two files meet their decisions; one without a cull shows as unflagged.
  const auto picked = add_photo({"b.jpg"});
  const auto undecided = add_photo({"c.jpg"});
  // Set to a reject first, so that the 0 expected below can only come from the match and not from
  // the column's default.
  run("UPDATE images SET cull = 3 WHERE id = ?1", undecided.id);
  for (const auto& [added, n] : {std::pair(picked, 0), std::pair(undecided, 1)}) {
    EXPECT_EQ(must(card_decisions::match_imported(db, added.uid, "7:" + hash_of(n), hash_of(n))),
              1);
  }
  EXPECT_EQ(one("SELECT cull FROM images WHERE id = ?1", picked.id), 1);
  EXPECT_EQ(one("SELECT cull FROM images WHERE id = ?1", undecided.id), 0);
  EXPECT_EQ(one<std::string>("SELECT matched_photo_uid FROM card_decisions WHERE uid = ?1",
                             "card:" + hash_of(0)),
            picked.uid);
  // A fingerprint that differs matches nothing.
  EXPECT_EQ(must(card_decisions::match_imported(db, add_photo({"d.jpg"}).uid, "8:x", hash_of(2))),
            0);

  must(sync::bind_installation(db, installation));
  // Of the 150 cards two have met their photos, the undecided one among them, and the file with
  // the wrong fingerprint used up none. That leaves 148 waiting.
  EXPECT_THAT(must(card_decisions::waiting(db, library)),
              ElementsAre(::testing::Field(&card_decisions::WaitingCard::count, 148)));
  EXPECT_EQ(must(card_decisions::clear_label(db, library, "CARD A")), 148);
  // Clearing a label is sent card by card, one operation for each, so that the phone learns of it
  // too.
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_outgoing_operations WHERE field = 'cleared'"), 148);
  EXPECT_TRUE(must(card_decisions::waiting(db, library)).empty());
}

// The decision arrives after the files here. Two files of the same size are candidates, and the
// wrong one is added first, so neither size nor order can pick the right one; only the content
// can.
TEST_F(StepTest, ACardDecisionForAFileAlreadyHereIsAppliedOnceTheFileProvesIt) {
  const std::string bytes = "the jpeg that was on the card";
  const std::string hash = blake3_hex(bytes);
  temp.write("photos/card.jpg", bytes);
  temp.write("photos/impostor.jpg", std::string(bytes.size(), 'x'));
  for (const std::string name : {"impostor.jpg", "card.jpg"}) {
    const auto added = add_photo({name});
    run("UPDATE image_meta SET file_size = ?2 WHERE image_id = ?1", added.id,
        static_cast<std::int64_t>(bytes.size()));
  }
  must(card_decisions::receive_snapshot(
      db, library, "card:" + hash,
      card(hash, "reject", "CARD B", files::quick_fp_of(bytes.size(), bytes))));

  EXPECT_EQ(one<std::string>("SELECT matched_photo_uid FROM card_decisions"),
            one<std::string>("SELECT uid FROM images WHERE filename = 'card.jpg'"));
  EXPECT_EQ(one("SELECT cull FROM images WHERE filename = 'card.jpg'"), 3);
  EXPECT_EQ(one("SELECT cull FROM images WHERE filename = 'impostor.jpg'"), 0);
}

// Stored progress may give the fields of `Paging` by name or as a list, and is written back by
// name. A missing field, a repeated field and an unknown form are errors, rather than a fresh
// start or a guess.
TEST_F(StepTest, CardsProgressReadsEachOfItsForms) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("Pending")", R"("Pending")"},
      {R"({"Paging":{"head":7,"after":"card:a"}})", R"({"Paging":{"head":7,"after":"card:a"}})"},
      {R"({"Paging":[7,"card:a"]})", R"({"Paging":{"head":7,"after":"card:a"}})"},
      {R"("Ready")", R"("Ready")"},
      {R"({"Paging":{"head":7}})", "invalid"},
      {R"({"Paging":{"head":7,"after":"a","after":"b"}})", "invalid"},
      {R"("Done")", "invalid"},
  };
  for (const auto& [stored, read] : cases) {
    run("INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES ('p', ?1, 'now')", stored);
    const auto progress = cards_snapshot_progress(db, "p");
    EXPECT_EQ(progress ? json::write(*progress) : "invalid", read) << stored;
  }
}

// With nothing held the answer is true, since no card is being waited for. One entry for an
// unknown card turns it false, and a further entry that waits for an ordinary record turns it true
// again.
TEST_F(StepTest, HeldCardEntriesAskForTheCardsAgain) {
  must(sync::bind_installation(db, installation));
  const std::string uid = "card:" + hash_of(9);
  const auto entry = [&](std::int64_t seq, std::string record) {
    sync::Operation op{
        "phone:" + std::to_string(seq), "phone", seq, std::move(record), "cull", "set", "pick",
        sync::Version{1, 0, "phone:0"}, 10 + seq};
    return std::vector<sync::LoggedOperation>{{seq, op}};
  };
  EXPECT_TRUE(must(held_for_more_than_cards(db, library)));
  must(sync::apply_incoming_batch(db, library, entry(1, uid)));
  EXPECT_THAT(all<std::string>("SELECT reason FROM sync_held_batches"),
              ElementsAre("card merge version is missing"));
  EXPECT_FALSE(must(held_for_more_than_cards(db, library)));
  must(sync::apply_incoming_batch(db, library, entry(2, "ghost")));
  EXPECT_TRUE(must(held_for_more_than_cards(db, library)));
}

// Uses a catalog of its own, since a card's fields need neither a link nor a shoot. The writes
// build on one another: later lines depend on what earlier ones stored or refused.
TEST(CardDecision, FieldsFollowTheCardRules) {
  testing::TestCatalog catalog;
  const std::string uid = "card:" + hash_of(5);
  const auto write = [&](std::string_view field, sync::FieldValue value) {
    auto written = card_decisions::apply_field(catalog.db, library, uid, field, value);
    return written ? std::string("ok") : written.error().message;
  };
  EXPECT_EQ(write("filename", "IMG_1.JPG"), "ok");
  EXPECT_EQ(write("filename", "IMG_1.JPG"), "ok");
  // Repeating the same file name was accepted just before; only a different one breaks the rule,
  // so an entry delivered twice does no harm.
  EXPECT_EQ(write("filename", "IMG_2.JPG"), "invalid operation: card immutable field changed");
  // The card's id is built from hash 5, so a content hash of 6 contradicts the id it is written
  // to.
  EXPECT_EQ(write("content_hash", hash_of(6)), "invalid operation: card content hash");
  EXPECT_EQ(write("cleared", "0"), "invalid operation: card field");
  EXPECT_EQ(write("rotation", "90"), "ok");
  EXPECT_EQ(write("cull", std::nullopt), "ok");
  EXPECT_EQ(must(card_decisions::current_value(catalog.db, uid, "rotation")), "90");
  // The refused "0" left nothing behind: the field still reads as unset until "1" is written.
  EXPECT_EQ(must(card_decisions::current_value(catalog.db, uid, "cleared")), std::nullopt);
  EXPECT_EQ(write("cleared", "1"), "ok");
  EXPECT_EQ(must(card_decisions::current_value(catalog.db, uid, "cleared")), "1");
  // The card already belongs to `library`, so a write to the same id in the name of another
  // library is refused, whatever the field.
  EXPECT_EQ(must_fail(card_decisions::apply_field(catalog.db, "other", uid, "cull", "pick")).kind,
            sync::SyncError::Kind::ambiguous_library);
}

}  // namespace
}  // namespace vorlen::catalog::companion_job
