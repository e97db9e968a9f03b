/*
 * Runs the sync engine against a real test catalog: batches, held entries, own edits that return,
 * merge rules, gaps, receipts, clock changes and decisions made offline. Most tests build entries
 * with the phone helper, feed them through apply, and then check both the catalog's values and the
 * sync tables. The last test sets up its own catalog, because its decisions must be made before
 * the shoot is synced.
 */
#include "catalog/sync/apply.h"

#include <gmock/gmock.h>

#include "catalog/companion/phone_placement.h"
#include "catalog/sync/batches.h"
#include "catalog/sync/decision_order.h"
#include "catalog/sync/device.h"
#include "catalog/sync/emit.h"
#include "catalog/sync/held.h"
#include "catalog/sync/outgoing.h"
#include "catalog/sync/publish.h"
#include "catalog/sync/records.h"
#include "catalog/sync/snapshot.h"
#include "catalog/sync/values.h"
#include "testing/test_catalog.h"

namespace vorlen::catalog::sync {
namespace {

using ::testing::ElementsAre;
using testing::must;
using testing::must_fail;

constexpr std::string_view cloud = "cloud";
constexpr std::int64_t later = 4'000'000'000'000;  // Newer than anything this computer makes.

// A catalog with one raw and JPEG pair in a shoot that syncs with the cloud library. The members
// at the end are made before the constructor's body runs, in the order they are declared, so the
// shoot can use both photos and the body can use all three.
struct ApplyTest : ::testing::Test, testing::TestCatalog {
  ApplyTest() {
    pair(raw.id, jpeg.id);
    run("INSERT INTO sync_shoots (shoot_uid, cloud_library_uid, state) VALUES (?1, ?2, 'synced')",
        shoot, cloud);
    must(bind_installation(db, temp / "installation"));
  }

  // An entry logged by the phone. Its id, order number and time all follow from the sequence, so a
  // higher sequence is also newer: phone(2, ...) is phone:2 at later + 2. Without a base, it says
  // that the phone had seen no earlier version of the field.
  static LoggedOperation phone(std::int64_t seq, std::string record, std::string field,
                               FieldValue value, std::optional<Version> base = {}) {
    const std::string id = "phone:" + std::to_string(seq);
    return {seq,
            {id, "phone", seq, std::move(record), std::move(field), "set", std::move(value),
             std::move(base), later + seq}};
  }
  auto apply(std::vector<LoggedOperation> entries) {
    return apply_incoming_batch(db, cloud, entries);
  }
  std::int64_t cursor() { return must(log_cursor(db, cloud)); }
  std::string cull_of(const std::string& uid) {
    return must(current_value(db, uid, "cull")).value_or("none");
  }

