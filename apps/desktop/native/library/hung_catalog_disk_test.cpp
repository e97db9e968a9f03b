#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "base/scope_exit.h"
#include "testing/driven_catalog.h"
#include "testing/photo_files.h"

namespace vorlen::library {
namespace {

using namespace std::chrono_literals;
using json::Object;
using json::Value;
using testing::must;

// The query with which the first previews ask whether a photo is still where it was.
constexpr std::string_view still_at_path_query = "SELECT i.set_aside, m.file_size";

struct BesideAHungCatalogDisk : ::testing::Test, testing::DrivenCatalog {
  Value driver_request(Object request) { return must(app->await(app->send(std::move(request)))); }

  // Whether the request `sent` is answered within `patience`.
  bool answers_within(std::uint64_t sent, std::chrono::milliseconds patience) {
    for (const auto until = std::chrono::steady_clock::now() + patience;
         !app->has_answered(sent) && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(20ms);
      driver_request({{"slow_drive_calls", true}});  // Takes in the answers that have come.
    }
    return app->has_answered(sent);
  }

  // What the command answers, or nothing when it has not within `patience`.
  std::optional<testing::Driver::Answer> invoked_within(std::string_view command,
                                                        std::chrono::seconds patience,
                                                        Object args = {}) {
    const std::uint64_t sent = app->send({{"invoke", command}, {"args", std::move(args)}});
    if (!answers_within(sent, patience)) return std::nullopt;
    return app->await(sent);
  }

  Value grid_within(std::chrono::seconds patience) {
    const Object query{{"shoot_uid", nullptr},
                       {"hide_rejects", false},
                       {"sort", "capture"},
                       {"descending", false}};
    const auto grid = invoked_within("catalog_grid_prepare", patience, {{"query", query}});
    return grid && *grid ? (**grid)["counts"] : Value(std::string("no grid"));
  }

  // The opening of the library in `folder`, once it is chosen within `patience`.
  std::optional<std::uint64_t> open_sent(const Path& folder, std::chrono::seconds patience) {
    app->pick(folder);
    const auto chosen = invoked_within("library_choose_folder", patience);
    if (!chosen || !*chosen) return std::nullopt;
    return app->send({{"invoke", "library_open"}, {"args", Object{}}});
  }

  // How many first previews have been made.
  std::ptrdiff_t first_previews_made() {
    const Path kept = testing::Driver::data_folder(temp.path()) / "previews/v4/jpeg";
    if (!std::filesystem::exists(kept)) return 0;
    return std::ranges::count_if(std::filesystem::recursive_directory_iterator(kept),
                                 [](const auto& entry) { return entry.is_regular_file(); });
  }

  // Returns once more than `made` first previews have been made, or after a minute.
  bool first_previews_made_beyond(std::ptrdiff_t made) {
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         first_previews_made() <= made && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(10ms);
    }
    return first_previews_made() > made;
  }

  // Makes the 60 photos of the library, and launches it with their drive slow enough that their
  // first previews are still being made while the test goes on, once the first one is made.
  std::vector<std::string> launch_making_first_previews() {
    std::vector<std::string> uids;
    for (std::uint32_t i = 1; i <= 60; ++i) {
      const std::string name = fmt::format("{}.jpg", i);
      temp.write(temp / "photos" / name, testing::jpeg_file({.seed = i}));
      uids.push_back(add_photo({.path = name}).uid);
    }
    launch({}, [&](testing::Driver& driver) {
      must(driver.await(driver.send(
          {{"slow_drive", Object{{"path", (temp / "photos").native()}, {"delay_ms", 100}}}})));
    });
    EXPECT_TRUE(first_previews_made_beyond(0)) << "no first preview was made";
    return uids;
  }

  // Holds the first previews' query whether a photo is still where it was on the library's disk,
  // once a decision has changed the catalog, so that the query reads it from the disk again.
  void hold_the_first_previews_query() {
    driver_request({{"catalog_reads_held", Object{{"path", (temp / "library").native()},
                                                  {"query", std::string(still_at_path_query)}}}});
    const auto decided = invoked_within(
        "catalog_set_cull", 30s,
        {{"request", testing::parse_json(R"({"image_ids": ["1"], "cull": "pick"})")}});
    ASSERT_TRUE(decided && *decided) << "the decision waited for the held query";
    driver_request({{"catalog_reads_reached", 30}});  // Throws when none is held.
  }

