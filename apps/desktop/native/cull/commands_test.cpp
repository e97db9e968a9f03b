#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "files/digest.h"
#include "native/cull/activity.h"
#include "preview/codecs/jpeg.h"
#include "preview/store/preview_store.h"
#include "testing/driven_catalog.h"
#include "testing/driven_imports.h"
#include "testing/fake_clock.h"
#include "testing/large_catalog.h"
#include "testing/picture.h"
#include "testing/pluggable_drive.h"

namespace vorlen::cull {
namespace {

using json::Object;
using json::Value;
using ::testing::ElementsAre;
using testing::parse_json;

// A burst of the photos 1 and 2, of which 2 is the sharper, and the pair 3 and 4 some time later.
struct CullCommands : ::testing::Test, testing::DrivenCatalog {
  CullCommands() {
    add_file("a.jpg", 100, 0);
    add_file("b.jpg", 101, 40);
    add_file("c.CR3", 200, 0);
    add_file("c.jpg", 200, 0);
    pair(3, 4);
    shoot = add_shoot("Wedding", {1, 2, 3, 4}).uid;
  }

  void add_file(const std::string& name, std::int64_t captured, int grain) {
    const Bytes jpeg =
        testing::must(preview::encode_jpeg(testing::picture({320, 240}, 1, grain), 90));
    temp.write("photos/" + name, jpeg);
    run("UPDATE image_meta SET file_size = ?2, quick_fp = ?3 WHERE image_id = ?1",
        add_photo({name, captured}).id, jpeg.size(), files::quick_fp_of(jpeg.size(), jpeg));
  }

