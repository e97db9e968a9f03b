#include <gtest/gtest.h>

#include <thread>

#include "testing/driven_catalog.h"

namespace vorlen::browse {
namespace {

using json::Object;
using json::Value;

struct SearchCommands : ::testing::Test, testing::DrivenCatalog {
  SearchCommands() {
    add_photo({"beach 1.jpg", 100});
    add_photo({"beach 2.jpg", 200});
  }

  static Object typed(const char* text, int generation) {
    return {{"query_text", text},
            {"hide_rejects", false},
            {"sort", "newest"},
            {"generation", generation}};
  }
  static Object page(const Value& query, const Value& after = nullptr) {
    return {{"descriptor", query}, {"after", after}, {"limit", 1}};
  }
};

TEST_F(SearchCommands, ASearchLastsUntilANewerOneOrADecision) {
  launch_settled();
  const Value first = request("catalog_search_prepare", typed("beach", 1));
  const Value cursor = app->ok("catalog_search_grid_page", page(first))["next_cursor"];
  EXPECT_EQ(cursor["logical_id"], "2");
  EXPECT_TRUE(app->ok("catalog_search_grid_page", page(first, cursor))["next_cursor"].is_null());

  const Value second = request("catalog_search_prepare", typed("beach", 2));
  EXPECT_EQ(app->error("catalog_search_grid_page", page(first))["code"], "search_stale");
  EXPECT_EQ(app->error("catalog_search_grid_page", page(second, cursor))["code"], "search_stale");
  EXPECT_EQ(app->ok("catalog_search_exact_count", page(second))["count"], "2");
  request("catalog_set_cull", R"({"image_ids": ["1"], "cull": "pick"})");
  EXPECT_EQ(app->error("catalog_search_exact_count", page(second))["code"], "search_stale");
  EXPECT_EQ(refusal("catalog_search_prepare", typed("date:x", 3)), "search_invalid");
}

// The counts of a search are kept between decisions and follow them, and only a change that they
// were not told of makes them count again.
TEST_F(SearchCommands, TheCountsOfEachDecisionFollowDecisionsUndosAndOtherWrites) {
  add_photo({"dune 3.jpg", 300});
  launch_settled();
  int generation = 0;
  const auto counts = [&] {
    const Value query = request("catalog_search_prepare", typed("beach", ++generation));
    std::vector<std::string> counted;
    for (const int cull : {0, 1, 2, 3}) {
      Object asked = *query.as_object();
      for (json::Member& member : asked) {
        if (member.key == "cull_effective") member.value = cull;
      }
      counted.push_back(
          *app->ok("catalog_search_exact_count", Object{{"descriptor", asked}})["count"]
               .as_string());
    }
    return counted;
  };
  const auto decide = [&](const char* id, const char* cull) {
    request("catalog_set_cull", Object{{"image_ids", json::Array{id}}, {"cull", cull}});
  };
  using Counts = std::vector<std::string>;
  EXPECT_EQ(counts(), (Counts{"2", "0", "0", "0"}));
  // A decision written behind the revision's back shows whether the counts were moved or read
  // anew: the search tests the effective decision, and only a change of the stored one counts.
  run("UPDATE images SET cull_effective = 3 WHERE id = 2");
  decide("1", "pick");
  EXPECT_EQ(counts(), (Counts{"1", "1", "0", "0"}));
  run("UPDATE images SET cull_effective = 0 WHERE id = 2");
  // Two decisions before the next count, one of a photo that the search does not find.
  decide("3", "reject");
  decide("1", "maybe");
  EXPECT_EQ(counts(), (Counts{"1", "0", "1", "0"}));
  decide("1", "pick");
  EXPECT_EQ(counts(), (Counts{"1", "1", "0", "0"}));
  // Another connection makes the search find one more photo, and a decision follows at once.
  run("UPDATE images SET filename = 'beach 3.jpg' WHERE id = 3");
  decide("2", "maybe");
  EXPECT_EQ(counts(), (Counts{"0", "1", "1", "1"}));
  request("catalog_cull_undo", R"({"shoot_uid": null})");
  EXPECT_EQ(counts(), (Counts{"1", "1", "0", "1"}));
  decide("1", "unflagged");
  EXPECT_EQ(counts(), (Counts{"2", "0", "0", "1"}));
}

// One read of the search gives the counts of every decision, and what it read follows the
// decisions that land after it.
TEST_F(SearchCommands, TheCountsOfEachDecisionShareOneReadThatDecisionsBringUpToDate) {
  launch_settled();
  const auto count = [&](const Value& query, int cull) {
    Object asked = *query.as_object();
    for (json::Member& member : asked) {
      if (member.key == "cull_effective") member.value = cull;
    }
    return app->ok("catalog_search_exact_count", Object{{"descriptor", asked}})["count"];
  };
  const Value first = request("catalog_search_prepare", typed("beach", 1));
  EXPECT_EQ(count(first, 0), "2");
  // Written behind the revision's back, so that only a count that reads the search again sees it.
  run("UPDATE images SET cull_effective = 3 WHERE id = 2");
  EXPECT_EQ(count(first, 3), "0");
  request("catalog_set_cull", Object{{"image_ids", json::Array{"1"}}, {"cull", "pick"}});
  const Value second = request("catalog_search_prepare", typed("beach", 2));
  EXPECT_EQ(count(second, 0), "1");
  EXPECT_EQ(count(second, 1), "1");
  EXPECT_EQ(count(second, 3), "0");
}

// Rejects hidden from the results are still counted, so that the Rejects filter finds them: a
// cull filter sets hiding aside, and the counts held for one serve the other.
TEST_F(SearchCommands, ASearchThatHidesRejectsStillCountsThem) {
  add_photo({"beach 3.jpg", 300, 3});
  launch_settled();
  Object hiding = typed("beach", 1);
  for (json::Member& member : hiding) {
    if (member.key == "hide_rejects") member.value = true;
  }
  const Value query = request("catalog_search_prepare", hiding);
  const auto count = [&](int cull) {
    Object asked = *query.as_object();
    for (json::Member& member : asked) {
      if (member.key == "cull_effective") member.value = cull;
    }
    return app->ok("catalog_search_exact_count", Object{{"descriptor", asked}})["count"];
  };
  EXPECT_EQ(count(0), "2");
  EXPECT_EQ(count(3), "1") << "the counts were read with the rejects left out";
  Object rejects = *query.as_object();
  for (json::Member& member : rejects) {
    if (member.key == "hide_rejects") member.value = false;
    if (member.key == "cull_effective") member.value = 3;
  }
  EXPECT_EQ(app->ok("catalog_search_exact_count", Object{{"descriptor", rejects}})["count"], "1");
}

TEST_F(SearchCommands, RowsAreGivenOnlyForPlainIdsThatAllExist) {
  launch();
  EXPECT_EQ(app->error("catalog_search_grid_window", R"({"ids": ["01"]})")["code"],
            "invalid_grid_request");
  EXPECT_EQ(app->error("catalog_search_grid_window", R"({"ids": ["1", "9"]})")["code"],
            "grid_snapshot_expired");
  EXPECT_EQ(app->ok("catalog_search_count", R"({"queryText": "beach"})"), "2");
}

TEST_F(SearchCommands, OpeningALibraryBuildsItsMissingIndex) {
  run("UPDATE search_index_state SET available = 0");
  run("DELETE FROM search_filename_trigram");
  launch();
  const auto state = [&]() -> Value {
    return app->ok("catalog_search_suggestions",
                   R"({"queryText": "", "generation": 1})")["index_state"]["state"];
  };
  while (state() == "building") std::this_thread::yield();
  EXPECT_EQ(one("SELECT count(*) FROM search_filename_trigram"), 2);
}

}  // namespace
}  // namespace vorlen::browse