  // Lets the catalog's disk answer again, without waiting for anything.
  void let_go_of_the_disk() noexcept {
    try {
      if (!app) return;
      app->send({{"catalog_reads_held", nullptr}});
      app->send({{"catalog_closes_held", false}});
    } catch (const std::exception&) {  // The driver is gone, and with it whatever was held.
    }
  }
};

// The first previews ask the catalog whether each photo is still where it was; the catalog's disk
// stops answering in the middle of that query, and the user switches to another library: the
// switch ends and the other library answers while the query still waits. Once the query ends,
// nothing of the library that was left is written to the other, and that library opens again at
// once, though the late query's connection is still closing.
TEST_F(BesideAHungCatalogDisk, ASwitchToAnotherLibraryEndsWhileAQueryWaits) {
  const std::vector<std::string> uids = launch_making_first_previews();
  ASSERT_FALSE(HasFailure());

  // However the test ends, nothing stays held past it.
  const ScopeExit let_go([&] { let_go_of_the_disk(); });
  driver_request({{"catalog_closes_held", true}});
  hold_the_first_previews_query();
  ASSERT_FALSE(HasFailure());

  (void)testing::create_library(temp / "other");
  const std::optional<std::uint64_t> switched = open_sent(temp / "other", 10s);
  ASSERT_TRUE(switched && answers_within(*switched, 10s))
      << "the switch waited for the query on the left library's disk";
  EXPECT_EQ(must(app->await(*switched))["kind"], "ready");
  const Value none = testing::parse_json(R"(["0", "0", "0", "0"])");
  EXPECT_EQ(grid_within(10s), none) << "the other library waited for the held query";

  // The query ends, and its connection, which holds the left library's lock, is slow to close.
  driver_request({{"catalog_reads_held", nullptr}});
  driver_request({{"slow_drive", nullptr}});
  driver_request({{"catalog_closes_reached", 30}});
  // What the query answered goes to the library it was asked of: the other gets none of its
  // photos.
  EXPECT_EQ(grid_within(30s), none);
  // The left one, opened again at once, waits for its closing connection rather than taking it
  // for another application's; the connection closes while the opening waits.
  const std::optional<std::uint64_t> reopened = open_sent(temp / "library", 30s);
  ASSERT_TRUE(reopened);
  const bool answered_at_once = answers_within(*reopened, 1s);
  driver_request({{"catalog_closes_held", false}});
  ASSERT_TRUE(answers_within(*reopened, 30s)) << "the left library did not open again";
  const testing::Driver::Answer opened = app->await(*reopened);
  ASSERT_TRUE(opened) << "refused " << (answered_at_once ? "at once: " : "late: ")
                      << json::to_text(opened.error());
  EXPECT_EQ((*opened)["kind"], "ready");
  // It has its decision, and every photo its first preview.
  EXPECT_EQ(grid_within(30s), testing::parse_json(R"(["59", "1", "0", "0"])"));
  for (const std::string& uid : uids) await_first_preview(uid);
  EXPECT_EQ(app->quit(), 0);
}

// The catalog's disk stops answering altogether while the first previews ask it whether photos
// are still where they were: every read of it waits, the openings of new connections among them,
// and so does every close, the left library's writer's among them. A switch to another library
// ends, and the other library answers.
TEST_F(BesideAHungCatalogDisk, ASwitchToAnotherLibraryEndsWhileTheDiskAnswersNothing) {
  (void)launch_making_first_previews();
  ASSERT_FALSE(HasFailure());

  const ScopeExit let_go([&] { let_go_of_the_disk(); });
  hold_the_first_previews_query();
  ASSERT_FALSE(HasFailure());
  // The query stays held, and with it the first previews' reader: the next questions open
  // connections of their own, whose first reads wait too.
  driver_request({{"catalog_reads_held", Object{{"path", (temp / "library").native()}}}});
  driver_request({{"catalog_closes_held", true}});
  driver_request({{"catalog_openings_reached", 30}});

  (void)testing::create_library(temp / "other");
  const std::optional<std::uint64_t> switched = open_sent(temp / "other", 10s);
  ASSERT_TRUE(switched && answers_within(*switched, 10s))
      << "the switch waited for the left library's disk";
  EXPECT_EQ(must(app->await(*switched))["kind"], "ready");
  EXPECT_EQ(grid_within(10s), testing::parse_json(R"(["0", "0", "0", "0"])"))
      << "the other library waited for the left library's disk";

  let_go_of_the_disk();
  driver_request({{"slow_drive", nullptr}});
  EXPECT_EQ(app->quit(), 0);
}

// The first previews' reader had one of its reads wait on the catalog's disk, which answers again
// but is slow to let go of it: the reader is back among the first previews' when the user switches
// to another library. The switch ends, and the other library answers, while the reader closes.
TEST_F(BesideAHungCatalogDisk, ASwitchToAnotherLibraryEndsWhileTheFirstPreviewsReaderCloses) {
  (void)launch_making_first_previews();
  ASSERT_FALSE(HasFailure());

  const ScopeExit let_go([&] { let_go_of_the_disk(); });
  driver_request({{"catalog_closes_held", true}});
  hold_the_first_previews_query();
  ASSERT_FALSE(HasFailure());
  const std::ptrdiff_t made = first_previews_made();
  driver_request({{"catalog_reads_held", nullptr}});
  // A first preview made once the disk answers again was asked for with the reader back.
  ASSERT_TRUE(first_previews_made_beyond(made)) << "the first previews did not go on";

  (void)testing::create_library(temp / "other");
  const std::optional<std::uint64_t> switched = open_sent(temp / "other", 10s);
  ASSERT_TRUE(switched && answers_within(*switched, 10s))
      << "the switch waited for the close of the left library's reader";
  EXPECT_EQ(must(app->await(*switched))["kind"], "ready");
  EXPECT_EQ(grid_within(10s), testing::parse_json(R"(["0", "0", "0", "0"])"));

  let_go_of_the_disk();
  driver_request({{"slow_drive", nullptr}});
  EXPECT_EQ(app->quit(), 0);
}

}  // namespace
}  // namespace vorlen::library