  std::string shoot;
};

TEST_F(CullCommands, OnlyAChangeIsAnnounced) {
  launch_settled();
  app->take_events("catalog-changed");
  const Value first = request("catalog_set_cull", R"({"image_ids": ["+004"], "cull": "pick"})");
  EXPECT_EQ(first["affected_ids"], parse_json(R"(["3"])"));
  const Value told = app->next_event("catalog-changed");
  EXPECT_EQ(told["revision"], first["revision"]);
  EXPECT_EQ(told["decisions_only"], true) << "every photo stays in its folder";

  const Value again = request("catalog_set_cull", R"({"image_ids": ["3"], "cull": "pick"})");
  EXPECT_EQ(again["revision"], first["revision"]);
  EXPECT_EQ(again["affected_ids"], json::Array());
  EXPECT_EQ(request("shoots_rename", Object{{"shoot_id", shoot}, {"name", " Wedding "}})["changed"],
            false);
  EXPECT_THAT(app->take_events("catalog-changed"), ::testing::IsEmpty());

  request("catalog_grid_remove", R"({"image_ids": ["1"]})");
  EXPECT_EQ(app->next_event("catalog-changed")["decisions_only"], false);
  request("catalog_cull_undo", "{}");
  EXPECT_EQ(app->next_event("catalog-changed")["decisions_only"], false) << "it came back";
}

TEST_F(CullCommands, BadRequestsAreRefusedWithTheirCode) {
  launch_settled();
  const std::array<std::array<const char*, 3>, 7> cases{{
      {"catalog_set_cull", R"({"image_ids": [], "cull": "pick"})", "limit_exceeded"},
      {"catalog_set_cull", R"({"image_ids": ["1", "5.0"], "cull": "pick"})", "invalid_id"},
      {"catalog_grid_rotate", R"({"image_ids": ["01"], "direction": "left"})", "invalid_id"},
      {"catalog_cull_redo", "{}", "no_cull_operation"},
      {"catalog_grid_add_to_shoot", R"({"image_ids": ["1"], "shoot_uid": "x"})", "not_found"},
      {"cull_pass_refresh", R"({"pass_id": "x"})", "not_found"},
      {"catalog_set_shoot_details",
       R"({"shoot_uid": "x", "description": {"kind": "set", "value": " "}, "genre": {"kind": "keep"}})",
       "invalid_text"},
  }};
  for (const auto& [command, fields, code] : cases)
    EXPECT_EQ(refusal(command, fields), code) << fields;
}

TEST_F(CullCommands, TrashMovesRealFilesAndReportsThoseItCouldNot) {
  std::filesystem::remove(temp / "photos/b.jpg");
  launch_settled();
  request("catalog_set_cull", R"({"image_ids": ["1"], "cull": "pick"})");
  const char* selection = R"({"image_ids": ["4", "2"]})";
  const Value preview = request("catalog_grid_trash_preview", selection);
  EXPECT_EQ(preview["unavailable_photos"], 1);
  EXPECT_EQ(preview["trash_drives"][0]["support"], "supported");

  const Value trashed = request("catalog_grid_trash", selection);
  EXPECT_EQ(trashed["photos"][0]["failed"], true);
  EXPECT_EQ(trashed["photos"][1]["moved_file_ids"], parse_json(R"(["3", "4"])"));
  EXPECT_EQ(trashed["moved_bytes"], preview["recoverable_bytes"]);
  EXPECT_THAT(temp.files(".local/share/Trash/files"), ElementsAre("c.CR3", "c.jpg"));
  EXPECT_THAT(temp.files("photos"), ElementsAre("a.jpg"));
  EXPECT_THAT(all("SELECT id FROM images ORDER BY id"), ElementsAre(1, 2));
  EXPECT_EQ(request("catalog_cull_availability", "{}")["can_undo"], false);
}

// A move to the Trash in several calls ends the undo of what was done before it, in every scope,
// and of nothing done between its calls.
TEST_F(CullCommands, WhatIsDoneWhileATrashRunsCanStillBeUndone) {
  launch_settled();
  request("catalog_set_cull", R"({"image_ids": ["1"], "cull": "reject"})");
  request("catalog_set_cull",
          Object{{"image_ids", json::Array{"1"}}, {"cull", "maybe"}, {"shoot_uid", shoot}});
  const std::int64_t before = one("SELECT cull FROM images WHERE id = 1");
  const Value first = request("catalog_grid_trash", R"({"image_ids": ["2"]})");
  request("catalog_set_cull",
          Object{{"image_ids", json::Array{"1"}}, {"cull", "pick"}, {"shoot_uid", shoot}});
  request("catalog_grid_rotate", R"({"image_ids": ["1"], "direction": "left"})");
  const Value rest = request("catalog_grid_trash", Object{{"image_ids", json::Array{"3"}},
                                                          {"continues", first["operation_id"]}});
  EXPECT_EQ(rest["operation_id"], first["operation_id"]);
  EXPECT_EQ(rest["photos"][0]["removed_from_catalog"], true);

  EXPECT_EQ(request("catalog_cull_undo", "{}")["action"], "rotate");
  EXPECT_EQ(refusal("catalog_cull_undo", "{}"), "no_cull_operation");
  EXPECT_EQ(request("catalog_cull_undo", Object{{"shoot_uid", shoot}})["action"], "cull");
  EXPECT_EQ(one("SELECT cull FROM images WHERE id = 1"), before);
  EXPECT_EQ(refusal("catalog_cull_undo", Object{{"shoot_uid", shoot}}), "no_cull_operation");

  // A move that names one that is not known ends all of the undo and the redo.
  request("catalog_set_cull", R"({"image_ids": ["1"], "cull": "reject"})");
  request("catalog_grid_trash", Object{{"image_ids", json::Array{"1"}}, {"continues", "unknown"}});
  EXPECT_EQ(request("catalog_cull_availability", "{}")["can_undo"], false);
  EXPECT_EQ(request("catalog_cull_availability", Object{{"shoot_uid", shoot}})["can_redo"], false);
}

// A move to the Trash takes its photos out one by one and announces them only at its end. A
// decision that lands between two of them finds the grid and the shoot list behind what the
// catalog holds, and must not pass them off as up to date.
TEST_F(CullCommands, ADecisionBetweenTwoPhotosOfATrashLeavesNoLayoutThatStillHoldsTheFirst) {
  add_file("later/e.jpg", 300, 0);
  add_shoot("Party", {5});
  launch_settled();
  const auto photos_listed = [&] {
    const Value page = request("shoots_list_page", R"({"limit": 10})");
    std::vector<std::string> counts{*page["library_photo_count"].as_string()};
    for (const Value& listed : *page["shoots"].as_array()) {
      counts.push_back(*listed["photo_count"].as_string());
    }
    return counts;
  };
  // The pair of the third and fourth photos counts once.
  EXPECT_EQ(prepare_grid()["count"], "4");
  EXPECT_THAT(photos_listed(), ElementsAre("4", "1", "3"));

  // The second photo's file is held when it is opened just before it moves, once the first photo
  // has left the catalog. Anything else that opens it meanwhile waits too.
  testing::must(
      app->await(app->send({{"slow_drive", Object{{"path", (temp / "photos/later/e.jpg").native()},
                                                  {"only_from_parent", true}}}})));
  const std::uint64_t trash =
      app->send({{"invoke", "catalog_grid_trash"},
                 {"args", Object{{"request", Object{{"image_ids", json::Array{"1", "5"}}}}}}});
  for (int tries = 0; tries < 1000 && one("SELECT COUNT(*) FROM images WHERE id = 1") > 0;
       ++tries) {
    system_clock().sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_THAT(temp.files("photos"), ElementsAre("b.jpg", "c.CR3", "c.jpg", "later/e.jpg"));

  request("catalog_set_cull", R"({"image_ids": ["5"], "cull": "pick"})");
  EXPECT_EQ(prepare_grid()["count"], "3");
  EXPECT_THAT(photos_listed(), ElementsAre("3", "1", "2"));

  testing::must(app->await(app->send({{"slow_drive", nullptr}})));
  EXPECT_EQ(testing::must(app->await(trash))["photos"][1]["removed_from_catalog"], true);
  EXPECT_EQ(prepare_grid()["count"], "2");
}

// Every catalog numbers its photos and shoots from 1; here the next library is even a copy of the
// first, so that each id and uid of one names the same photo, file and shoot in the other.
TEST_F(CullCommands, CallsForALibraryThatWasLeftTouchNothingInTheNextOne) {
  const Path next = temp / "next";
  temp.dir("next");
  run("VACUUM INTO '" + (next / "catalog.sqlite").native() + "'");
  launch_settled();
  const Value left = app->ok("library_status")["opening"];
  testing::open_in(*app, next);

  const Value ids = parse_json(R"(["1", "2", "3"])");
  const std::vector<std::pair<const char*, Object>> calls{
      {"catalog_grid_trash_preview", {{"image_ids", ids}}},
      {"catalog_grid_trash", {{"image_ids", ids}}},
      {"catalog_set_cull", {{"image_ids", ids}, {"cull", "reject"}, {"shoot_uid", shoot}}},
      {"catalog_set_cull", {{"image_ids", ids}, {"cull", "reject"}}},
      {"catalog_grid_rotate", {{"image_ids", ids}, {"direction", "left"}}},
      {"catalog_grid_remove", {{"image_ids", ids}}},
      {"catalog_grid_add_to_shoot", {{"image_ids", ids}}},
      {"catalog_grid_move_to_shoot",
       {{"image_ids", ids}, {"source_shoot_uid", shoot}, {"confirm_multiple", true}}},
      {"shoots_rename", {{"shoot_id", shoot}, {"name", "Not this one"}}},
      {"shoots_remove", {{"shoot_id", shoot}}},
  };
  for (const Value& library : {left, Value()}) {
    for (const auto& [command, request] : calls) {
      const Object call{
          {"invoke", command}, {"args", Object{{"request", request}}}, {"library", library}};
      EXPECT_EQ(testing::must_fail(app->await(app->send(call)))["code"], "library_changed")
          << command << " for " << json::to_text(library);
    }
  }

  sqlite::Connection opened =
      testing::must(sqlite::Connection::open(next / "catalog.sqlite", sqlite::Access::read_only));
  EXPECT_EQ(testing::must(opened.one<std::int64_t>("SELECT COUNT(*) FROM images")), 4);
  EXPECT_EQ(testing::must(opened.one<std::int64_t>(
                "SELECT COUNT(*) FROM images WHERE cull <> 0 OR rotation <> 0")),
            0);
  EXPECT_EQ(testing::must(opened.one<std::string>("SELECT group_concat(name) FROM shoots")),
            "Wedding");
  EXPECT_EQ(testing::must(opened.one<std::int64_t>("SELECT COUNT(*) FROM shoot_images")), 4);
  EXPECT_THAT(temp.files("photos"), ElementsAre("a.jpg", "b.jpg", "c.CR3", "c.jpg"));
  EXPECT_FALSE(temp.exists(".local/share/Trash/files"));
  EXPECT_EQ(request("catalog_set_cull", R"({"image_ids": ["1"], "cull": "pick"})")["changed"], true)
      << "a call for the library that is open still lands";
}

// A library of two photos on a drive that can be pulled, open in the application.
class CullDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!drive.mounted()) {
      GTEST_SKIP() << "skipped, since it may not mount a drive: " << drive.why_not();
    }
    {
      catalog::CatalogConnection db = testing::create_library(drive / "library");
      const testing::CatalogRows rows(db, drive / "photos");
      rows.add_shoot("Away", {rows.add_photo().id, rows.add_photo().id});
    }
    app.emplace(home.path());
    testing::open_in(*app, drive / "library");
    opening = app->ok("library_status")["opening"];
  }

