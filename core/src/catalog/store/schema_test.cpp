/*
 * Checks the rules that the catalog's schema keeps by itself, through triggers, indexes and
 * constraints, by running SQL and reading back what else changed. The fixture starts each test
 * with the same three photos in three shoots. Several tests walk a table of statements, each in a
 * transaction that is never committed, so every case meets the same starting state. The expected
 * values are short strings, with one digit or number for each shoot, folder or photo.
 */
#include <fmt/core.h>
#include <gmock/gmock.h>

#include <random>

#include "catalog/store/grouping_revision.h"
#include "catalog/store/images.h"
#include "catalog/store/path_key.h"
#include "testing/test_catalog.h"

namespace vorlen::catalog {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::must;
using testing::must_fail;

// Photos 1 and 2 are a pair and 3 is single. Shoot N holds photo N alone.
struct Schema : ::testing::Test, testing::TestCatalog {
  // Adding photos and pairing them raises `membership_rev`, so it is set back to 0 and the cases
  // can expect plain zeros and ones.
  Schema() {
    for (const char* name : {"a.CR3", "a.JPG", "b.JPG"}) add_shoot(name, {add_photo({name}).id});
    pair(1, 2);
    run("UPDATE shoots SET membership_rev = 0");
  }

  // Joins the values without a separator, in order of id: "101" means that shoots 1 and 3 have 1
  // and shoot 2 has 0. This reads clearly only while each value is a single digit.
  std::string of_shoots(std::string_view column) const {
    return one<std::string>(fmt::format(
        "SELECT group_concat({0}, '') FROM (SELECT {0} FROM shoots ORDER BY id)", column));
  }
};

TEST_F(Schema, TriggersRaiseExactlyTheRevisionsThatAChangeConcerns) {
  struct Case {
    std::string_view sql;
    std::string_view membership;  // One digit for each shoot.
    std::string_view decision;
    bool catalog;
    bool grouping;
  };
  // Photos 1 and 2 are a pair, so a decision on photo 1 concerns shoots 1 and 2, and deleting
  // photo 2 concerns shoot 1 as well. Setting `cull` to 0 where there was none changes no
  // decision, but still raises the catalog's revision. In the batch case shoots 1 and 3 are
  // listed: the photo added to 1 raises nothing, the one added to the unlisted 2 does, and the
  // removal from 3 does although 3 is listed.
  const std::vector<Case> cases = {
      {"UPDATE images SET cull = 1 WHERE id = 1", "000", "110", true, false},
      {"UPDATE images SET cull = 3 WHERE id = 3", "000", "001", true, false},
      {"UPDATE images SET cull = 0", "000", "000", true, false},
      {"UPDATE images SET rotation = 90", "000", "000", false, false},
      {"UPDATE images SET pair_image_id = 2 WHERE id = 3", "011", "000", true, true},
      {"DELETE FROM images WHERE id = 2", "110", "000", true, true},
      {"DELETE FROM images WHERE id = 3", "001", "000", true, true},
      {"INSERT INTO shoot_images (shoot_id, image_id) VALUES (1, 3)", "100", "000", true, true},
      {"UPDATE shoot_images SET shoot_id = 1 WHERE image_id = 3", "101", "000", true, true},
      {R"(INSERT INTO shoot_membership_batch VALUES (1), (3);
          INSERT INTO shoot_images (shoot_id, image_id) VALUES (1, 3), (2, 3);
          DELETE FROM shoot_images WHERE shoot_id = 3)",
       "011", "000", true, true},
      {"UPDATE shoots SET name = 'x'", "000", "000", true, false},
      {"UPDATE shoots SET cover_image_id = 1, cull_passes = 1", "000", "000", false, false},
      {"INSERT INTO cameras (make) VALUES ('x')", "000", "000", false, false},
  };
  // Read once for all cases, which is enough because each case is rolled back.
  const std::int64_t revision = one("SELECT revision FROM catalog_revision");
  const GroupingRevision grouping = must(grouping_revision(db));
  for (const Case& change : cases) {
    SCOPED_TRACE(change.sql);
    // Never committed, so its destructor undoes the case at the end of the round.
    const sqlite::Transaction rolled_back = must(db.begin_immediate());
    must(db.execute_batch(change.sql));
    EXPECT_EQ(of_shoots("membership_rev"), change.membership);
    EXPECT_EQ(of_shoots("decision_rev"), change.decision);
    EXPECT_EQ(one("SELECT revision FROM catalog_revision") > revision, change.catalog);
    // Grouping revisions are only compared for being equal, and unlike the catalog's no order is
    // expected of them.
    EXPECT_EQ(must(grouping_revision(db)) != grouping, change.grouping);
  }
}