  const testing::Added raw = add_photo({"a.CR3", 100});
  const testing::Added jpeg = add_photo({"a.jpg", 100});
  const std::string shoot = add_shoot("Wedding", {raw.id, jpeg.id}).uid;
};

TEST_F(ApplyTest, ABatchThatIsWrongAsAWholeLeavesNothing) {
  must(apply({phone(1, raw.uid, "cull", "pick")}));
  std::vector<LoggedOperation> many;
  // Sequences 2 to 102 are 101 entries, one more than a batch may hold.
  for (int seq = 2; seq <= 102; ++seq) many.push_back(phone(seq, raw.uid, "cull", "maybe"));
  // Sequence 1 was applied as phone:1, so another id at that place contradicts the log.
  LoggedOperation renamed = phone(1, raw.uid, "cull", "reject");
  renamed.op.id = "phone:99";

  // The head is at 1, so 2 is the next sequence. The pair 2 and 4 starts well and breaks inside,
  // while a batch from 3 leaves a gap before it.
  const std::pair<std::vector<LoggedOperation>, std::string> cases[] = {
      {{}, "invalid operation: batch size"},
      {many, "invalid operation: batch size"},
      {{phone(2, raw.uid, "cull", "maybe"), phone(4, raw.uid, "cull", "reject")},
       "invalid operation: batch sequence"},
      {{phone(2, raw.uid, "name", std::string(1'000'001, 'x'))}, "invalid operation: batch bytes"},
      {{phone(3, raw.uid, "cull", "maybe")}, "log gap: expected 2, got 3"},
      {{renamed}, "invalid operation: duplicate sequence differs"},
  };
  for (const auto& [entries, message] : cases) {
    EXPECT_EQ(must_fail(apply(entries)).message, message);
  }
  // The decision was logged for the raw file and shows on its JPEG, since the two are one photo.
  EXPECT_EQ(cull_of(jpeg.uid), "pick");
  EXPECT_EQ(cursor(), 1);
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_applied_operations"), 1);
  // The failed batches took their guard row with them, though some had already inserted it.
  EXPECT_FALSE(must(applying(db)));

  // The same entry again is no news.
  EXPECT_EQ(std::get<Applied>(must(apply({phone(1, raw.uid, "cull", "pick")}))).cursor, 1);
}

TEST_F(ApplyTest, AHeldEntryHoldsItsFieldButNotTheLog) {
  // No photo has the uid ghost. Entry 1 fails for that, entry 2 waits behind it because it is the
  // same field, and entry 3 is applied.
  const auto held =
      must(apply({phone(1, "ghost", "cull", "pick"), phone(2, "ghost", "cull", "maybe"),
                  phone(3, raw.uid, "rotation", "90")}));
  EXPECT_EQ(std::get<Held>(held).reason, "record is missing");
  EXPECT_THAT(all<std::string>("SELECT reason FROM sync_held_batches ORDER BY first_seq"),
              ElementsAre("record is missing",
                          "invalid operation: field waits for earlier held operation"));
  // Only entry 1 is listed as missing its record; entry 2 was held for its field before it was
  // tried.
  EXPECT_THAT(must(held_missing_record_sequences(db, cloud, "ghost")), ElementsAre(1));
  EXPECT_THAT(must(held_following_field_sequences(db, cloud, "ghost", "cull", 1)), ElementsAre(2));
  // Entry 1 is held, so the cursor stays at 0, while the head has passed all three entries.
  EXPECT_EQ(cursor(), 0);
  EXPECT_EQ(must(processed_head(db, cloud, 0)), 3);
  EXPECT_EQ(one("SELECT rotation FROM images WHERE id = ?1", jpeg.id), 90);

  // Forgotten, the head and the markers come back from what is applied and held.
  run("DELETE FROM settings WHERE key LIKE 'sync.%'");
  // Sequences 1 and 2 come from the held rows, 3 from the applied one.
  EXPECT_EQ(must(processed_head(db, cloud, 0)), 3);
  EXPECT_THAT(must(held_following_field_sequences(db, cloud, "ghost", "cull", 0)),
              ElementsAre(1, 2));

  // The photo arrives; its entries apply in order and the cursor sweeps past them.
  run("UPDATE images SET uid = 'ghost' WHERE id = ?1", add_photo({"b.jpg"}).id);
  must(phone_placement::retry_held(db, cloud, "ghost"));
  // The value of entry 2, which must be applied after entry 1's pick.
  EXPECT_EQ(cull_of("ghost"), "maybe");
  // Entry 3 was applied long before, so the cursor moves from 0 to 3 in one sweep.
  EXPECT_EQ(cursor(), 3);
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_held_batches"), 0);
  EXPECT_EQ(one("SELECT COUNT(*) FROM settings WHERE key LIKE 'sync.held.%' OR key LIKE "
                "'sync.missing.%'"),
            0);
}

TEST_F(ApplyTest, AnOwnEditComesBackToLeaveTheQueueAndGivesWayOnlyToNewer) {
  // The edit is queued for the cloud; the lines below play the log that returns it as sequence 1.
  must(emit_after_edit(db, raw.uid, "cull", kinds::set, "pick"));
  const Operation first = must(must(pending_operation(db, cloud, raw.uid, "cull")));
  must(apply({{1, first}}));
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_outgoing_operations"), 0);
  EXPECT_EQ(cull_of(jpeg.uid), "pick");

  // The phone decided later, without having seen ours; our next edit is still unsent.
  must(emit_after_edit(db, raw.uid, "cull", kinds::set, "reject"));
  // Built on our first edit, and taken before the phone's entry arrives.
  const Operation second = must(must(pending_operation(db, cloud, raw.uid, "cull")));
  const auto outcome = std::get<Applied>(must(apply({phone(2, raw.uid, "cull", "maybe")})));
  // The phone's entry has no base although the log holds our first edit, so it is a conflict. Its
  // time is later, so it wins.
  EXPECT_EQ(outcome.conflicts, 1);
  // The unsent reject is older than the phone's decision and no longer shows.
  EXPECT_EQ(cull_of(jpeg.uid), "maybe");

  // Ours comes back after it and loses: the photo keeps the newer decision.
  must(apply({{3, second}}));
  // Its base is our first edit, but the log now holds phone:2, which makes a second conflict, and
  // the older time loses.
  EXPECT_EQ(cull_of(raw.uid), "maybe");
  EXPECT_EQ(cull_of(jpeg.uid), "maybe");
  EXPECT_THAT(all<std::string>("SELECT winner_operation_id FROM sync_conflicts ORDER BY log_seq"),
              ElementsAre("phone:2", "phone:2"));
  // It leaves the queue although it lost, and is not sent again.
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_outgoing_operations"), 0);
}

// Checks merge_step alone, without a catalog.
TEST(MergeStep, DecidesWhoHoldsAField) {
  // The version that the log holds in most cases: wall 10, counter 0, operation a:1.
  const Version held{10, 0, "a:1"};
  const auto op = [](std::string field, std::string kind, std::int64_t wall,
                     std::optional<Version> base) {
    return Operation{"b:1", "b", 1, "p", std::move(field), std::move(kind), "x", base, wall};
  };
  // Each case gives the operation, the version held, and whether a conflict and a win are
  // expected. At wall 11 without a base, a set conflicts with the version at 10 and wins, but at
  // wall 9 with that version as its base it does neither. An undo wins only when its base is the
  // version held, even if it is newer. A filename that is already set stays, and an operation that
  // meets itself changes nothing.
  const std::tuple<Operation, std::optional<Version>, bool, bool> cases[] = {
      {op("cull", "set", 5, {}), {}, false, true},
      {op("cull", "undo", 5, held), {}, true, false},
      {op("cull", "set", 11, held), held, false, true},
      {op("cull", "set", 9, held), held, false, false},
      {op("cull", "set", 11, {}), held, true, true},
      {op("cull", "undo", 11, held), held, false, true},
      {op("cull", "undo", 11, Version{9, 0, "a:0"}), held, true, false},
      {op("filename", "set", 11, held), held, false, false},
      {{"a:1", "a", 1, "p", "cull", "set", "x", held, 10}, held, false, false},
  };
  for (const auto& [incoming, current, conflict, wins] : cases) {
    const Merge merge = merge_step(incoming, current);
    EXPECT_EQ(std::pair(merge.conflict, merge.wins), std::pair(conflict, wins))
        << incoming.field << " " << incoming.kind << " " << incoming.wall;
  }
}

TEST_F(ApplyTest, GapsLetTheCursorPassWhatThisComputerDoesNotFollow) {
  // Sequences start at 1, so a range from 0 is refused.
  EXPECT_EQ(must_fail(advance_unsubscribed_gap(db, cloud, 0, 3)).message,
            "invalid operation: gap range");
  // From 1 to 101 is 101 sequences, one too many; 1 to 100 passes below.
  EXPECT_EQ(must_fail(advance_unsubscribed_gap(db, cloud, 1, 101)).message,
            "invalid operation: gap size");
  must(advance_unsubscribed_gap(db, cloud, 1, 100));
  EXPECT_EQ(cursor(), 100);
  // The gap began right behind the cursor, which moved over it, so no rows were needed.
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_applied_operations"), 0);

  // Held, since ghost does not exist. It stops the cursor at 100.
  must(apply({phone(101, "ghost", "cull", "pick")}));
  EXPECT_EQ(must_fail(advance_unsubscribed_gap(db, cloud, 101, 102)).message,
            "invalid operation: gap contains held batch");
  // This gap lies behind the held entry. The cursor cannot pass, so each sequence gets a row of
  // its own that marks it as done.
  must(advance_unsubscribed_gap(db, cloud, 102, 103));
  EXPECT_EQ(cursor(), 100);
  EXPECT_THAT(all<std::string>("SELECT operation_id FROM sync_applied_operations ORDER BY log_seq"),
              ElementsAre("gap@cloud@102", "gap@cloud@103"));
  // The head is at 103 after the gap, whatever the cursor says.
  EXPECT_EQ(must_fail(advance_unsubscribed_gap(db, cloud, 105, 105)).message,
            "log gap: expected 104, got 105");
}

TEST_F(ApplyTest, ReceiptsAreIdempotentAndNeverMoveAnOperation) {
  must(emit_after_edit(db, shoot, "name", kinds::set, "One"));
  must(emit_after_edit(db, raw.uid, "cull", kinds::set, "pick"));
  const auto batch = must(take_outgoing_batch(db, cloud, 1000));
  ASSERT_EQ(batch.size(), 2u);
  const std::vector<std::pair<std::string, std::int64_t>> receipts = {{batch[0].id, 1},
                                                                      {batch[1].id, 2}};
  must(mark_acknowledged(db, cloud, receipts));
  // The same receipts again change nothing and raise no error.
  must(mark_acknowledged(db, cloud, receipts));
  // Acknowledged operations are not sent again, even though the log has not returned them yet.
  EXPECT_TRUE(must(take_outgoing_batch(db, cloud, 500)).empty());

  // A sequence below 1, a second place for an operation already acknowledged at 1, and an id that
  // was never queued.
  const std::pair<std::vector<std::pair<std::string, std::int64_t>>, std::string> refused[] = {
      {{{batch[0].id, 0}}, "invalid operation: receipt sequence"},
      {{{batch[0].id, 3}}, "invalid operation: receipt sequence changed"},
      {{{"nobody:1", 3}}, "invalid operation: unknown receipt"},
  };
  for (const auto& [bad, message] : refused) {
    EXPECT_EQ(must_fail(mark_acknowledged(db, cloud, bad)).message, message);
  }
  // Once the log returns the operation it leaves the queue, and a late receipt for it must still
  // be accepted.
  must(apply({{1, batch[0]}}));
  must(mark_acknowledged(db, cloud,
                         std::vector<std::pair<std::string, std::int64_t>>{{batch[0].id, 1}}));
}

TEST_F(ApplyTest, ARefusedClockRestampsWhatIsUnsentInOrder) {
  // The log holds a version at later + 1 with counter 0, the newest time known here.
  must(store_log_version(db, phone(1, raw.uid, "rotation", "0").op));
  must(emit_after_edit(db, shoot, "name", kinds::set, "One"));
  must(emit_after_edit(db, shoot, "name", kinds::set, "Two"));
  // The cloud's clock is far behind that version, so the new stamps follow the version and not the
  // clock: the same wall time, with counters 1 and 2.
  must(resynchronize_clock(db, 1000));
  const auto batch = must(take_outgoing_batch(db, cloud, 500));
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(std::pair(batch[0].wall, batch[0].count), std::pair(later + 1, std::int64_t{1}));
  EXPECT_EQ(std::pair(batch[1].wall, batch[1].count), std::pair(later + 1, std::int64_t{2}));
  // The second edit was built on the first, so its base must move to the first one's new version.
  EXPECT_EQ(batch[1].base, batch[0].version());
  EXPECT_EQ(must_fail(resynchronize_clock(db, 0)).message, "invalid operation: cloud clock");

  // One that the log already holds keeps its version, and what follows is stamped after it.
  must(mark_acknowledged(db, cloud,
                         std::vector<std::pair<std::string, std::int64_t>>{{batch[0].id, 2}}));
  // Moves the acknowledged operation ahead in time, to show that the next stamp follows it.
  run("UPDATE sync_outgoing_operations SET hlc_wall_ms = ?2 WHERE operation_id = ?1", batch[0].id,
      later + 50);
  must(resynchronize_clock(db, 1000));
  const auto again = must(take_outgoing_batch(db, cloud, 500));
  // Only the second is still unsent; the first is acknowledged.
  ASSERT_EQ(again.size(), 1u);
  // The first stays at later + 50 with counter 1, so the second gets counter 2.
  EXPECT_EQ(std::pair(again[0].wall, again[0].count), std::pair(later + 50, std::int64_t{2}));
}

TEST(Publish, OfflineDecisionsReachTheCloudWithTheirTimesAndTheirUndos) {
  testing::TestCatalog catalog;
  sqlite::Connection& db = catalog.db;
  const auto photo = catalog.add_photo({"a.jpg"});
  const std::string shoot = catalog.add_shoot("Wedding", {photo.id}).uid;
  // Made while the shoot has no row in sync_shoots and no installation is bound.
  must(emit_after_edit(db, photo.uid, "cull", kinds::set, "pick"));
  const Operation pick = must(must(decision_order::current(db, photo.uid, "cull")));
  must(emit_after_edit(db, photo.uid, "cull", kinds::undo, std::nullopt));
  const Operation undo = must(must(decision_order::current(db, photo.uid, "cull")));
  ASSERT_TRUE(must(is_local_device(db, undo.device)));

  catalog.run(
      "INSERT INTO sync_shoots (shoot_uid, cloud_library_uid, state) VALUES (?1, ?2, "
      "'syncing')",
      shoot, cloud);
  const std::string device = must(bind_installation(db, catalog.temp / "installation"));
  // Publishes the decision that stands, which is the undo.
  must(emit_existing_photo_decision(db, photo.uid, "cull", std::nullopt));
  const auto sent = must(take_outgoing_batch(db, cloud, 500));
  // An undo means nothing without the decision it undoes, so the pick goes out first.
  ASSERT_EQ(sent.size(), 2u);
  // The published copy gets a new id from the bound device, but keeps the time at which the pick
  // was made.
  EXPECT_EQ(
      std::tuple(sent[0].id, sent[0].kind, sent[0].value, sent[0].wall, sent[0].count),
      std::tuple(device + ":1", std::string("set"), FieldValue("pick"), pick.wall, pick.count));
  // The undo's base is the published copy of the pick, which other devices can know, and not the
  // offline original.
  EXPECT_EQ(std::tuple(sent[1].kind, sent[1].base), std::tuple("undo", sent[0].version()));
  // The copy leads back to the offline undo, and the offline id stands for itself.
  EXPECT_EQ(must(decision_order::history_id(db, sent[1].id)), undo.id);
  EXPECT_EQ(must(decision_order::history_id(db, undo.id)), undo.id);
  EXPECT_EQ(must(decision_order::current(db, photo.uid, "cull"))->id, sent[1].id);

  // Once published, always the same copy.
  EXPECT_EQ(must(publish_offline_decision(db, cloud, photo.uid, undo)), sent[1]);
  // Publishing it again queued no third operation.
  EXPECT_EQ(must(take_outgoing_batch(db, cloud, 500)).size(), 2u);

  // Without these two keys the catalog knows neither the copy already published nor what the undo
  // was for, so publishing must fail.
  catalog.run("DELETE FROM settings WHERE key LIKE 'companion.undo-target.v1.%'");
  catalog.run("DELETE FROM settings WHERE key LIKE 'companion.published-decision.v1.%'");
  EXPECT_EQ(must_fail(publish_offline_decision(db, cloud, photo.uid, undo)).message,
            "invalid operation: offline undo target missing");
}

}  // namespace
}  // namespace vorlen::catalog::sync