  testing::Driver::Answer decide(std::string_view id, std::string_view cull) {
    return app->invoke("catalog_set_cull",
                       Object{{"request", Object{{"image_ids", json::Array{std::string(id)}},
                                                 {"cull", std::string(cull)}}}});
  }

  // What a reader of the catalog's files sees now, beside the application.
  std::string culls_on_the_drive() const {
    sqlite::Connection db = testing::must(
        sqlite::Connection::open(drive / "library/catalog.sqlite", sqlite::Access::read_only));
    db.set_busy_timeout(std::chrono::seconds(10));
    return testing::must(db.one<std::string>("SELECT group_concat(cull) FROM images"));
  }

  // As a while after the last decision: the application has written nothing more for a while, the
  // log has been checkpointed, and the system has written it all out.
  void settle() const {
    sqlite::Connection db = testing::must(
        sqlite::Connection::open(drive / "library/catalog.sqlite", sqlite::Access::read_write));
    // Its first read of the schema waits, as the application's own connections do, while the
    // application holds the log.
    db.set_busy_timeout(std::chrono::seconds(10));
    constexpr int quiet = 20;
    int still = 0;
    int last = -1;
    for (int tries = 0; tries < 1000 && still < quiet; ++tries) {
      const auto [busy, frames, written] =
          testing::must(db.one<std::tuple<int, int, int>>("PRAGMA wal_checkpoint(PASSIVE)"));
      still = busy == 0 && frames == written && frames == last ? still + 1 : 0;
      last = frames;
      system_clock().sleep_for(std::chrono::milliseconds(10));
    }
    ::sync();
  }