// The folder list reads each folder's count rather than counting its files.
TEST_F(Schema, AFoldersCountOfPhotosFollowsEachPhotoThatComesGoesOrMoves) {
  // An empty second folder, so that photos have somewhere to move to.
  run("INSERT INTO roots (uid, kind, path) VALUES ('second', 'library', '/second')");
  const std::int64_t second = one("SELECT id FROM roots WHERE uid = 'second'");
  const auto counts = [&] {
    return one<std::string>(
        "SELECT group_concat(photo_count, ' ') FROM (SELECT photo_count FROM roots ORDER BY id)");
  };
  EXPECT_EQ(counts(), "3 0");
  // Moving photos 1 and 2 takes two from the first folder and gives them to the second: "3 0"
  // becomes "1 2". The third case assigns `root_id` its own value, which sets off an update
  // trigger on that column all the same, and must leave the count at 3.
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"DELETE FROM images WHERE id = 3", "2 0"},
      {fmt::format("UPDATE images SET root_id = {} WHERE id IN (1, 2)", second), "1 2"},
      {"UPDATE images SET root_id = root_id, rel_path = 'moved.JPG' WHERE id = 3", "3 0"},
      {"DELETE FROM images", "0 0"},
  };
  for (const auto& [sql, expected] : cases) {
    SCOPED_TRACE(sql);
    const sqlite::Transaction rolled_back = must(db.begin_immediate());
    must(db.execute_batch(sql));
    EXPECT_EQ(counts(), expected);
  }
  // Starts again from 3, so this also shows that the rollbacks restored the counts.
  add_photo({"c.JPG"});
  EXPECT_EQ(counts(), "4 0");
}

// The opening's look for missing previews looks only at the photos owed one since its last.
TEST_F(Schema, APhotoIsOwedAPreviewWheneverItMayLackOne) {
  // Photo 3 starts out missing, so that the first case can bring it back.
  run("UPDATE images SET missing_since = '2026-01-01' WHERE id = 3");
  // Lists the photos with a debt newer than `seq`, oldest debt first. `group_concat` gives NULL
  // when there are no rows, so coalesce makes "nothing owed" an empty string.
  const auto owed_since = [&](std::int64_t seq) {
    return one<std::string>(R"(
        SELECT coalesce(group_concat(image_id, ' '), '') FROM (
          SELECT image_id FROM previews_owed WHERE seq > ?1 ORDER BY seq))",
                            seq);
  };
  // Photo 1 is the RAW and photo 2 its JPEG. When the RAW goes missing, is deleted or is unpaired,
  // the debt falls on photo 2, which has no preview of its own to show. Culling, moving, going
  // missing or being deleted leaves photo 2 without a new debt.
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"UPDATE images SET missing_since = NULL WHERE id = 3", "3"},
      // A JPEG shows its RAW's preview, until the RAW goes.
      {"UPDATE images SET missing_since = '2026-01-01' WHERE id = 1", "2"},
      {"DELETE FROM images WHERE id = 1", "2"},
      {"UPDATE images SET pair_image_id = NULL WHERE id = 2", "2"},
      {"UPDATE images SET preview_revision = preview_revision + 1 WHERE id = 2", "2"},
      // An outer conflict clause does not keep a debt out.
      {"UPDATE OR IGNORE images SET preview_revision = preview_revision + 1 WHERE id = 2", "2"},
      // What leaves the preview as it was owes nothing.
      {"UPDATE images SET cull = 1, rel_path = 'moved.JPG', missing_since = NULL WHERE id = 2", ""},
      {"UPDATE images SET missing_since = '2026-01-01' WHERE id = 2", ""},
      {"DELETE FROM images WHERE id = 2", ""},
  };
  for (const auto& [sql, expected] : cases) {
    SCOPED_TRACE(sql);
    // The debts from setting up the photos are still there, so only those with a higher `seq`
    // belong to the case.
    const std::int64_t last = one("SELECT max(seq) FROM previews_owed");
    const sqlite::Transaction rolled_back = must(db.begin_immediate());
    must(db.execute_batch(sql));
    EXPECT_EQ(owed_since(last), expected);
  }
  // A new photo is owed one, and each photo keeps only its latest debt.
  const std::int64_t last = one("SELECT max(seq) FROM previews_owed");
  const std::int64_t added = add_photo({"c.JPG"}).id;
  run("UPDATE images SET preview_revision = 1 WHERE id = 3");
  // The new photo comes first because photo 3's debt was renewed after it and took a higher `seq`.
  EXPECT_EQ(owed_since(last), fmt::format("{} 3", added));
  // One debt for each of the four photos: the new debt of photo 3 replaced its old one.
  EXPECT_EQ(one("SELECT count(*) FROM previews_owed"), 4);
  // A deleted photo takes its debt along, so the opening does not look for a photo that is gone.
  run("DELETE FROM images WHERE id = 3");
  EXPECT_EQ(owed_since(last), std::to_string(added));
}

