/*
 * Holds the shorter roads of an unpaired catalog to the plain one. The fixture runs a query
 * through the SQL of Matches::plain, takes the sorted ids as the truth, and compares the lists,
 * counts and bounds of the other roads with them. One test does this for generated searches, the
 * other pins down which terms are proved to share no photo. Both fill the catalog first and then
 * build the trigram index, which many of the roads need.
 */
#include "catalog/search/unpaired.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "catalog/search/language.h"
#include "catalog/search/matches.h"
#include "catalog/search/owner_intersection.h"
#include "catalog/search/pages.h"
#include "catalog/search/revision.h"
#include "catalog/search/sources.h"
#include "testing/large_catalog.h"
#include "testing/test_catalog.h"

namespace vorlen::catalog::search {
namespace {

using testing::must;

struct ShortRoads : ::testing::Test, testing::TestCatalog {
  QueryDescriptor prepare(const std::string& text) { return must(parse(text, must(revision(db)))); }

  void build_index() {
    // The rebuild counts as over once this connection holds the only share of the lease. A test
    // that keeps another connection to the catalog open would therefore wait here forever.
    must(schedule_trigram_rebuild(db));
    while (db.lease().use_count() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(must(index_available(db)));
  }

  std::vector<ImageId> plain_ids(const QueryDescriptor& query) {
    Matches matches = must(Matches::plain(db, query));
    // SQLite takes a negative limit as none. The limit is bound through the parameters of the
    // clause itself, so that its placeholder and its value stay in step.
    const std::string sql =
        "SELECT i.id " + matches.from_where + " LIMIT " + matches.parameters.bind(std::int64_t{-1});
    return sorted(must(db.all<ImageId>(sql, matches.parameters.values)));
  }

  std::vector<ImageId> listed(const BoundSql& statement) {
    return sorted(must(db.all<ImageId>(statement.sql, statement.parameters.values)));
  }

  // The roads list ids in orders of their own, so both sides are sorted before they are compared.
  // Duplicates stay, and a road that lists a photo twice fails.
  static std::vector<ImageId> sorted(std::vector<ImageId> ids) {
    std::ranges::sort(ids);
    return ids;
  }

  // Every shorter road that applies gives what the plain road gives.
  void expect_as_plain(const QueryDescriptor& query) {
    // Names the query in each failure below, since the generated searches all fail on the same
    // lines.
    SCOPED_TRACE(json::write(query));
    const std::vector<ImageId> expected = plain_ids(query);
    const auto total = std::ssize(expected);
    if (const auto named = must(unpaired_named_intersection_query(db, query, std::nullopt))) {
      EXPECT_EQ(listed(*named), expected);
    }
    for (const auto& owners : {must(unpaired_time_owner_query(db, query)),
                               must(unpaired_bounded_owner_query(db, query))}) {
      // A list that reaches the cap may have been cut short, so it is compared only when the whole
      // result fits below it.
      if (owners && total < owner_list_cap) {
        EXPECT_EQ(listed(*owners), expected);
      }
    }
    if (const auto bound = must(unpaired_broad_filename_bound(db, query))) {
      EXPECT_EQ(*bound, std::min<std::int64_t>(total, 2001));
    }
    // A road that does not apply becomes the total itself and passes. The first call must be
    // exact. The second may overestimate: for a total of 40, both 40 and 65 pass and 39 fails,
    // while 2001 is right only for more than 2000.
    EXPECT_EQ(must(indexed_owner_intersection(db, query, true, false)).value_or(total), total);
    const auto bound = must(indexed_owner_intersection(db, query, true, true)).value_or(total);
    EXPECT_TRUE(bound == 2001 ? total > 2000 : bound >= total) << bound;
    // Checked one way only: an answer of false claims nothing, even when the search finds no
    // photo.
    if (must(disjoint_unpaired_sources(db, query.terms))) {
      EXPECT_EQ(total, 0);
    }
    if (query.terms.size() == 2) {
      const auto a = must(sole_candidate_source(db, query.terms[0]));
      const auto b = must(sole_candidate_source(db, query.terms[1]));
      // The intersection sees just the two terms and not the query, so its count would include
      // rejects that the total leaves out.
      if (a && b && !query.hide_rejects) {
        const auto both =
            must(unpaired_source_intersection(db, query.terms[0], *a, query.terms[1], *b));
        if (both) {
          EXPECT_EQ(*both, std::min<std::int64_t>(total, 2001));
        }
      }
    }

    EXPECT_EQ(must(count(db, query)), total);
    std::vector<ImageId> paged;
    std::optional<SearchCursor> after;
    // Follows the cursor to the end, so that a row lost or repeated where two pages of 500 meet
    // shows up in the comparison.
    do {
      const SearchPage found = must(page(db, query, after, 500));
      for (const SearchRow& row : found.rows) paged.push_back(row.logical_id.value);
      after = found.next_cursor;
    } while (after);
    EXPECT_EQ(sorted(paged), expected);
  }
};

TEST_F(ShortRoads, GiveWhatThePlainRoadGivesForGeneratedSearches) {
  testing::generate_catalog(db, 3000);
  // Pairs are cleared because the shorter roads do not apply with them. The new names bring in
  // letters that fold to others, as ß does for the word strasse, and characters that mean
  // something in full-text syntax. Some photos lose their metadata row, which camera and lens
  // terms must cope with.
  must(db.execute_batch(R"(
      UPDATE images SET pair_image_id = NULL;
      UPDATE images SET filename = 'Straße ' || id || '.jpg' WHERE id % 37 = 0;
      UPDATE images SET filename = 'ÉTÉ "50%" a*b OR ' || id WHERE id % 211 = 0;
      UPDATE images SET filename = 'Harbour ' || id || '.CR3' WHERE id % 401 = 0;
      UPDATE shoots SET name = 'Harbour at dusk' WHERE id = 2;
      UPDATE shoots SET name = 'Été à Köln' WHERE id = 3;
      DELETE FROM image_meta WHERE image_id % 29 = 0;)"));
  build_index();
  // Some words match nothing, and "ab" and "1" are too short to hold a trigram.
  const std::vector<std::string> words = {"canon",       "nikon",
                                          "camera:sony", "eos r5",
                                          "lens:70",     "50mm",
                                          "f2.8",        "harbour",
                                          "shoot:dusk",  "\"shoot 0\"",
                                          "shoot",       "köln",
                                          "ÉTÉ",         "strasse",
                                          "cr3",         "file:jpg",
                                          "img_0001",    "img_002",
                                          "000150",      "a*b",
                                          "\"OR\"",      "ab",
                                          "nothing",     "shoot:nope",
                                          "1",           "file:img_000150.cr3"};
  // The seed is fixed, so that a failing search comes back on the next run.
  std::mt19937 random{11};
  const auto pick = [&] { return words[random() % words.size()]; };
  for (int round = 0; round < 120; ++round) {
    std::string text = pick() + " " + pick();
    if (round % 4 == 0) text += " " + pick();
    QueryDescriptor query = prepare(text);
    query.hide_rejects = round % 3 == 0;
    expect_as_plain(query);
  }
}

TEST_F(ShortRoads, ProveTermsDisjointOnlyWhenTheIndexCanTell) {
  const auto early = add_photo({"IMG_0001.jpg"}).id;
  const auto canon = add_photo({"IMG_0002.jpg"}).id;
  const auto late = add_photo({"DSC_0003.jpg"}).id;
  run("INSERT INTO cameras (id, make, model) VALUES (1, 'Canon', 'EOS R5'), (2, 'Nikon', 'Z 8')");
  run("UPDATE image_meta SET camera_id = 1 WHERE image_id = ?1", canon);
  run("UPDATE image_meta SET camera_id = 2 WHERE image_id = ?1", late);
  add_shoot("Wedding", {late});
  add_shoot("Empty");
  build_index();
  const auto disjoint = [&](const std::string& text) {
    return must(disjoint_unpaired_sources(db, prepare(text).terms));
  };
  // The IMG photos were added before the only photo in Wedding, and no photo has two cameras.
  EXPECT_TRUE(disjoint("img wedding"));
  EXPECT_TRUE(disjoint("canon nikon"));
  EXPECT_TRUE(disjoint("canon wedding"));
  EXPECT_FALSE(disjoint("dsc wedding"));
  EXPECT_FALSE(disjoint("nikon wedding"));
  EXPECT_FALSE(disjoint("img"));

  // No photo matches both terms even now: false means only that the proof can no longer be given.
  add_photo({"café.jpg"});
  EXPECT_FALSE(disjoint("img wedding"));
  // A single pair anywhere ends the proofs, though neither camera's photos have changed.
  pair(early, late);
  EXPECT_FALSE(disjoint("canon nikon"));
}

}  // namespace
}  // namespace vorlen::catalog::search