  // A copy of a library folder that the application has open: the files that come and go in it
  // meanwhile (a journal, a file being replaced) are not part of the copy.
  static void copy_library(const Path& from, const Path& to) {
    std::filesystem::create_directories(to);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(from)) {
      const Path target = to / std::filesystem::relative(entry.path(), from);
      std::error_code error;
      if (entry.is_directory(error)) {
        std::filesystem::create_directories(target);
      } else if (!std::filesystem::copy_file(entry.path(), target, error) &&
                 error != std::errc::no_such_file_or_directory) {
        throw std::filesystem::filesystem_error("cannot copy", entry.path(), target, error);
      }
    }
  }

  testing::PluggableDrive drive;
  const testing::TempDir home;
  std::optional<testing::Driver> app;
  Value opening;
};

// The catalog is opened again on the drive that came back, at the same path, before the connections
// that were open on the one that went have closed; the log was checkpointed before the pull.
TEST_F(CullDrive, DecisionsThatFailedWhileTheLibrarysDriveWasPulledAreSavedOnceItIsBack) {
  ASSERT_TRUE(decide("1", "pick"));
  settle();

  ASSERT_TRUE(drive.pull());
  for (const char* attempt : {"a pulled drive takes nothing", "nor when it is tried again"}) {
    const auto refused = decide("2", "reject");
    ASSERT_FALSE(refused) << attempt;
    EXPECT_EQ(refused.error()["error"]["code"], "catalog_drive_away") << "and says why";
  }
  ASSERT_TRUE(drive.plug_back());
  EXPECT_TRUE(decide("2", "reject")) << "Try again, once the drive is back";
  EXPECT_TRUE(decide("1", "maybe")) << "and what follows";
  const Value status = app->ok("library_status");
  EXPECT_EQ(std::tuple(status["kind"], status["opening"]), std::tuple(Value("ready"), opening))
      << "the library stays open as it was";
  const auto shoots = app->invoke("shoots_list_page", Object{{"request", Object{{"limit", 1}}}});
  ASSERT_TRUE(shoots) << "the sidebar reads the catalog again: " << json::to_text(shoots.error());
  EXPECT_EQ((*shoots)["shoots"][0]["pick_count"], "0") << "and what it shows follows";
  EXPECT_EQ(culls_on_the_drive(), "2,3") << "saved in the drive's files, not in files let go of";
  ASSERT_EQ(app->quit(), 0);
  EXPECT_EQ(culls_on_the_drive(), "2,3");
}

// The commit of a decision made a moment before the drive was pulled sat in the system's cache, as
// synchronous commits allow, and went with the drive. Once the drive is back the library says which
// decisions did not reach it, rather than show them as saved, and makes them again when asked.
TEST_F(CullDrive, ADecisionThatNeverReachedThePulledDriveIsToldAndMadeAgain) {
  ASSERT_TRUE(decide("1", "pick"));
  settle();
  ASSERT_TRUE(decide("2", "reject"));
  ASSERT_TRUE(drive.pull());
  EXPECT_FALSE(decide("1", "maybe"));
  ASSERT_TRUE(drive.plug_back());
  ASSERT_TRUE(decide("1", "maybe")) << "Try again";
  EXPECT_EQ(culls_on_the_drive(), "2,0") << "the reject went with the drive";

  const Value status = app->ok("library_status");
  EXPECT_EQ(status["opening"], opening);
  EXPECT_EQ(json::to_text(status["unwritten"]),
            R"({"decisions":1,"photos":["IMG_0002.JPG"],"other_photos":0})");
  const Value again = app->ok("catalog_cull_take_unwritten_again");
  EXPECT_EQ(json::to_text(again["affected_ids"]), R"(["2"])");
  EXPECT_EQ(culls_on_the_drive(), "2,3");
  EXPECT_EQ(app->ok("library_status").find("unwritten"), nullptr) << "nothing more waits";
  const auto undo = [&] { return app->invoke("catalog_cull_undo", Object{{"request", Object{}}}); };
  ASSERT_TRUE(undo());
  EXPECT_EQ(culls_on_the_drive(), "2,0") << "undo takes back the reject made again";
  ASSERT_TRUE(undo());
  EXPECT_EQ(culls_on_the_drive(), "1,0");
  ASSERT_EQ(app->quit(), 0);
}