// Photo 1 is decided, then photo 3, then photo 1 again. Its first entry has to give way to the
// later one, so the order is 3, 1 and someone reading on from a known `seq` misses nothing.
TEST_F(Schema, TheJournalKeepsEachPhotoAtItsLatestDecision) {
  run("UPDATE images SET cull = 1 WHERE id = 1");
  run("UPDATE images SET cull = 2 WHERE id = 3");
  // In SQLite the conflict clause of the outer statement overrides those inside its triggers. With
  // IGNORE here, a trigger that relied on its own OR REPLACE would keep the old entry.
  run("UPDATE OR IGNORE images SET cull = NULL WHERE id = 1");
  EXPECT_THAT(all("SELECT image_id FROM pass_decision_changes ORDER BY seq"), ElementsAre(3, 1));
  // A photo without a decision counts as 0, also after one was taken back.
  EXPECT_THAT(all("SELECT cull_effective FROM images ORDER BY id"), ElementsAre(0, 0, 2));
}

// Shoot 1 has 5 seconds, as an unreadable time counts for nothing. Shoot 2 has the later 9 from
// its culling, written in another format, and shoot 3 has no time left and gets 0.
TEST_F(Schema, ActivityIsTheLatestOfAShootsTimes) {
  run("UPDATE shoots SET created_at = '1970-01-01 00:00:05', updated_at = 'nonsense'");
  run("UPDATE shoots SET cull_activity_at = '1970-01-01T00:00:09Z' WHERE id = 2");
  run("UPDATE shoots SET created_at = NULL WHERE id = 3");
  EXPECT_EQ(of_shoots("activity"), "590");
}

// Applies 400 random changes and compares the index with `search_owner_document` after each, to
// catch sequences of pairing, renaming and deleting that no single case would show.
TEST_F(Schema, TheFilenameIndexFollowsAnyChangeOfNamesAndPairs) {
  for (int i = 0; i < 12; ++i) add_photo();
  // The second statement pairs two photos with each other: for 4 and 9, the sum 13 less 4 gives 9,
  // and less 9 gives 4. The first sets one side only. In the last, `?2 > 0` always holds and is
  // there because every statement is given two values.
  const std::array<std::string_view, 5> changes = {
      "UPDATE images SET pair_image_id = ?2 WHERE id = ?1 AND ?1 <> ?2",
      "UPDATE images SET pair_image_id = ?1 + ?2 - id WHERE id IN (?1, ?2) AND ?1 <> ?2",
      "UPDATE images SET origin = 'converted', source_pair_uid = 'p' || ?2 WHERE id = ?1",
      "UPDATE images SET filename = 'renamed' || ?2, origin = 'native' WHERE id = ?1",
      "DELETE FROM images WHERE id = ?1 AND ?2 > 0",
  };
  std::mt19937 random(7);  // NOLINT(cert-msc32-c, cert-msc51-cpp): the same cases every time.
  for (int step = 0; step < 400; ++step) {
    const std::vector<std::int64_t> ids = all("SELECT id FROM images");
    const std::string_view change = changes.at(random() % changes.size());
    run(change, ids[random() % ids.size()], ids[random() % ids.size()]);
    // Replaces the deleted photo, so there are always 15 to pick from and the remainders above
    // never divide by zero.
    if (change.starts_with("DELETE")) add_photo({fmt::format("new{}.CR3", step)});
    using Documents = std::pair<std::int64_t, std::string>;
    // Stops at the first difference, as a wrong index would make every later step fail too.
    ASSERT_EQ(all<Documents>("SELECT rowid, filename FROM search_filename_trigram ORDER BY 1"),
              all<Documents>("SELECT owner_id, filename FROM search_owner_document ORDER BY 1"))
        << "after " << change << " in step " << step;
  }
}

