#include <fmt/core.h>
#include <gmock/gmock.h>

#include "testing/driven_catalog.h"
#include "testing/driven_imports.h"
#include "testing/photo_files.h"

// What the user did first, a command sees, whichever queue each of them runs on: the pairs that
// the page sends one right after the other, while the first waits on a slow drive.
namespace vorlen::shell {
namespace {

using json::Object;
using json::Value;
using testing::must;

constexpr int photos_on_card = 5;

// A library of one photo in one shoot, and a card of a few more beside it.
struct CallOrder : ::testing::Test, testing::DrivenCatalog {
  Path card = temp / "card";
  std::string shoot;

  CallOrder() {
    for (int i = 0; i < photos_on_card; ++i) {
      temp.write(card / fmt::format("DSC_{}.JPG", i),
                 testing::jpeg_file({.seed = static_cast<std::uint32_t>(i + 1)}));
    }
    temp.write("photos/a.jpg", testing::jpeg_file({.seed = 99}));
    shoot = add_shoot("Wedding", {add_photo({.path = "a.jpg"}).id}).uid;
    launch_settled();
  }

  void choose(std::string_view command, const Path& folder) {
    (void)temp.dir(folder);
    app->pick(temp / folder);
    EXPECT_EQ(app->ok(command, R"({"sources": []})")["state"], "ready");
  }
  Value drive_request(Object request) { return must(app->await(app->send(std::move(request)))); }
  // Every call on `folder` waits so long, as on a drive that is waking up.
  void slow_down(const Path& folder, int delay_ms) {
    drive_request({{"slow_drive", Object{{"path", folder.native()}, {"delay_ms", delay_ms}}}});
  }
  std::uint64_t send(std::string_view command, Object args) {
    return app->send({{"invoke", command}, {"args", std::move(args)}});
  }
  // Keeps the command thread busy for a while with a setting whose file waits on a slow disk, as
  // the writer or an import batch may keep it: what the page sends next waits behind it there.
  void busy_command_thread() {
    slow_down(testing::Driver::data_folder(temp.path()), 100);
    (void)send("settings_set_auto_open_cards", {{"enabled", false}});
  }
  std::size_t photos_in(const Path& folder) {
    std::size_t count = 0;
    for (const std::string& file : temp.files(folder)) {
      count += file.ends_with(".JPG") || file.ends_with(".jpg") ? 1 : 0;
    }
    return count;
  }
};

// As when Copy is clicked right after the switch: the switch looks at its folder first.
TEST_F(CallOrder, ACopyStartedRightAfterTheBackupIsTurnedOnMakesTheBackup) {
  choose("settings_choose_new_shoots_location", "pictures");
  choose("settings_choose_backup_location", "backup");
  slow_down(temp / "backup", 50);
  const std::uint64_t switched = send("settings_set_backup_enabled", {{"enabled", true}});
  const Object start{{"token", testing::pick_source(*app, card)},
                     {"grouping", testing::parse_json(testing::one_shoot)},
                     {"mode", "copy"}};
  const std::uint64_t copy = send("import_start_source", {{"request", start}});
  EXPECT_EQ(must(app->await(switched)), true);
  const Value started = must(app->await(copy));
  drive_request({{"slow_drive", nullptr}});

  const Value ended = testing::await_job(*app, started["job_id"]);
  EXPECT_EQ(ended["counts"]["all_verified"], true);
  EXPECT_EQ(photos_in("backup"), photos_on_card);
}

// The copy's other switches land on the command thread.
TEST_F(CallOrder, ACopyStartedRightAfterASwitchOnTheCommandThreadFollowsIt) {
  choose("settings_choose_new_shoots_location", "pictures");
  busy_command_thread();
  const std::uint64_t switched = send("settings_set_copy_other", {{"enabled", false}});
  const Object start{{"token", testing::pick_source(*app, card)},
                     {"grouping", testing::parse_json(testing::one_shoot)},
                     {"mode", "copy"}};
  const Value started = must(app->await(send("import_start_source", {{"request", start}})));
  EXPECT_EQ(must(app->await(switched)), false);
  drive_request({{"slow_drive", nullptr}});
  EXPECT_EQ(testing::await_job(*app, started["job_id"])["counts"]["copy_other"], false);
}

// The page sends the last visit of a pass, then its finish at once.
TEST_F(CallOrder, FinishingAPassCountsTheVisitSentJustBeforeIt) {
  const Value pass = request("cull_pass_start", Object{{"shoot_id", shoot}})["pass_id"];
  busy_command_thread();
  (void)send("cull_pass_visit", {{"request", Object{{"pass_id", pass}, {"image_id", "1"}}}});
  const Value finished =
      must(app->await(send("cull_pass_finish", {{"request", Object{{"pass_id", pass}}}})));
  drive_request({{"slow_drive", nullptr}});
  EXPECT_EQ(finished["kind"], "completed");
}

// A plan made before the rename had landed would be refused at its start as changed since.
TEST_F(CallOrder, AHandOffPlannedRightAfterARenameStarts) {
  (void)temp.dir("out");
  app->pick(temp / "out");
  const Value out = request("handoff_pick_package", R"({"source_root_ids": []})")["token"];
  busy_command_thread();
  (void)send("shoots_rename", {{"request", Object{{"shoot_id", shoot}, {"name", "Harbour"}}}});
  const Value plan = must(app->await(
      send("handoff_prepare", {{"request", testing::library_package_plan(out, "all")}})));
  drive_request({{"slow_drive", nullptr}});
  request("handoff_confirm_destinations",
          Object{{"tokens", json::Array{out}}, {"consented_tokens", json::Array{out}}});
  EXPECT_EQ(request("handoff_start", Object{{"job_uid", plan["plan_token"]}}), plan["plan_token"]);
}

// The application ends right after it exits, as `_Exit` does: what has not landed is gone.
TEST_F(CallOrder, WhatWasSentBeforeAQuitLandsBeforeTheExit) {
  choose("settings_choose_backup_location", "backup");
  slow_down(temp / "backup", 50);
  const std::uint64_t switched = send("settings_set_backup_enabled", {{"enabled", true}});
  drive_request({{"quit", true}});
  const Value asked = app->next_event("quit-requested");
  const std::uint64_t quit =
      send("quit_reply", {{"request", asked["request"]}, {"decision", "quit"}});
  (void)app->next_event("desktop",
                        [](const Value& desktop) { return desktop["action"] == "exit"; });
  EXPECT_TRUE(app->has_answered(switched)) << "the exit came before the switch had landed";
  app->kill();

  app.emplace(temp.path());
  EXPECT_EQ(app->ok("settings_import_copy_options")["backup_enabled"], true);
  (void)quit;
}

// Every catalog numbers its folders from 1, and this next library is a copy of the first, so that
// each number and path of one names the same folder in the other.
TEST_F(CallOrder, StartsForTheLibraryThatWasLeftImportNothingIntoTheNextOne) {
  const Path next = temp / "next";
  (void)temp.dir("next");
  run("VACUUM INTO '" + (next / "catalog.sqlite").native() + "'");
  const Value left = app->ok("library_status")["opening"];
  const Value token = testing::pick_source(*app, card);
  testing::open_in(*app, next);

  const Object in_place{{"token", token},
                        {"grouping", testing::parse_json(testing::one_shoot)},
                        {"mode", "in_place"}};
  const Object rescan{{"root_id", "1"}, {"grouping", testing::parse_json(testing::one_shoot)}};
  for (const auto& [command, request] :
       {std::pair{"import_start_source", in_place}, std::pair{"import_start", rescan}}) {
    const Object call{
        {"invoke", command}, {"args", Object{{"request", request}}}, {"library", left}};
    EXPECT_EQ(testing::must_fail(app->await(app->send(call)))["code"], "library_changed")
        << command;
  }
  EXPECT_EQ(app->ok("import_running"), json::Array());
  sqlite::Connection opened =
      must(sqlite::Connection::open(next / "catalog.sqlite", sqlite::Access::read_only));
  EXPECT_EQ(must(opened.one<std::int64_t>("SELECT COUNT(*) FROM images")), 1);
  EXPECT_EQ(must(opened.one<std::int64_t>("SELECT COUNT(*) FROM roots")), 1);
}

// A start that was sent before the switch, and waits meanwhile to store its plan, finds the next
// library open once it takes the catalog; a copy of the first, which would take the plan as its
// own.
TEST_F(CallOrder, AHandOffSentBeforeASwitchStartsNothingInTheNextLibrary) {
  (void)temp.dir("out");
  app->pick(temp / "out");
  const Value out = request("handoff_pick_package", R"({"source_root_ids": []})")["token"];
  const Value plan = request("handoff_prepare", testing::library_package_plan(out, "all"));
  request("handoff_confirm_destinations",
          Object{{"tokens", json::Array{out}}, {"consented_tokens", json::Array{out}}});
  const Path next = temp / "next";
  (void)temp.dir("next");
  run("VACUUM INTO '" + (next / "catalog.sqlite").native() + "'");

  drive_request({{"slow_drive", Object{{"path", (temp / "library/handoff-manifests").native()}}}});
  const std::uint64_t starting =
      send("handoff_start", {{"request", Object{{"job_uid", plan["plan_token"]}}}});
  drive_request({{"slow_drive_reached", 10}});
  testing::open_in(*app, next);
  drive_request({{"slow_drive", nullptr}});

  EXPECT_EQ(testing::must_fail(app->await(starting))["code"], "library_changed");
  sqlite::Connection opened =
      must(sqlite::Connection::open(next / "catalog.sqlite", sqlite::Access::read_only));
  EXPECT_EQ(must(opened.one<std::int64_t>("SELECT COUNT(*) FROM handoff_jobs")), 0);
  EXPECT_EQ(photos_in("out"), 0);
}

}  // namespace
}  // namespace vorlen::shell