// A copy of the library on another drive of the same name holds the same photos under the same
// ids. Put in where the library's drive was, it is opened afresh and says so: a decision that
// failed while the drive was away is not made in it, nor can an earlier decision be undone there.
TEST_F(CullDrive, ACopyOfTheLibraryPutInWhereItsDriveWasIsOpenedAfresh) {
  ASSERT_TRUE(decide("1", "pick"));
  ::sync();
  copy_library(drive / "library", home / "copy");

  ASSERT_TRUE(drive.pull());
  EXPECT_FALSE(decide("2", "reject"));
  ASSERT_TRUE(drive.plug_in_another());
  std::filesystem::copy(home / "copy", drive / "library", std::filesystem::copy_options::recursive);
  const auto retried = decide("2", "reject");
  ASSERT_FALSE(retried);
  EXPECT_EQ(retried.error()["code"], "library_changed") << json::to_text(retried.error());
  const Value status = app->ok("library_status");
  EXPECT_EQ(status["kind"], "ready");
  EXPECT_NE(status["opening"], opening);
  EXPECT_THAT(*status["notice"].as_string(), ::testing::HasSubstr("another copy of this library"));
  const auto undo = app->invoke("catalog_cull_undo", Object{{"request", Object{}}});
  ASSERT_FALSE(undo);
  EXPECT_EQ(undo.error()["error"]["code"], "no_cull_operation");
  ASSERT_EQ(app->quit(), 0);
  EXPECT_EQ(culls_on_the_drive(), "1,0");
}

TEST_F(CullCommands, WithoutATrashNothingIsDeleted) {
  temp.write(".local/share/Trash", "a file is in the way");
  launch_settled();
  EXPECT_EQ(request("catalog_grid_trash", R"({"image_ids": ["1"]})")["photos"][0]["failed"], true);
  EXPECT_TRUE(temp.exists("photos/a.jpg"));
  EXPECT_EQ(one("SELECT COUNT(*) FROM images"), 4);
}

TEST_F(CullCommands, SamplePhotosCanBeRemovedButNotTrashed) {
  add_photo({.root_id = add_root(testing::Driver::data_folder(temp.path()) / "samples/1")});
  launch_settled();
  EXPECT_EQ(refusal("catalog_grid_trash", R"({"image_ids": ["1", "5"]})"), "path_refused");
  EXPECT_EQ(request("catalog_grid_remove", R"({"image_ids": ["1", "5"]})")["action"], "remove");
  EXPECT_TRUE(temp.exists("photos/a.jpg"));
}

// Photos are refused only for being samples, not for the sample's folder being out of reach.
TEST_F(CullCommands, ASampleFolderThatCannotBeResolvedRefusesNoneOfTheUsersOwnPhotos) {
  launch_settled();
  const Path data = testing::Driver::data_folder(temp.path());
  std::filesystem::rename(data, temp / "data-aside");
  std::filesystem::create_symlink(data, data);  // A link to itself cannot be resolved.
  const Value trashed = request("catalog_grid_trash", R"({"image_ids": ["1"]})");
  EXPECT_EQ(trashed["photos"][0]["removed_from_catalog"], true);
  EXPECT_FALSE(temp.exists("photos/a.jpg"));
}

TEST_F(CullCommands, NoShootIsRemovedWhileAnImportRuns) {
  const std::string jpeg = temp.read("photos/a.jpg");
  for (int n = 0; n < 2000; ++n)
    temp.write("card/" + std::to_string(n) + ".jpg", jpeg + std::to_string(n));
  launch_settled();
  const Value job = testing::start_in_place(*app, testing::pick_source(*app, temp / "card"));
  const Object remove{{"shoot_id", shoot}};
  const auto early = app->invoke("shoots_remove", testing::as_request(remove));
  if (one("SELECT COUNT(*) FROM images") >= 2000) GTEST_SKIP() << "the import was too quick";
  EXPECT_EQ(testing::must_fail(early)["error"]["code"], "shoot_importing");

  testing::await_job(*app, job);
  EXPECT_EQ(request("shoots_remove", remove)["changed"], true);
  EXPECT_EQ(one("SELECT COUNT(*) FROM images"), 2000);
  EXPECT_TRUE(temp.exists("photos/a.jpg"));
}

TEST_F(CullCommands, APassIsFinishedOnce) {
  launch_settled();
  const Object start{{"shoot_id", shoot}};
  const Value id = request("cull_pass_start", start)["pass_id"];
  EXPECT_EQ(app->ok("update_status")["busy"], true) << "a pass under way holds off an update";
  const Object pass{{"pass_id", id}};
  const Value visited = request("cull_pass_visit", Object{{"pass_id", id}, {"image_id", "1"}});
  EXPECT_EQ(visited["visited"], 1);
  EXPECT_EQ(visited["remaining"], 2);
  EXPECT_EQ(request("cull_pass_finish", pass),
            parse_json(R"({"kind": "incomplete", "remaining": 2, "first_unvisited": "2"})"));

  request("catalog_set_cull", R"({"image_ids": ["2", "4"], "cull": "maybe"})");
  const Value refreshed = request("cull_pass_refresh", pass);
  EXPECT_EQ(refreshed["maybes"], 2);
  EXPECT_EQ(refreshed["remaining"], 0);
  EXPECT_EQ(request("cull_pass_check", pass)["kind"], "ready");
  for (int time = 0; time < 2; ++time)
    EXPECT_EQ(request("cull_pass_finish", pass)["summary"]["passes"], 1);
  EXPECT_EQ(request("cull_pass_active", start), Value());
  // A finished pass holds nothing off: an update may be installed, were there one.
  EXPECT_EQ(app->ok("update_status")["busy"], false);
  EXPECT_EQ(app->error("update_install"), Value("update unavailable"));
}