// The index reaches only as far as owner 1. Renaming all photos must update that row, which holds
// both names of the pair, and must not add one for photo 3, which is still to be indexed.
TEST_F(Schema, AnIndexThatIsBeingBuiltIsKeptOnlyAsFarAsItReaches) {
  run("DELETE FROM search_filename_trigram WHERE rowid > 1");
  run("UPDATE search_index_state SET available = 0, last_id = 1");
  run("UPDATE images SET filename = 'x' || id");
  EXPECT_THAT(all<std::string>("SELECT filename FROM search_filename_trigram"),
              ElementsAre("x1\nx2"));
}

// Undoing a removal records changes by primary key, and finding children needs an index.
TEST_F(Schema, EveryReferringTableHasAKeyAndAnIndex) {
  // Returns each reference that breaks the rule, so an empty result passes. Its column has to come
  // first in the primary key or in some index, since SQLite cannot search by a later column alone.
  // With `seq = 0`, a key of several columns is judged by its first.
  EXPECT_THAT(all<std::string>(R"(
      SELECT t.name || '.' || f."from" FROM sqlite_schema t, pragma_foreign_key_list(t.name) f
      WHERE t.type = 'table' AND f.seq = 0 AND (
        NOT EXISTS (SELECT 1 FROM pragma_table_info(t.name) WHERE pk > 0)
        OR (NOT EXISTS (SELECT 1 FROM pragma_table_info(t.name) WHERE pk = 1 AND name = f."from")
            AND NOT EXISTS (SELECT 1 FROM pragma_index_list(t.name) l, pragma_index_info(l.name) c
                            WHERE c.seqno = 0 AND c.name = f."from"))))"),
              IsEmpty());
}

TEST_F(Schema, AStoredHandoffPlanCannotChange) {
  const std::string hash(64, 'a');
  run("INSERT INTO handoff_presets VALUES ('p', 1, '{}', ?1, NULL, 'now')", hash);
  run(R"(INSERT INTO handoff_jobs (uid, target, plan_hash, plan_version, catalog_revision,
                                   destination_token_ref, destination_identity, started_at)
         VALUES ('j', 't', ?1, 1, 0, 'd', '{}', 'now'))",
      hash);
  run(R"(INSERT INTO handoff_outputs (job_uid, seq, photo_id, group_seq, component, destination_token_ref,
                                      destination_identity, final_name, folded_name, updated_at)
         VALUES ('j', 0, 1, 0, 'c', 'd', '{}', 'A', 'a', 'now'))");
  // Returns the message of the failure, so each case shows that the intended rule refused it and
  // not some other constraint.
  const auto refusal = [&](std::string_view sql) { return must_fail(db.execute(sql)).message; };
  EXPECT_EQ(refusal("DELETE FROM handoff_presets"), "preset versions are immutable");
  EXPECT_EQ(refusal("UPDATE handoff_presets SET version = 2"), "preset versions are immutable");
  EXPECT_EQ(refusal("UPDATE handoff_jobs SET target = 'u'"), "job plan is immutable");
  EXPECT_EQ(refusal("UPDATE handoff_outputs SET final_name = 'B'"), "output plan is immutable");
  // The state is not part of the plan and may change, as the step to 'reading' below shows. Going
  // straight to 'published' breaks a constraint on this row.
  EXPECT_TRUE(
      must_fail(db.execute("UPDATE handoff_outputs SET state = 'published'")).is_constraint());
  run("UPDATE handoff_outputs SET state = 'reading'");
}

TEST_F(Schema, OneFileCannotBecomeTwoPhotos) {
  // Both rules are on: names that differ in case or in Unicode composition are the same file.
  const files::NameRules folding{true, true};
  const auto insert = [&](std::string_view path, std::optional<files::NameRules> rules) {
    return insert_native_image(db, {path, 1, path, "x"}, rules);
  };
  must(insert("/Été/X.jpg", folding));
  // The accents are separate characters here. Composed and folded, both paths become "été/x.jpg",
  // so the second insert meets the key of the first.
  EXPECT_TRUE(must_fail(insert("/e\u0301te\u0301/x.JPG", folding)).is_constraint());
  // Without rules there is no key to compare, so the same path in capitals is accepted and marked
  // to be keyed later.
  const std::int64_t pending = must(insert("/ÉTÉ/X.jpg", std::nullopt));
  EXPECT_EQ(one<std::string>("SELECT path_key_state FROM images WHERE id = ?1", pending),
            "pending");
  // Each character folds to one: the capital sharp s is left alone, the small one folds to itself,
  // and both sigmas become σ.
  EXPECT_EQ(fold_component("ẞßΣς", {.case_insensitive = true}), "ẞßσσ");
}

}  // namespace
}  // namespace vorlen::catalog