TEST_F(CullCommands, APassDoesNotKeepALibraryThatWasLeftAndEndsAtItsNextUse) {
  testing::create_library(temp / "other");
  launch_settled();
  const Object of_shoot{{"shoot_id", shoot}};
  const Value id = request("cull_pass_start", of_shoot)["pass_id"];
  testing::open_in(*app, temp / "other");
  EXPECT_EQ(app->ok("update_status")["busy"], false) << "the pass ended with its library";
  testing::open_in(*app, temp / "library");
  EXPECT_EQ(prepare_grid()["count"], "3");

  EXPECT_EQ(request("cull_pass_active", of_shoot)["pass_id"], id);
  EXPECT_EQ(refusal("cull_pass_refresh", Object{{"pass_id", id}}), "not_found");
  EXPECT_EQ(request("cull_pass_active", of_shoot), Value());
}

TEST_F(CullCommands, ABurstIsFoundItsBestFrameSuggestedAndTheChoiceUndone) {
  launch_settled();
  const Object of_shoot{{"shootUid", shoot}};
  const Value burst = app->ok("catalog_burst_rebuild", of_shoot)[0]["id"];
  EXPECT_EQ(app->ok("catalog_burst_suggest", Object{{"groupId", burst}}), "2");

  const auto choose = [&](const char* frame, bool pick_rest) {
    return Object{{"groupId", burst}, {"imageId", frame}, {"pickRest", pick_rest}};
  };
  EXPECT_EQ(app->error("catalog_burst_choose", choose("3", false))["code"], "burst_failed");
  app->ok("catalog_burst_choose", choose("1", false));
  EXPECT_EQ(app->ok("catalog_burst_choose", choose("2", true)), parse_json(R"(["1", "2"])"));
  EXPECT_THAT(all("SELECT cull FROM images ORDER BY id"), ElementsAre(3, 1, 0, 0));
  request("catalog_cull_undo", "{}");
  EXPECT_EQ(app->ok("catalog_burst_list", of_shoot)[0]["preferred_id"], "1");
}

// The frames' previews are made through their drive with a limit: on one that has stopped
// answering, the suggestion leaves them out once the limit has passed, rather than wait for it.
TEST_F(CullCommands, ASuggestionOnADriveThatHangsLeavesItsFramesOut) {
  launch_settled();
  const Value burst = app->ok("catalog_burst_rebuild", Object{{"shootUid", shoot}})[0]["id"];
  // Its frames' previews, made when they came, are gone.
  await_first_preview(one<std::string>("SELECT uid FROM images WHERE id = 1"), "full");
  const Path kept = testing::Driver::data_folder(temp.path()) / "previews/v4/jpeg/full";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kept)) {
    if (entry.is_regular_file()) std::filesystem::remove(entry.path());
  }
  const auto drive = [&](Object request) { return testing::must(app->await(app->send(request))); };
  drive({{"slow_drive", Object{{"path", (temp / "photos").native()}, {"own_drive", true}}}});
  const std::uint64_t sent =
      app->send({{"invoke", "catalog_burst_suggest"}, {"args", Object{{"groupId", burst}}}});
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !app->has_answered(sent) && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    drive({{"slow_drive_calls", true}});
  }
  const bool answered = app->has_answered(sent);
  drive({{"slow_drive", nullptr}});
  ASSERT_TRUE(answered) << "the suggestion waited for the drive";
  EXPECT_EQ(testing::must(app->await(sent)), Value());
}

TEST_F(CullCommands, ASuggestionPassesOverAMissingFrameButNotOneThatCannotBePlaced) {
  launch_settled();
  const Value burst = app->ok("catalog_burst_rebuild", Object{{"shootUid", shoot}})[0]["id"];
  run("UPDATE images SET missing_since = '2026-01-01', rel_path = '../a.jpg' WHERE id = 1");
  EXPECT_EQ(app->ok("catalog_burst_suggest", Object{{"groupId", burst}}), Value());

  run("UPDATE images SET missing_since = NULL WHERE id = 1");
  EXPECT_EQ(app->error("catalog_burst_suggest", Object{{"groupId", burst}})["code"],
            "burst_failed");
}

TEST_F(CullCommands, ARemovalCanBeUndoneAfterTheRegroupingThatItCaused) {
  launch_settled();
  const auto regroup = [&] {
    return app->ok("catalog_burst_rebuild", Object{{"shootUid", shoot}});
  };
  regroup();
  request("catalog_grid_remove", R"({"image_ids": ["2"]})");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(regroup(), json::Array());
    request("catalog_cull_undo", "{}");
    EXPECT_EQ(regroup()[0]["members"][1]["id"], "2");
    request("catalog_cull_redo", "{}");
  }
  request("shoots_rename", Object{{"shoot_id", shoot}, {"name", "Another write"}});
  regroup();
  EXPECT_EQ(refusal("catalog_cull_undo", "{}"), "cull_operation_discarded");
}

TEST_F(CullCommands, ARemovalInSeveralCallsIsUndoneWhole) {
  launch_settled();
  request("catalog_set_cull", R"({"image_ids": ["2"], "cull": "pick"})");
  const Value first = request("catalog_grid_remove", R"({"image_ids": ["1"]})");
  const Value second = request("catalog_grid_remove", Object{{"image_ids", json::Array{"3"}},
                                                             {"continues", first["operation_id"]}});
  EXPECT_EQ(second["operation_id"], first["operation_id"]);
  EXPECT_EQ(second["recorded"], true);
  EXPECT_EQ(one("SELECT COUNT(*) FROM images"), 1);

  const Value undone = request("catalog_cull_undo", "{}");
  EXPECT_EQ(undone["affected_ids"], parse_json(R"(["1", "3"])"));
  EXPECT_EQ(one("SELECT COUNT(*) FROM images"), 4);
  EXPECT_EQ(one("SELECT cull FROM images WHERE id = 2"), 1);
}

TEST_F(CullCommands, ARemovalThatADecisionInterruptedTakesEveryPhotoButCannotBeUndone) {
  launch_settled();
  const Value first = request("catalog_grid_remove", R"({"image_ids": ["1"]})");
  EXPECT_EQ(first["recorded"], true);
  request("catalog_set_cull", R"({"image_ids": ["2"], "cull": "pick"})");
  app->take_events("catalog-changed");

  const Value rest = request("catalog_grid_remove", Object{{"image_ids", json::Array{"3"}},
                                                           {"continues", first["operation_id"]}});
  EXPECT_EQ(rest["changed"], true);
  EXPECT_EQ(rest["recorded"], false);
  EXPECT_EQ(rest["affected_ids"], parse_json(R"(["3"])"));
  EXPECT_EQ(app->next_event("catalog-changed")["revision"], rest["revision"]);
  EXPECT_EQ(one("SELECT COUNT(*) FROM images"), 1);

  request("catalog_cull_undo", "{}");  // The decision, and nothing of the removal.
  EXPECT_EQ(one("SELECT cull FROM images WHERE id = 2"), 0);
  EXPECT_EQ(refusal("catalog_cull_undo", "{}"), "no_cull_operation");
  EXPECT_EQ(one("SELECT COUNT(*) FROM images"), 1);
}

// The store is shared by every library and keyed by the photo's uid.
struct StoredPreviews {
  preview::PreviewStore store;

  void place(const testing::TempDir& temp, const std::string& uid) const {
    for (const auto kind : {preview::PreviewKind::thumb, preview::PreviewKind::full}) {
      temp.write(testing::must(store.path_for({uid, kind})), "jpeg");
    }
  }
  std::vector<std::string> uids() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(store.root())) {
      if (entry.path().extension() == ".jpg") found.push_back(entry.path().stem());
    }
    std::ranges::sort(found);
    const auto [end, last] = std::ranges::unique(found);
    found.erase(end, last);
    return found;
  }
  // The purge runs on a thread of its own.
  std::vector<std::string> uids_once(const std::vector<std::string>& wanted) const {
    for (int tries = 0; tries < 500 && uids() != wanted; ++tries) {
      system_clock().sleep_for(std::chrono::milliseconds(10));
    }
    return uids();
  }
};

TEST_F(CullCommands, ThePreviewsOfARemovedPhotoGoOnceNoUndoCanBringItBack) {
  const StoredPreviews previews{
      preview::PreviewStore(testing::Driver::data_folder(temp.path()) / "previews")};
  const std::vector<std::string> uids =
      all<std::string>("SELECT uid FROM images ORDER BY id");            // a, b, c.CR3, c.jpg
  const std::string elsewhere = "0190f0f0-0000-7000-8000-00000000e15e";  // Another library's.
  // Photos that have gone from here, as signs that a pass has run: one before the opening, one
  // before the first removal.
  const std::string opening = "0190f0f0-0000-7000-8000-00000000000a";
  const std::string gone = "0190f0f0-0000-7000-8000-0000000090e5";
  const auto has = [&](const std::string& uid) {
    const std::vector<std::string> stored = previews.uids();
    return std::ranges::find(stored, uid) != stored.end();
  };
  // A pass deletes the notes of a batch once all its files are gone, so what is left then stays.
  const auto purge_of = [&](const std::vector<std::string>& gone, std::int64_t notes_left = 0) {
    const auto done = [&] {
      return std::ranges::none_of(gone, has) &&
             one("SELECT COUNT(*) FROM preview_purges") == notes_left;
    };
    for (int tries = 0; tries < 500 && !done(); ++tries) {
      system_clock().sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  };
  previews.place(temp, opening);
  run("INSERT INTO preview_purges (uid) VALUES (?1)", opening);
  launch_settled();
  EXPECT_TRUE(purge_of({opening}));
  for (const std::string& uid : uids) previews.place(temp, uid);
  for (const std::string& uid : {elsewhere, gone}) previews.place(temp, uid);
  run("INSERT INTO preview_purges (uid) VALUES (?1)", gone);

  request("catalog_grid_remove", R"({"image_ids": ["1"]})");
  EXPECT_TRUE(purge_of({gone}, 1));
  EXPECT_TRUE(has(uids[0])) << "an undo can still bring it back";
  request("catalog_cull_undo", "{}");
  request("catalog_cull_redo", "{}");

  // Trashing cannot be undone, and no removal before it can be any more.
  request("catalog_grid_trash", R"({"image_ids": ["2"]})");
  EXPECT_TRUE(purge_of({uids[0], uids[1]}));
  request("catalog_grid_remove", R"({"image_ids": ["3"]})");
  request("catalog_cull_undo", "{}");
  EXPECT_EQ(one("SELECT COUNT(*) FROM images"), 2);
  request("catalog_cull_redo", "{}");
  EXPECT_TRUE(has(uids[2]) && has(uids[3])) << "the pair's removal is still undoable";

  app.reset();
  launch();
  EXPECT_TRUE(purge_of({uids[2], uids[3]}));
  EXPECT_TRUE(has(elsewhere));
}

TEST_F(CullCommands, AutoAdvanceFollowsAConvertedLibraryUntilItIsSet) {
  run("INSERT INTO legacy_storage VALUES ('settings.json', 'autoAdvance', 1, ' false ')");
  launch_settled();
  EXPECT_EQ(app->ok("settings_auto_advance"), false);
  app->ok("settings_set_auto_advance", R"({"enabled": true})");
  EXPECT_EQ(app->ok("settings_auto_advance"), true);

  EXPECT_EQ(app->ok("settings_cull_after_import_get"), true);
  std::filesystem::create_directory(testing::Driver::data_folder(temp.path()) /
                                    "cull_after_import");
  EXPECT_EQ(app->ok("settings_cull_after_import_get"), false);
}

TEST(CullActivity, APingRaisesTheFlagUntilItIsStopped) {
  const preview::CullingActivity flag;
  const CullActivity activity(flag, system_clock());
  activity.ping();
  EXPECT_TRUE(flag.is_active());
  activity.stop();
  EXPECT_FALSE(flag.is_active());
}

TEST(CullActivity, TheFlagFallsByItselfOnceThePingsEnd) {
  const preview::CullingActivity flag;
  const testing::FakeClock clock;
  const Instant pinged = clock.now();
  CullActivity(flag, clock).ping();
  EXPECT_TRUE(flag.wait_until_idle({}));
  EXPECT_EQ(clock.now() - pinged, CullActivity::idle_window);
}

// A shoot of many parts' photos, and another library to switch to.
struct LargeShoot : ::testing::Test, testing::DrivenCatalog {
  static constexpr std::int64_t photos = 60'000;

  LargeShoot() {
    testing::generate_catalog(db, photos);
    testing::must(db.execute_batch(R"(
        UPDATE shoot_images SET shoot_id = 1;
        DELETE FROM shoots WHERE id > 1;)"));
    (void)testing::create_library(temp / "other");
    launch_settled();
    app->pick(temp / "other");
    app->ok("library_choose_folder");
  }
};

// The removal stops between two parts: the switch waits for none of the others.
TEST_F(LargeShoot, ASwitchStopsItsRemovalBetweenTwoParts) {
  const Object remove{{"shoot_id", testing::generated_shoot_uid(0)}};
  const std::uint64_t removal =
      app->send({{"invoke", "shoots_remove"}, {"args", testing::as_request(remove).value}});
  while (one("SELECT COUNT(*) FROM images") == photos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(app->ok("library_open")["kind"], "ready");
  // Stopped between two parts, it answers that no catalog is open; a part that comes as the other
  // library opens is refused there, as is every call for a library that is no longer open.
  const Value stopped = testing::must_fail(app->await(removal));
  const Value& code = stopped.find("error") ? stopped["error"]["code"] : stopped["code"];
  EXPECT_THAT(code, ::testing::AnyOf(Value("no_catalog_open"), Value("library_changed")));
  EXPECT_GT(one("SELECT COUNT(*) FROM images"), 0) << "the whole shoot was removed first";
}

}  // namespace
}  // namespace vorlen::cull
