#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "catalog/roots/roots.h"
#include "files/digest.h"
#include "files/drive.h"
#include "testing/driven_catalog.h"
#include "testing/driven_imports.h"
#include "testing/photo_files.h"

// Culling while other work waits on a drive that has stopped answering: each decision lands while
// the drive still holds that work, whatever the work is.
namespace vorlen::shell {
namespace {

// Whether the request `sent` is answered within `patience`, reading what comes meanwhile.
bool answered_within(testing::Driver& app, std::uint64_t sent, std::chrono::milliseconds patience) {
  for (const auto until = std::chrono::steady_clock::now() + patience;
       !app.has_answered(sent) && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    (void)app.await(app.send({{"slow_drive_calls", true}}));
  }
  return app.has_answered(sent);
}

using json::Object;
using json::Value;
using testing::must;

struct BesideASlowDrive : ::testing::Test, testing::DrivenCatalog {
  Path photos = temp / "photos";
  std::vector<std::string> ids;

  explicit BesideASlowDrive(int count = 3) {
    for (int i = 1; i <= count; ++i) {
      const std::string name = fmt::format("{}.jpg", i);
      const Path file =
          temp.write(photos / name, testing::jpeg_file({.seed = static_cast<std::uint32_t>(i)}));
      const std::int64_t id = add_photo({.path = name, .cull = 1}).id;
      ids.push_back(std::to_string(id));
      // What a relink verifies each original by.
      const files::File opened = must(files::open_path(file));
      const std::uint64_t size = std::filesystem::file_size(file);
      run(fmt::format("UPDATE image_meta SET file_size = {}, quick_fp = '{}' WHERE image_id = {}",
                      size, must(files::fingerprint(opened, size)), id));
    }
    launch_settled();
  }

  Value drive_request(Object request) { return must(app->await(app->send(std::move(request)))); }

  // Once a call waits on the slow drive, the library chosen next is opened, and then this one
  // again while the call still waits: what that opening answered. `meanwhile` runs after it, and
  // the drive answers after that.
  std::string opened_away_and_back(const std::function<void()>& meanwhile = [] {}) {
    drive_request({{"slow_drive_reached", true}});
    EXPECT_EQ(app->ok("library_open")["kind"], "ready");
    app->pick(temp / "library");
    app->ok("library_choose_folder");
    const testing::Driver::Answer again = app->invoke("library_open");
    if (again) meanwhile();
    drive_request({{"slow_drive", nullptr}});
    return json::write(again ? (*again)["kind"] : again.error());
  }

  // Another library, chosen to be opened next, with a root in `root` if one is given.
  void choose_other_library(const std::optional<Path>& root = std::nullopt) {
    const Path other = temp / "other";
    {
      catalog::CatalogConnection library = testing::create_library(other);
      if (root) {
        must(catalog::add_root_in(library, *root, catalog::RootKind::import, "Away", std::nullopt));
      }
    }
    app->pick(other);
    app->ok("library_choose_folder");
  }

  void decide_on_every_photo() {
    for (const char* cull : {"reject", "pick"}) {
      for (const std::string& id : ids) {
        request("catalog_set_cull", Object{{"image_ids", json::Array{id}}, {"cull", cull}});
      }
    }
  }

  // Sends a decision on every photo, and answers whether they have all landed within `patience`,
  // reading what comes meanwhile through the driver alone, which no command holds up.
  bool decisions_land_within(std::chrono::milliseconds patience) {
    std::vector<std::uint64_t> sent;
    for (const std::string& id : ids) {
      sent.push_back(app->send({{"invoke", "catalog_set_cull"},
                                {"args", Object{{"request", Object{{"image_ids", json::Array{id}},
                                                                   {"cull", "reject"}}}}}}));
    }
    const auto landed = [&] {
      return std::ranges::all_of(sent, [&](std::uint64_t id) { return app->has_answered(id); });
    };
    for (const auto until = std::chrono::steady_clock::now() + patience;
         !landed() && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      drive_request({{"slow_drive_calls", true}});
    }
    return landed();
  }

  bool answers_within(std::uint64_t sent, std::chrono::milliseconds patience) {
    return answered_within(*app, sent, patience);
  }

  // A card with one photo, and `destination` (below the temporary folder) chosen as where new
  // shoots go: the request that starts copying the card there.
  Object copy_from_card_into(const Path& destination) {
    const Path card = temp / "card";
    temp.write(card / "DSC_1.JPG", testing::jpeg_file({.seed = 9}));
    (void)temp.dir(destination);
    app->pick(temp / destination);
    EXPECT_EQ(app->ok("settings_choose_new_shoots_location", R"({"sources": []})")["state"],
              "ready");
    return {{"token", testing::pick_source(*app, card)},
            {"grouping", testing::parse_json(testing::one_shoot)},
            {"mode", "copy"}};
  }

  // Sends `command` while every call on `drive` waits, runs `meanwhile` and decides on every photo
  // once `command` has reached the drive, and only then lets the drive answer. Answers what
  // `command` answered.
  testing::Driver::Answer while_held(
      const Path& drive, std::string_view command, Value args,
      const std::function<void()>& meanwhile = [] {}) {
    drive_request({{"slow_drive", Object{{"path", drive.native()}}}});
    const std::uint64_t slow = app->send({{"invoke", command}, {"args", std::move(args)}});
    drive_request({{"slow_drive_reached", true}});
    meanwhile();
    decide_on_every_photo();
    drive_request({{"slow_drive", nullptr}});
    return app->await(slow);
  }
};

// A folder whose drive hangs once it has been chosen is answered as one that does not answer,
// with nothing saved, and keeps no save under way for a quit to wait for.
TEST_F(BesideASlowDrive, AChosenFolderWhoseDriveHangsIsNotWaitedFor) {
  const Path share = temp / "share";
  (void)temp.dir("share");
  drive_request({{"slow_drive", Object{{"path", share.native()}, {"own_drive", true}}}});
  app->pick(share);
  const std::uint64_t chosen = app->send({{"invoke", "settings_choose_new_shoots_location"},
                                          {"args", Object{{"sources", json::Array()}}}});
  const bool answered = answers_within(chosen, std::chrono::seconds(10));
  drive_request({{"slow_drive", nullptr}});
  ASSERT_TRUE(answered) << "the choice waited for the folder's drive";
  EXPECT_EQ(testing::must_fail(app->await(chosen))["error"]["code"], "unavailable");
  EXPECT_EQ(app->ok("settings_new_shoots_location")["state"], "not_set");
}

// A folder chosen to import from, in place or as a copy, or to find a folder of the library at, is
// read through its drive: a share that stops answering once it was chosen is told as a drive that
// does not answer within the patience of those reads, with nothing recorded, and decisions land
// while it is waited for.
struct AChosenShareThatStopsAnswering : BesideASlowDrive {
  const Path share = temp / "share";

  AChosenShareThatStopsAnswering() {
    temp.write(share / "DSC_1.JPG", testing::jpeg_file({.seed = 9}));
    (void)temp.dir("copies");
    app->pick(temp / "copies");
    EXPECT_EQ(app->ok("settings_choose_new_shoots_location", R"({"sources": []})")["state"],
              "ready");
  }

  // The start of an import of the share, which is chosen and answers meanwhile.
  Object import(std::string_view mode) {
    const Object request{{"token", testing::pick_source(*app, share)},
                         {"grouping", testing::parse_json(testing::one_shoot)},
                         {"mode", mode}};
    return {{"invoke", "import_start_source"}, {"args", Object{{"request", request}}}};
  }

  // Sends `command` with the share answering `looks` looks at it first, and then none.
  void is_told(Object command, std::uint64_t looks, std::string_view code) {
    drive_request(
        {{"slow_drive",
          Object{{"path", share.native()}, {"own_drive", true}, {"after_looks", looks}}}});
    const std::uint64_t sent = app->send(std::move(command));
    drive_request({{"slow_drive_reached", 5}});
    EXPECT_TRUE(decisions_land_within(std::chrono::seconds(2))) << "the catalog was held";
    const bool answered = answers_within(sent, std::chrono::seconds(30));
    drive_request({{"slow_drive", nullptr}});
    ASSERT_TRUE(answered) << "it waited for the folder's drive";
    EXPECT_EQ(testing::must_fail(app->await(sent))["error"]["code"], code);
    EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM roots"), 1);
    EXPECT_EQ(one<std::string>("SELECT path FROM roots"), photos.native());
    EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM import_jobs"), 0);
  }
};

// A folder that hangs from the moment it is chosen: the pick is told so, and nothing is offered.
TEST_F(AChosenShareThatStopsAnswering, IsToldWhenItIsPicked) {
  app->pick(share);
  is_told({{"invoke", "import_pick_source"}, {"args", Object{}}}, 0, "folder_not_answering");
}

// The three looks that the start's check that the folder is still the chosen one makes answer.
TEST_F(AChosenShareThatStopsAnswering, IsToldToAnImportInPlace) {
  is_told(import("in_place"), 3, "folder_not_answering");
}

TEST_F(AChosenShareThatStopsAnswering, IsToldToACopy) {
  is_told(import("copy"), 3, "folder_not_answering");
}

// The folder's place in the library is looked for on the folder's own drive, and each root's own
// folder on the root's: while the share hangs there, the start is told so, and the library's folder
// on the local disk still answers afterwards, its photos' thumbs served.
TEST_F(AChosenShareThatStopsAnswering, ChargesNoFolderOfTheLibraryForTheSharesSilence) {
  using namespace std::chrono_literals;
  Object command = import("in_place");
  drive_request(
      {{"slow_drive", Object{{"path", share.native()}, {"own_drive", true}, {"after_looks", 3}}}});
  const std::uint64_t sent = app->send(std::move(command));
  drive_request({{"slow_drive_reached", 5}});
  EXPECT_TRUE(decisions_land_within(2s)) << "the catalog was held";
  const bool answered = answers_within(sent, 30s);
  const Value roots = app->ok("catalog_list_roots");
  const std::string uid = one<std::string>("SELECT uid FROM images WHERE id = ?1", ids[0]);
  const Value thumb = app->fetch(fmt::format("vrn://localhost/preview/{}/{}/thumb", ids[0], uid));
  drive_request({{"slow_drive", nullptr}});
  ASSERT_TRUE(answered) << "it waited for the folder's drive";
  EXPECT_EQ(testing::must_fail(app->await(sent))["error"]["code"], "folder_not_answering");
  EXPECT_EQ(roots[0]["status"], "online") << "the local disk was charged with the share's silence";
  EXPECT_EQ(thumb["status"], 200);
}

TEST_F(AChosenShareThatStopsAnswering, IsToldToLocate) {
  app->pick(share);
  is_told({{"invoke", "catalog_locate_folder"}, {"args", Object{{"rootId", "1"}}}}, 0,
          "drive_not_answering");
}

// A picked original on a share that hangs, every call on it waiting: told within the patience of a
// look, with nothing recorded.
TEST_F(AChosenShareThatStopsAnswering, IsToldToLocateAnOriginal) {
  app->pick(share / "DSC_1.JPG");
  drive_request({{"slow_drive", Object{{"path", share.native()}, {"own_drive", true}}}});
  const std::uint64_t sent =
      app->send({{"invoke", "catalog_locate_original"}, {"args", Object{{"imageId", ids[0]}}}});
  drive_request({{"slow_drive_reached", 5}});
  EXPECT_TRUE(decisions_land_within(std::chrono::seconds(2))) << "the catalog was held";
  const bool answered = answers_within(sent, std::chrono::seconds(30));
  drive_request({{"slow_drive", nullptr}});
  ASSERT_TRUE(answered) << "it waited for the original's drive";
  EXPECT_EQ(testing::must_fail(app->await(sent))["error"]["code"], "drive_not_answering");
  EXPECT_EQ(one<std::string>("SELECT rel_path FROM images WHERE id = ?1", ids[0]), "/1.jpg");
}

// A Locate whose new folder stops answering once its photos were verified there, at the last look
// at what the folder is, holds no writer meanwhile and records nothing.
TEST_F(AChosenShareThatStopsAnswering, IsToldToLocateAfterItsProbe) {
  for (int i = 1; i <= 3; ++i) {
    const std::string name = fmt::format("{}.jpg", i);
    std::filesystem::copy_file(photos / name, share / name);
  }
  app->pick(share);
  // The looks at the folder that resolving it, its probe and the verifying of its photos make.
  constexpr std::uint64_t looks_before_the_last = 12;
  is_told({{"invoke", "catalog_locate_folder"}, {"args", Object{{"rootId", "1"}}}},
          looks_before_the_last, "drive_not_answering");
}

// A quit that comes while a folder just chosen waits on its drive ends without waiting for it: the
// look holds no save under way, which the quit would give five seconds, and what it may find later
// is kept nowhere. The driver's held calls end with the process, before they reach the disk.
TEST_F(BesideASlowDrive, AQuitWhileAChosenFolderWaitsOnItsDriveEndsAtOnceAndKeepsNothing) {
  const Path share = temp / "share";
  (void)temp.dir("share");
  app.reset();
  launch({.error_log = temp / "said.txt"});
  drive_request({{"slow_drive", Object{{"path", share.native()}, {"own_drive", true}}}});
  app->pick(share);
  (void)app->send({{"invoke", "settings_choose_new_shoots_location"},
                   {"args", Object{{"sources", json::Array()}}}});
  drive_request({{"slow_drive_reached", true}});
  const auto quitting = std::chrono::steady_clock::now();
  EXPECT_EQ(app->quit_undrained(), 0);
  const auto took = std::chrono::steady_clock::now() - quitting;
  EXPECT_LT(took, std::chrono::seconds(5)) << "the quit waited for the look at the folder";
  const std::string said = temp.read("said.txt");
  EXPECT_EQ(said.find("a save was still under way"), std::string::npos) << said;

  app.emplace(temp.path());
  EXPECT_EQ(app->ok("settings_new_shoots_location")["state"], "not_set");
  EXPECT_TRUE(std::filesystem::is_empty(share)) << "the look left something in the folder";
}

TEST_F(BesideASlowDrive, DecisionsLandWhileAHandOffIsPlanned) {
  (void)temp.dir("out");
  app->pick(temp / "out");
  const Value token = request("handoff_pick_package", R"({"source_root_ids": []})")["token"];
  // Of every photo, whatever the decisions made meanwhile: the plan may read the catalog before
  // or while they land.
  const Object plan = testing::library_package_plan(token, "all");
  const Value planned = must(while_held(photos, "handoff_prepare", Object{{"request", plan}}));
  EXPECT_EQ(planned["counts"]["physical_outputs"], "3");
}

// A folder for a package is chosen and confirmed beside a folder of the library whose drive has
// stopped answering: that folder is judged by its path, and neither waits for it.
TEST_F(BesideASlowDrive, APackagesFolderIsChosenAndConfirmedWhileAFolderOfTheLibraryHangs) {
  (void)temp.dir("out");
  drive_request({{"slow_drive", Object{{"path", photos.native()}, {"own_drive", true}}}});
  const auto answer = [&](std::string_view command, Value args) {
    const std::uint64_t sent = app->send({{"invoke", command}, {"args", std::move(args)}});
    for (int tries = 0; tries < 500 && !app->has_answered(sent); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      drive_request({{"slow_drive_calls", true}});
    }
    return app->has_answered(sent) ? std::optional(must(app->await(sent))) : std::nullopt;
  };
  app->pick(temp / "out");
  const std::optional<Value> picked = answer(
      "handoff_pick_package", Object{{"request", Object{{"source_root_ids", json::Array()}}}});
  ASSERT_TRUE(picked) << "the choice waited for the library's folder";
  const Value token = (*picked)["token"];
  const std::optional<Value> confirmed = answer(
      "handoff_confirm_destinations",
      Object{{"request",
              Object{{"tokens", json::Array{token}}, {"consented_tokens", json::Array{token}}}}});
  drive_request({{"slow_drive", nullptr}});
  ASSERT_TRUE(confirmed) << "the confirmation waited for the library's folder";
  EXPECT_EQ((*confirmed)[0]["token"], token);
}

// A hand-off of the first photo, planned and confirmed; turning the others leaves it as planned.
struct BesideASlowHandOff : BesideASlowDrive {
  Path out = temp / "out";
  Value token;
  Value plan;

  explicit BesideASlowHandOff(int count = 3) : BesideASlowDrive(count) {
    (void)temp.dir("out");
    app->pick(out);
    token = request("handoff_pick_package", R"({"source_root_ids": []})")["token"];
    Object planned = testing::library_package_plan(token, "all");
    for (json::Member& field : planned) {
      if (field.key == "scope")
        field.value = Object{{"kind", "explicit"}, {"ids", json::Array{ids[0]}}};
    }
    plan = request("handoff_prepare", planned);
  }

  Object confirmation() const {
    return {{"tokens", json::Array{token}}, {"consented_tokens", json::Array{token}}};
  }

  // The plan confirmed, started and left to run to its end: the job.
  Object run_to_its_end() {
    request("handoff_confirm_destinations", confirmation());
    const Object job{{"job_uid", plan["plan_token"]}};
    request("handoff_start", job);
    for (int tries = 0; tries < 500 && request("handoff_status", job)["state"] == "running";
         ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return job;
  }

  void turn_the_others() {
    for (std::size_t i = 1; i < ids.size(); ++i) {
      request("catalog_grid_rotate",
              Object{{"image_ids", json::Array{ids[i]}}, {"direction", "left"}});
    }
  }
};

// The start looks at its folder before it holds the catalog, and under it asks only what the
// catalog and the registry hold.
TEST_F(BesideASlowHandOff, EditsLandWhileAHandOffStarts) {
  request("handoff_confirm_destinations", confirmation());
  drive_request({{"slow_drive", Object{{"path", out.native()}}}});
  const std::uint64_t started =
      app->send({{"invoke", "handoff_start"},
                 {"args", Object{{"request", Object{{"job_uid", plan["plan_token"]}}}}}});
  drive_request({{"slow_drive_reached", true}});
  turn_the_others();
  drive_request({{"slow_drive", nullptr}});
  EXPECT_EQ(must(app->await(started)), plan["plan_token"]);
}

// The start looks at its folder with no connection of the library held, so that the library can be
// left and opened again meanwhile.
TEST_F(BesideASlowHandOff, TheLibraryOpensAgainWhileAHandOffStartLooksAtItsFolder) {
  request("handoff_confirm_destinations", confirmation());
  choose_other_library();
  drive_request({{"slow_drive", Object{{"path", out.native()}}}});
  const std::uint64_t started =
      app->send({{"invoke", "handoff_start"},
                 {"args", Object{{"request", Object{{"job_uid", plan["plan_token"]}}}}}});
  EXPECT_EQ(opened_away_and_back(), R"("ready")");
  // The start was of the opening that was left, whose folders it took: it does not go on in the
  // next.
  EXPECT_FALSE(app->await(started));
  EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM handoff_jobs"), 0);
}

// A run holds its ledger for one call at a time, and never across a call to a drive: the library is
// left and opened again while the run's folder has stopped answering, and culls meanwhile. The
// run that was left writes nothing more, and its job is resumed in the next opening.
TEST_F(BesideASlowHandOff, TheLibraryOpensAgainWhileAHandOffWaitsOnItsFolder) {
  request("handoff_confirm_destinations", confirmation());
  const Object job{{"job_uid", plan["plan_token"]}};
  // The start answers while its run is still under way, and the folder then stops answering.
  drive_request({{"slow_drive", Object{{"path", out.native()}, {"delay_ms", 100}}}});
  EXPECT_EQ(request("handoff_start", job), plan["plan_token"]);
  drive_request({{"slow_drive", Object{{"path", out.native()}}}});
  choose_other_library();
  EXPECT_EQ(opened_away_and_back([&] {
              decide_on_every_photo();
              EXPECT_EQ(request("handoff_status", job)["state"], "stopped");
            }),
            R"("ready")");

  // The run that was left ends at its next call to the ledger, and a resume waits for that. The
  // folder is registered in this opening first, as the window does.
  request("handoff_restore", job);
  request("handoff_confirm_destinations", confirmation());
  Value state;
  for (int tries = 0; tries < 500 && state != "completed"; ++tries) {
    if (app->invoke("handoff_resume", Object{{"request", job}})) {
      do {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        state = request("handoff_status", job)["state"];
      } while (state == "running");
    }
    if (state != "completed") std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(state, "completed");
  EXPECT_EQ(temp.files("out").size(), 1U);
}

// A job's folders are registered again with no connection of the library held while they are
// looked at.
TEST_F(BesideASlowHandOff, TheLibraryOpensAgainWhileAJobsFolderIsRestored) {
  const Object job = run_to_its_end();
  ASSERT_EQ(request("handoff_status", job)["state"], "completed");
  choose_other_library();
  drive_request({{"slow_drive", Object{{"path", out.native()}}}});
  const std::uint64_t restored =
      app->send({{"invoke", "handoff_restore"}, {"args", Object{{"request", job}}}});
  EXPECT_EQ(opened_away_and_back(), R"("ready")");
  EXPECT_TRUE(app->await(restored));
}

// A resume looks at its job's folders with no connection of the library held.
TEST_F(BesideASlowHandOff, TheLibraryOpensAgainWhileAResumeLooksAtItsFolder) {
  const Object job = run_to_its_end();
  ASSERT_EQ(request("handoff_status", job)["state"], "completed");
  request("handoff_restore", job);
  request("handoff_confirm_destinations", confirmation());
  choose_other_library();
  drive_request({{"slow_drive", Object{{"path", out.native()}}}});
  const std::uint64_t resumed =
      app->send({{"invoke", "handoff_resume"}, {"args", Object{{"request", job}}}});
  EXPECT_EQ(opened_away_and_back(), R"("ready")");
  (void)app->await(resumed);
}

// A plan asks whether its folder is remembered through the folder's drive, with no connection of
// the library held: the library is left and opened again while that look waits.
TEST_F(BesideASlowHandOff, TheLibraryOpensAgainWhileAPlanAsksWhetherItsFolderIsRemembered) {
  request("handoff_confirm_destinations", confirmation());
  // The plan itself looks at the folder 13 times, and the question of whether it is remembered
  // some 8 more: the folder stops answering within the question.
  drive_request({{"slow_drive", Object{{"path", out.native()}, {"after_looks", 16}}}});
  const std::uint64_t prepared =
      app->send({{"invoke", "handoff_prepare"},
                 {"args", Object{{"request", testing::library_package_plan(token, "all")}}}});
  choose_other_library();
  EXPECT_EQ(opened_away_and_back(), R"("ready")");
  // The plan was of the opening that was left.
  (void)app->await(prepared);
}

// A plan reads what it needs of the catalog and lets its reader go before it looks at any file: the
// library is left and opened again while the plan's first look at `hung` waits.
void opens_again_while_a_plan_looks_at(BesideASlowHandOff& test, const Path& hung) {
  test.request("handoff_confirm_destinations", test.confirmation());
  test.drive_request({{"slow_drive", Object{{"path", hung.native()}}}});
  const std::uint64_t prepared = test.app->send(
      {{"invoke", "handoff_prepare"},
       {"args", Object{{"request", testing::library_package_plan(test.token, "all")}}}});
  test.choose_other_library();
  EXPECT_EQ(test.opened_away_and_back(), R"("ready")");
  // The plan was of the opening that was left.
  (void)test.app->await(prepared);
}

TEST_F(BesideASlowHandOff, TheLibraryOpensAgainWhileAPlanLooksAtItsFolder) {
  opens_again_while_a_plan_looks_at(*this, out);
}

TEST_F(BesideASlowHandOff, TheLibraryOpensAgainWhileAPlanLooksAtItsOriginals) {
  opens_again_while_a_plan_looks_at(*this, photos);
}

// Originals edited in place are read whole with no connection of the library held.
TEST_F(BesideASlowHandOff, TheLibraryOpensAgainWhileEditedOriginalsAreRead) {
  drive_request({{"slow_drive", Object{{"path", photos.native()}}}});
  const std::uint64_t taken =
      app->send({{"invoke", "handoff_take_edited_originals"},
                 {"args", Object{{"request", Object{{"image_ids", json::Array{ids[0]}}}}}}});
  choose_other_library();
  EXPECT_EQ(opened_away_and_back(), R"("ready")");
  (void)app->await(taken);
}

// A plan gives up on a drive that does not answer at the limit of its look: its folder's, as the
// choice and the start do, by saying so; its originals', by counting them among those it cannot
// read.
TEST_F(BesideASlowHandOff, APlanGivesUpOnADriveThatDoesNotAnswer) {
  const auto prepare_while_held = [&](const Path& hung) {
    drive_request({{"slow_drive", Object{{"path", hung.native()}, {"own_drive", true}}}});
    const std::uint64_t sent =
        app->send({{"invoke", "handoff_prepare"},
                   {"args", Object{{"request", testing::library_package_plan(token, "all")}}}});
    // Past the limit, with time to spare for a loaded machine.
    const bool answered = answers_within(sent, std::chrono::seconds(45));
    drive_request({{"slow_drive", nullptr}});
    return answered ? std::optional(app->await(sent)) : std::nullopt;
  };
  const std::optional<testing::Driver::Answer> unplanned = prepare_while_held(out);
  ASSERT_TRUE(unplanned) << "the plan waited for its folder's drive";
  ASSERT_FALSE(*unplanned);
  EXPECT_EQ(unplanned->error()["error"], "destination_not_answering");
  // Once the folder answers, the plan is whole again as soon as the calls that were given up on
  // there have ended; the originals are held only after that.
  const auto whole = [&] {
    const testing::Driver::Answer answer = app->await(
        app->send({{"invoke", "handoff_prepare"},
                   {"args", Object{{"request", testing::library_package_plan(token, "all")}}}}));
    return answer && (*answer)["counts"]["physical_outputs"] == "3";
  };
  bool answered_again = false;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       !(answered_again = whole()) && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(answered_again) << "the plan still found its folder not answering";

  const std::optional<testing::Driver::Answer> planned = prepare_while_held(photos);
  ASSERT_TRUE(planned) << "the plan waited for its originals' drive";
  const Value counts = must(*planned)["counts"];
  EXPECT_EQ(counts["blocked"], "3");
  EXPECT_EQ(counts["physical_outputs"], "0");
  // Once they answer, the plan is whole again.
  EXPECT_EQ(request("handoff_prepare",
                    testing::library_package_plan(token, "all"))["counts"]["physical_outputs"],
            "3");
}

// Six photos on a share whose every call takes a second.
// Eight photos on a share whose every call takes a second: more than the plan's limit of calls of
// a look at them all.
struct OnASlowShare : BesideASlowHandOff {
  OnASlowShare() : BesideASlowHandOff(8) {}
};

// A share that is slow is not gone: the plan looks at every photo and blocks none, and the run
// writes them all. The run goes at a tenth of a second a call, which keeps the test's time, since
// each of its calls is of one photo's step and was never past its limit.
TEST_F(OnASlowShare, APlanAndItsRunGoOn) {
  using namespace std::chrono_literals;
  drive_request(
      {{"slow_drive", Object{{"path", photos.native()}, {"delay_ms", 1000}, {"own_drive", true}}}});
  const Value all = request("handoff_prepare", testing::library_package_plan(token, "all"));
  EXPECT_EQ(all["counts"]["blocked"], "0");
  EXPECT_EQ(all["counts"]["physical_outputs"], "8");
  drive_request(
      {{"slow_drive", Object{{"path", photos.native()}, {"delay_ms", 100}, {"own_drive", true}}}});
  request("handoff_confirm_destinations", confirmation());
  const Object job{{"job_uid", all["plan_token"]}};
  request("handoff_start", job);
  Value status;
  for (const auto until = std::chrono::steady_clock::now() + 120s;
       std::chrono::steady_clock::now() < until &&
       (status = request("handoff_status", job))["state"] == "running";) {
    std::this_thread::sleep_for(50ms);
  }
  drive_request({{"slow_drive", nullptr}});
  EXPECT_EQ(status["state"], "completed");
  EXPECT_EQ(temp.files("out").size(), 8U);
}

// A retry of a failed output recovers it on its folder's drive with no connection of the library
// held: the library is left and opened again while the retry looks at the output's file.
TEST_F(BesideASlowHandOff, TheLibraryOpensAgainWhileARetryLooksAtItsOutput) {
  const Object job = run_to_its_end();
  ASSERT_EQ(one<std::string>("SELECT state FROM handoff_jobs"), "completed");
  run("UPDATE handoff_outputs SET state = 'failed'");
  run("UPDATE handoff_jobs SET state = 'failed'");
  const auto sequence = one<std::int64_t>("SELECT seq FROM handoff_outputs");
  const Path output = out / one<std::string>("SELECT final_name FROM handoff_outputs");
  request("handoff_restore", job);
  request("handoff_confirm_destinations", confirmation());
  choose_other_library();
  // The folder answers the resume's looks; the output's file, which only the retry reads, does
  // not.
  drive_request({{"slow_drive", Object{{"path", output.native()}}}});
  const std::uint64_t resumed = app->send(
      {{"invoke", "handoff_resume"},
       {"args", Object{{"request", Object{{"job_uid", plan["plan_token"]},
                                          {"retry_sequence", std::to_string(sequence)}}}}}});
  EXPECT_EQ(opened_away_and_back(), R"("ready")");
  (void)app->await(resumed);
}

// A run of all three photos whose drive, `hung`, stops answering once the run has begun to write
// them: the run gives up on that drive at the limit of its call and pauses the job, holding nothing
// but that drive. A second hand-off, of `second` into a folder of its own, starts behind it and
// ends meanwhile, and a decision lands. Once the drive answers, a resume delivers exactly the
// planned files, whatever the call that was given up on did when it ended.
void gives_up_on_a_drive_mid_run(BesideASlowHandOff& test, const Path& hung,
                                 const std::string& second) {
  using namespace std::chrono_literals;
  const Value all =
      test.request("handoff_prepare", testing::library_package_plan(test.token, "all"));
  test.request("handoff_confirm_destinations", test.confirmation());
  const Object job{{"job_uid", all["plan_token"]}};
  const std::string uid = *all["plan_token"].as_string();
  // Slow enough for the run to be caught in its middle, and mounted of its own, as a share is.
  test.drive_request(
      {{"slow_drive", Object{{"path", hung.native()}, {"delay_ms", 50}, {"own_drive", true}}}});
  ASSERT_EQ(test.request("handoff_start", job), all["plan_token"]);
  const auto reached = [&](std::string_view states) {
    return test.one(fmt::format("SELECT count(*) FROM handoff_outputs WHERE job_uid = ?1 AND "
                                "state IN ({})",
                                states),
                    uid);
  };
  for (int tries = 0; tries < 1000 && reached("'reading', 'verifying'") == 0; ++tries) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(test.request("handoff_status", job)["state"], "running");
  test.drive_request({{"slow_drive", Object{{"path", hung.native()}, {"own_drive", true}}}});

  // Within the limit of any one call, with time to spare for a loaded machine.
  Value status;
  for (const auto until = std::chrono::steady_clock::now() + 50s;
       std::chrono::steady_clock::now() < until &&
       (status = test.request("handoff_status", job))["state"] == "running";) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(status["state"], "paused") << "the run waited for the drive";
  // The call given up on keeps the job, and its status says that it waits for that call; on a
  // loaded machine the run has been seen paused a moment before the call that keeps it was.
  for (const auto until = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < until && status["stage"] != "waiting_for_last_call";
       status = test.request("handoff_status", job)) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(status["stage"], "waiting_for_last_call");
  // The three are renamed and recorded together, once all are read back: what was under way
  // when the drive stopped answering is not recorded as delivered.
  EXPECT_EQ(reached("'published'"), 0);
  // Until the call that was given up on ends, it keeps the job: a resume is refused at once.
  const testing::Driver::Answer early =
      test.app->invoke("handoff_resume", Object{{"request", job}});
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error()["error"], "job_busy");

  // Behind it, a hand-off that needs nothing of that drive.
  (void)test.temp.dir("second");
  test.app->pick(test.temp / "second");
  const Value folder = test.request("handoff_pick_package", R"({"source_root_ids": []})")["token"];
  Object planned = testing::library_package_plan(folder, "all");
  for (json::Member& field : planned) {
    if (field.key == "scope")
      field.value = Object{{"kind", "explicit"}, {"ids", json::Array{second}}};
  }
  const Value other = test.request("handoff_prepare", planned);
  test.request("handoff_confirm_destinations",
               Object{{"tokens", json::Array{folder}}, {"consented_tokens", json::Array{folder}}});
  const Object next{{"job_uid", other["plan_token"]}};
  test.request("handoff_start", next);
  Value ended;
  for (int tries = 0;
       tries < 1000 && (ended = test.request("handoff_status", next))["state"] == "running";
       ++tries) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(ended["state"], "completed");
  EXPECT_EQ(test.temp.files("second").size(), 1U);
  EXPECT_TRUE(test.decisions_land_within(1s)) << "the decisions waited for the drive";

  // The call that was given up on ends once the drive answers, and keeps the job until then. Its
  // folders are confirmed again first, as the window does.
  test.drive_request({{"slow_drive", nullptr}});
  for (int tries = 0; tries < 500 && status["stage"] == "waiting_for_last_call"; ++tries) {
    std::this_thread::sleep_for(20ms);
    status = test.request("handoff_status", job);
  }
  EXPECT_EQ(status["stage"], "paused_not_answering") << "the status still tells of the call";
  test.request("handoff_restore", job);
  test.request("handoff_confirm_destinations", test.confirmation());
  Value state;
  for (int tries = 0; tries < 500 && state != "completed"; ++tries) {
    if (test.app->invoke("handoff_resume", Object{{"request", job}})) {
      do {
        std::this_thread::sleep_for(10ms);
        state = test.request("handoff_status", job)["state"];
      } while (state == "running");
    }
    if (state != "completed") std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(state, "completed");
  const std::vector<std::string> names = test.all<std::string>(
      "SELECT final_name FROM handoff_outputs WHERE job_uid = ?1 ORDER BY final_name", uid);
  EXPECT_EQ(reached("'published'"), std::ssize(names));
  EXPECT_EQ(test.temp.files("out"), names);
}

TEST_F(BesideASlowHandOff, ARunWhoseDestinationStopsAnsweringPausesAtItsLimitAndResumes) {
  gives_up_on_a_drive_mid_run(*this, out, ids[1]);
}

// The originals' drive stops answering: the second hand-off is of a photo on another drive.
TEST_F(BesideASlowHandOff, ARunWhoseOriginalsStopAnsweringPausesAtItsLimitAndResumes) {
  temp.write(temp / "local" / "l.jpg", testing::jpeg_file({.seed = 8}));
  EXPECT_EQ(testing::import_in_place(*app, temp / "local")["kind"], "completed");
  const std::string local =
      std::to_string(one<std::int64_t>("SELECT id FROM images WHERE rel_path LIKE '%l.jpg'"));
  gives_up_on_a_drive_mid_run(*this, photos, local);
}

// A choice of a folder, a confirmation, a start, a restore and a resume, whose folder's drive has
// stopped answering, give up on it at their limit and say so, as nothing but that drive keeps them;
// once the drive answers, the confirmation and the start go ahead.
TEST_F(BesideASlowHandOff, AHandOffWhoseFolderDoesNotAnswerSaysSoAtTheLimitOfItsLooks) {
  // What `command` answered while every call on the folder waited, or nothing where it waited for
  // the drive past the limit.
  const auto while_held = [&](std::string_view command, Object args) {
    drive_request({{"slow_drive", Object{{"path", out.native()}, {"own_drive", true}}}});
    const std::uint64_t sent = app->send({{"invoke", command}, {"args", std::move(args)}});
    drive_request({{"slow_drive_reached", true}});
    // Past the limit, with time to spare for a loaded machine.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
         !app->has_answered(sent) && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      drive_request({{"slow_drive_calls", true}});
    }
    const bool answered = app->has_answered(sent);
    drive_request({{"slow_drive", nullptr}});
    return answered ? std::optional(app->await(sent)) : std::nullopt;
  };
  app->pick(out);
  const std::optional<testing::Driver::Answer> unpicked = while_held(
      "handoff_pick_package", Object{{"request", Object{{"source_root_ids", json::Array()}}}});
  ASSERT_TRUE(unpicked) << "the choice waited for its folder's drive";
  ASSERT_FALSE(*unpicked);
  EXPECT_EQ(unpicked->error()["error"], "destination_not_answering");

  const std::optional<testing::Driver::Answer> unconfirmed =
      while_held("handoff_confirm_destinations", Object{{"request", confirmation()}});
  ASSERT_TRUE(unconfirmed) << "the confirmation waited for its folder's drive";
  ASSERT_FALSE(*unconfirmed);
  EXPECT_EQ(unconfirmed->error()["error"], "destination_not_answering");
  request("handoff_confirm_destinations", confirmation());

  const Object job{{"job_uid", plan["plan_token"]}};
  const std::optional<testing::Driver::Answer> unstarted =
      while_held("handoff_start", Object{{"request", job}});
  ASSERT_TRUE(unstarted) << "the start waited for its folder's drive";
  ASSERT_FALSE(*unstarted);
  EXPECT_EQ(unstarted->error()["error"], "destination_not_answering");
  EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM handoff_jobs"), 0);
  EXPECT_EQ(request("handoff_start", job), plan["plan_token"]);

  // Stopped once it has run, and confirmed again to be resumed.
  for (int tries = 0;
       tries < 500 && one<std::string>("SELECT state FROM handoff_jobs") != "completed"; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run("UPDATE handoff_jobs SET state = 'paused'");
  const std::optional<testing::Driver::Answer> unrestored =
      while_held("handoff_restore", Object{{"request", job}});
  ASSERT_TRUE(unrestored) << "the restore waited for its folder's drive";
  ASSERT_FALSE(*unrestored);
  EXPECT_EQ(unrestored->error()["error"], "destination_not_answering");
  request("handoff_confirm_destinations", confirmation());
  const std::optional<testing::Driver::Answer> unresumed =
      while_held("handoff_resume", Object{{"request", job}});
  ASSERT_TRUE(unresumed) << "the resume waited for its folder's drive";
  ASSERT_FALSE(*unresumed);
  EXPECT_EQ(unresumed->error()["error"], "destination_not_answering");
  EXPECT_EQ(one<std::string>("SELECT state FROM handoff_jobs"), "paused");
}

// A copy of the library has the same job in its ledger, while the run of the library that was left
// is still held by its folder: a cancel in the copy is of the copy's job alone, and says so only
// once that is cancelled.
TEST_F(BesideASlowHandOff, ACancelInACopyOfTheLibraryCancelsTheCopysJobAlone) {
  request("handoff_confirm_destinations", confirmation());
  const Object job{{"job_uid", plan["plan_token"]}};
  // Each call on the folder waits, so that the run outlasts the switch by several seconds.
  drive_request({{"slow_drive", Object{{"path", out.native()}, {"delay_ms", 400}}}});
  EXPECT_EQ(request("handoff_start", job), plan["plan_token"]);
  std::filesystem::create_directories(temp / "copy");
  run(fmt::format("VACUUM INTO '{}'", (temp / "copy" / catalog::catalog_file_name).native()));
  testing::open_in(*app, temp / "copy");

  request("handoff_cancel", job);
  ASSERT_EQ(one<std::string>("SELECT state FROM handoff_jobs"), "running") << "the job has ended";
  EXPECT_EQ(request("handoff_status", job)["state"], "cancelled");
  drive_request({{"slow_drive", nullptr}});
}

// Nobody waits for the registry of folders while one of them is looked at: neither a command that
// needs the registry, nor the writer behind one.
TEST_F(BesideASlowHandOff, TheFoldersStayFreeWhileOneIsConfirmed) {
  const Value other = [&] {
    (void)temp.dir("other");
    app->pick(temp / "other");
    return request("handoff_pick_package", R"({"source_root_ids": []})")["token"];
  }();
  drive_request({{"slow_drive", Object{{"path", out.native()}}}});
  const std::uint64_t confirmed = app->send(
      {{"invoke", "handoff_confirm_destinations"}, {"args", Object{{"request", confirmation()}}}});
  drive_request({{"slow_drive_reached", true}});
  request("handoff_discard_destination", Object{{"token", other}});
  decide_on_every_photo();
  drive_request({{"slow_drive", nullptr}});
  EXPECT_EQ(must(app->await(confirmed))[0]["token"], token);
}

// A share that stops answering while nothing reads from it is told to the page within ten seconds,
// as the looks at the mount table ask each share something; and again once it answers.
TEST_F(BesideASlowDrive, AShareThatStopsAnsweringWhileNothingReadsFromItIsTold) {
  using namespace std::chrono_literals;
  const auto told_within = [&](Duration patience) {
    for (const auto until = std::chrono::steady_clock::now() + patience;
         std::chrono::steady_clock::now() < until;) {
      drive_request({{"slow_drive_calls", true}});  // Reads what came meanwhile.
      if (!app->take_events("catalog-changed").empty()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };
  // Mounted as a share of its own, answering, and seen so by a look.
  drive_request(
      {{"slow_drive", Object{{"path", photos.native()}, {"delay_ms", 0}, {"own_drive", true}}}});
  std::this_thread::sleep_for(4s);
  (void)app->take_events("catalog-changed");

  drive_request({{"slow_drive", Object{{"path", photos.native()}, {"own_drive", true}}}});
  EXPECT_TRUE(told_within(10s)) << "the share that stopped answering was told";
  EXPECT_EQ(app->ok("catalog_list_roots")[0]["status"], "not_answering");
  drive_request(
      {{"slow_drive", Object{{"path", photos.native()}, {"delay_ms", 0}, {"own_drive", true}}}});
  EXPECT_TRUE(told_within(10s)) << "the share that answers again was told";
}

TEST_F(BesideASlowDrive, DecisionsLandWhileAFolderIsRelinked) {
  std::filesystem::rename(photos, temp / "moved");
  app->pick(temp / "moved");
  const Value relinked = must(while_held(temp / "moved", "catalog_locate_folder",
                                         testing::parse_json(R"({"rootId": "1"})")));
  EXPECT_EQ(relinked["images"], "3");

  // Its originals are read once, before the catalog is written: a second look would be held here.
  std::filesystem::rename(temp / "moved", temp / "again");
  app->pick(temp / "again");
  drive_request(
      {{"slow_drive", Object{{"path", (temp / "again").native()}, {"only_reopened", true}}}});
  const std::uint64_t again = app->send(
      {{"invoke", "catalog_locate_folder"}, {"args", testing::parse_json(R"({"rootId": "1"})")}});
  (void)app->await(app->send({{"slow_drive_reached", 2}}));
  decide_on_every_photo();
  drive_request({{"slow_drive", nullptr}});
  EXPECT_EQ(must(app->await(again))["images"], "3");
}

TEST_F(BesideASlowDrive, DecisionsLandWhileAnOriginalIsRelinked) {
  std::filesystem::rename(photos / "1.jpg", photos / "renamed.jpg");
  app->pick(photos / "renamed.jpg");
  const Value relinked = must(
      while_held(photos, "catalog_locate_original", testing::parse_json(R"({"imageId": "1"})")));
  EXPECT_EQ(relinked["images"], "1");
  EXPECT_EQ(one<std::string>("SELECT rel_path FROM images WHERE id = 1"), "/renamed.jpg");
}

TEST_F(BesideASlowDrive, DecisionsLandWhileATrashIsPreviewed) {
  json::Array all(ids.begin(), ids.end());
  const Value preview = must(while_held(photos, "catalog_grid_trash_preview",
                                        Object{{"request", Object{{"image_ids", all}}}}));
  EXPECT_EQ(preview["photo_count"], 3);
}

// The preview holds no connection of the library while it waits on the drive, so that the library
// can be left and opened again meanwhile.
TEST_F(BesideASlowDrive, TheLibraryOpensAgainWhileATrashIsPreviewed) {
  choose_other_library();
  json::Array all(ids.begin(), ids.end());
  drive_request({{"slow_drive", Object{{"path", photos.native()}}}});
  const std::uint64_t previewed =
      app->send({{"invoke", "catalog_grid_trash_preview"},
                 {"args", Object{{"request", Object{{"image_ids", all}}}}}});
  EXPECT_EQ(opened_away_and_back(), R"("ready")");
  (void)app->await(previewed);
}

// The preview gives up on a drive that does not answer, and counts its photos among those that
// cannot be reached.
TEST_F(BesideASlowDrive, ATrashPreviewGivesUpOnADriveThatDoesNotAnswer) {
  drive_request({{"slow_drive", Object{{"path", photos.native()}, {"own_drive", true}}}});
  const std::uint64_t previewed = app->send(
      {{"invoke", "catalog_grid_trash_preview"},
       {"args", Object{{"request", Object{{"image_ids", json::Array(ids.begin(), ids.end())}}}}}});
  const bool answered = answers_within(previewed, std::chrono::seconds(15));
  drive_request({{"slow_drive", nullptr}});
  ASSERT_TRUE(answered) << "the preview waited for the drive";
  const Value preview = must(app->await(previewed));
  EXPECT_EQ(preview["photo_count"], 3);
  EXPECT_EQ(preview["unavailable_photos"], 3);
}

// Show in Files gives up on a drive that does not answer, and says the photo is out of reach.
TEST_F(BesideASlowDrive, ShowingAPhotoInFilesGivesUpOnItsDrive) {
  drive_request({{"slow_drive", Object{{"path", photos.native()}, {"own_drive", true}}}});
  const std::uint64_t shown =
      app->send({{"invoke", "catalog_reveal_image"}, {"args", Object{{"imageId", ids[0]}}}});
  for (int tries = 0; tries < 500 && !app->has_answered(shown); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    drive_request({{"slow_drive_calls", true}});
  }
  const bool answered = app->has_answered(shown);
  drive_request({{"slow_drive", nullptr}});
  ASSERT_TRUE(answered) << "it waited for the drive";
  EXPECT_EQ(testing::must_fail(app->await(shown))["error"]["code"], "image_offline");
}

TEST_F(BesideASlowDrive, DecisionsLandWhilePhotosGoToTheTrash) {
  const Value trashed =
      must(while_held(photos, "catalog_grid_trash",
                      Object{{"request", Object{{"image_ids", json::Array{ids[0]}}}}}));
  EXPECT_EQ(trashed["photos"][0]["removed_from_catalog"], true);
  EXPECT_FALSE(std::filesystem::exists(photos / "1.jpg"));
}

// A trash that waits on a share keeps only the trashes of that drive waiting: a photo of the local
// disk goes to the trash meanwhile.
TEST_F(BesideASlowDrive, APhotoGoesToTheTrashWhileATrashOnAnotherDriveHangs) {
  const Path share = temp / "share";
  temp.write(share / "s.jpg", testing::jpeg_file({.seed = 7}));
  EXPECT_EQ(testing::import_in_place(*app, share)["kind"], "completed");
  const std::string on_share =
      std::to_string(one<std::int64_t>("SELECT id FROM images WHERE rel_path LIKE '%s.jpg'"));
  drive_request({{"slow_drive", Object{{"path", share.native()}, {"own_drive", true}}}});
  const auto trash = [&](const std::string& id) {
    return app->send({{"invoke", "catalog_grid_trash"},
                      {"args", Object{{"request", Object{{"image_ids", json::Array{id}}}}}}});
  };
  const std::uint64_t held = trash(on_share);
  drive_request({{"slow_drive_reached", true}});
  const std::uint64_t local = trash(ids[0]);
  for (int tries = 0; tries < 500 && !app->has_answered(local); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    drive_request({{"slow_drive_calls", true}});
  }
  const bool answered = app->has_answered(local);
  drive_request({{"slow_drive", nullptr}});
  ASSERT_TRUE(answered) << "the trash waited for the one on the share";
  EXPECT_EQ(must(app->await(local))["photos"][0]["removed_from_catalog"], true);
  EXPECT_EQ(must(app->await(held))["photos"][0]["removed_from_catalog"], true);
}

// A move to the Trash whose share stops answering as the photo's files move is given up on at its
// limit, holding nothing of the library meanwhile: a decision lands and the library opens again.
// The photo stays listed with its notes, since its file may still go, and may not be trashed again
// until that move ends, which then settles it as a move in time would.
TEST_F(BesideASlowDrive, AMoveThatHangsIsGivenUpOnAndSettledOnceItEnds) {
  const Path share = temp / "share";
  temp.write(share / "s.jpg", testing::jpeg_file({.seed = 7}));
  EXPECT_EQ(testing::import_in_place(*app, share)["kind"], "completed");
  const std::int64_t id = one("SELECT id FROM images WHERE rel_path LIKE '%s.jpg'");
  choose_other_library();
  const auto trash = [&] {
    return app->send(
        {{"invoke", "catalog_grid_trash"},
         {"args", Object{{"request", Object{{"image_ids", json::Array{std::to_string(id)}}}}}}});
  };
  // The plan looks at the file once; the move's look at it waits.
  drive_request(
      {{"slow_drive",
        Object{{"path", (share / "s.jpg").native()}, {"own_drive", true}, {"after_looks", 1}}}});
  const std::uint64_t held = trash();
  drive_request({{"slow_drive_reached", true}});
  EXPECT_TRUE(decisions_land_within(std::chrono::seconds(1))) << "the decisions waited";
  EXPECT_EQ(app->ok("library_open")["kind"], "ready");
  app->pick(temp / "library");
  app->ok("library_choose_folder");
  // Its opening finishes what moves noted, and gives up on the share too.
  const std::uint64_t back = app->send({{"invoke", "library_open"}, {"args", Object{}}});
  const bool reopened = answers_within(back, std::chrono::seconds(8));
  const bool answered = answers_within(held, std::chrono::seconds(20));
  if (!reopened || !answered) drive_request({{"slow_drive", nullptr}});
  const testing::Driver::Answer again = app->await(back);
  EXPECT_EQ(json::write(again ? (*again)["kind"] : again.error()), R"("ready")");
  ASSERT_TRUE(reopened && answered) << "the opening or the move waited for the share";
  const Value photo = must(app->await(held))["photos"][0];
  EXPECT_EQ(photo["not_answering"], true);
  EXPECT_EQ(photo["removed_from_catalog"], false);
  EXPECT_EQ(one("SELECT COUNT(*) FROM images WHERE id = ?1", id), 1);
  EXPECT_EQ(one("SELECT COUNT(*) FROM trash_pending WHERE image_id = ?1", id), 1);
  const testing::Driver::Answer refused = app->await(trash());
  drive_request({{"slow_drive", nullptr}});
  ASSERT_FALSE(refused) << "the photo went to the Trash a second time";
  EXPECT_EQ(refused.error()["error"]["code"], "trash_not_answering");

  // The move given up on ends once the share answers, and its photo leaves the library then.
  for (int tries = 0; tries < 500 && one("SELECT COUNT(*) FROM images WHERE id = ?1", id) > 0;
       ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(one("SELECT COUNT(*) FROM images WHERE id = ?1", id), 0);
  EXPECT_EQ(one("SELECT COUNT(*) FROM trash_pending"), 0);
  EXPECT_FALSE(std::filesystem::exists(share / "s.jpg"));
}

TEST_F(BesideASlowDrive, DecisionsLandWhileAnImportStarts) {
  const Path card = temp / "card";
  temp.write(card / "DSC_1.JPG", testing::jpeg_file({.seed = 9}));
  const Value token = testing::pick_source(*app, card);
  const Object start{{"token", token},
                     {"grouping", testing::parse_json(testing::one_shoot)},
                     {"mode", "in_place"}};
  const Value started = must(while_held(card, "import_start_source", Object{{"request", start}}));
  EXPECT_EQ(testing::await_job(*app, started["job_id"])["kind"], "completed");
}

// A copy's start looks at its destination while it keeps other starts out.
TEST_F(BesideASlowDrive, DecisionsAndTheImportsLandWhileACopyStarts) {
  const Path pictures = temp / "pictures";
  const Object start = copy_from_card_into("pictures");
  // The page asks after the imports all the while.
  const Value started =
      must(while_held(pictures, "import_start_source", Object{{"request", start}},
                      [&] { EXPECT_EQ(app->ok("import_running"), json::Array()); }));
  EXPECT_EQ(testing::await_job(*app, started["job_id"])["kind"], "completed");
}

// A copy's start keeps the other starts, and a shoot's removal, out while it looks at its
// destination, but gives up on a drive that does not answer.
TEST_F(BesideASlowDrive, AShootIsRemovedWhileACopysDestinationHangs) {
  const Path pictures = temp / "pictures";
  const Object start = copy_from_card_into("pictures");
  const Value shoot = app->ok("shoots_create")["shoot_id"];
  drive_request({{"slow_drive", Object{{"path", pictures.native()}}}});
  const std::uint64_t started =
      app->send({{"invoke", "import_start_source"}, {"args", Object{{"request", start}}}});
  drive_request({{"slow_drive_reached", true}});
  EXPECT_EQ(request("shoots_remove", Object{{"shoot_id", shoot}})["changed"], true);
  EXPECT_EQ(testing::must_fail(app->await(started))["error"]["code"], "location_unavailable");
  drive_request({{"slow_drive", nullptr}});
}

// Into a folder of a root that the library has: the start looks at that folder in its root before
// it holds the catalog, and under it checks only that the roots are as it found them.
TEST_F(BesideASlowDrive, DecisionsLandWhileACopyStartsIntoALibraryFolder) {
  const Path shoots = photos / "shoots";
  const Object start = copy_from_card_into("photos/shoots");
  drive_request({{"slow_drive", Object{{"path", shoots.native()}, {"only_from_parent", true}}}});
  const std::uint64_t started =
      app->send({{"invoke", "import_start_source"}, {"args", Object{{"request", start}}}});
  drive_request({{"slow_drive_reached", true}});
  decide_on_every_photo();
  drive_request({{"slow_drive", nullptr}});
  EXPECT_EQ(testing::await_job(*app, must(app->await(started))["job_id"])["kind"], "completed");
}

TEST_F(BesideASlowDrive, DecisionsLandWhileASettingLooksAtItsFolder) {
  const Path backup = temp / "backup";
  (void)temp.dir("backup");
  app->pick(backup);
  EXPECT_EQ(app->ok("settings_choose_backup_location", R"({"sources": []})")["state"], "ready");
  EXPECT_EQ(must(while_held(backup, "settings_set_backup_enabled", Object{{"enabled", true}})),
            true);
}

// The backup folder, chosen while its drive answered, and the call that turns backups on once it
// has stopped answering, which waits on the drive's look until the drive answers or the look's
// limit is over.
std::uint64_t turn_backups_on_while_their_drive_hangs(BesideASlowDrive& test) {
  const Path backup = test.temp / "backup";
  (void)test.temp.dir("backup");
  test.app->pick(backup);
  EXPECT_EQ(test.app->ok("settings_choose_backup_location", R"({"sources": []})")["state"],
            "ready");
  test.drive_request({{"slow_drive", Object{{"path", backup.native()}, {"own_drive", true}}}});
  const std::uint64_t switched = test.app->send(
      {{"invoke", "settings_set_backup_enabled"}, {"args", Object{{"enabled", true}}}});
  test.drive_request({{"slow_drive_reached", true}});
  return switched;
}

// The backup switch is no change to the library, so a switch of library passes it; the quit lets
// it land first, which it does once its look has given up on the drive.
TEST_F(BesideASlowDrive, ALibraryOpensAndAQuitIsAnsweredWhileTheBackupsDriveHangs) {
  choose_other_library();
  const std::uint64_t switched = turn_backups_on_while_their_drive_hangs(*this);
  EXPECT_EQ(app->ok("library_open")["kind"], "ready");
  EXPECT_FALSE(app->has_answered(switched)) << "the switch of library waited for the setting";

  drive_request({{"quit", true}});
  const Value asked = app->next_event("quit-requested");
  EXPECT_EQ(must(app->await(app->send(
                {{"invoke", "quit_reply"},
                 {"args", Object{{"request", asked["request"]}, {"decision", "keep_open"}}}}))),
            true);
  const Value refused = testing::must_fail(app->await(switched))["error"];
  EXPECT_EQ(refused["code"], "unavailable");
  EXPECT_EQ(refused["message"], "The backup folder's drive does not answer");
  EXPECT_EQ(app->ok("settings_import_copy_options")["backup"]["state"], "not_answering");
  drive_request({{"slow_drive", nullptr}});
  EXPECT_EQ(app->ok("settings_import_copy_options")["backup_enabled"], false);
}

// An import reads the backup switch as it was left, and so waits for it, but only for as long as
// the switch's look at the drive may take.
TEST_F(BesideASlowDrive, AnImportStartsWhileTheBackupsDriveHangs) {
  const Path card = temp / "card";
  temp.write(card / "DSC_1.JPG", testing::jpeg_file({.seed = 9}));
  const Value token = testing::pick_source(*app, card);
  const std::uint64_t switched = turn_backups_on_while_their_drive_hangs(*this);
  const Object start{{"token", token},
                     {"grouping", testing::parse_json(testing::one_shoot)},
                     {"mode", "in_place"}};
  const Value started = must(app->await(
      app->send({{"invoke", "import_start_source"}, {"args", Object{{"request", start}}}})));
  EXPECT_TRUE(app->has_answered(switched));
  EXPECT_EQ(testing::await_job(*app, started["job_id"])["kind"], "completed");
  drive_request({{"slow_drive", nullptr}});
}

// Leaving a library does not wait for an import start that waits on its destination's drive: the
// start belongs to the library that it was made in.
TEST_F(BesideASlowDrive, ALibraryIsLeftWhileACopyStartWaitsOnItsDrive) {
  const Path pictures = temp / "pictures";
  const Object start = copy_from_card_into("pictures");
  choose_other_library();
  drive_request({{"slow_drive", Object{{"path", pictures.native()}}}});
  const std::uint64_t started =
      app->send({{"invoke", "import_start_source"}, {"args", Object{{"request", start}}}});
  drive_request({{"slow_drive_reached", true}});
  EXPECT_EQ(app->ok("library_open")["kind"], "ready");
  EXPECT_EQ(app->ok("library_status")["kind"], "ready");
  drive_request({{"slow_drive", nullptr}});
  (void)app->await(started);
}

// A start looks at the library's folders, in the order of their ids, to place the card's copy: one
// whose drive hangs is judged by its path, as one whose drive is away, and the card is copied.
TEST_F(BesideASlowDrive, ACardIsCopiedWhileAFolderOfTheLibraryBeforeItsDestinationHangs) {
  const Object start = copy_from_card_into("pictures");
  drive_request({{"slow_drive", Object{{"path", photos.native()}, {"own_drive", true}}}});
  const std::uint64_t started =
      app->send({{"invoke", "import_start_source"}, {"args", Object{{"request", start}}}});
  for (int tries = 0; tries < 500 && !app->has_answered(started); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    app->ok("library_status");  // Reads the answers that came meanwhile.
  }
  ASSERT_TRUE(app->has_answered(started)) << "the start waited for the hung folder";
  EXPECT_EQ(testing::await_job(*app, must(app->await(started))["job_id"])["kind"], "completed");
  drive_request({{"slow_drive", nullptr}});
}

// A folder of the library whose drive answers the start's first looks, its probe among them, and
// then stops answering: the
// start's further looks there give up at their limit and judge the folder by its path, so that the
// card is copied while the drive still hangs, and the start keeps the catalog free meanwhile.
TEST_F(BesideASlowDrive, ACardIsCopiedWhileAFolderOfTheLibraryStopsAnsweringAfterItsProbe) {
  const Object start = copy_from_card_into("pictures");
  drive_request(
      {{"slow_drive", Object{{"path", photos.native()}, {"after_looks", 2}, {"own_drive", true}}}});
  const std::uint64_t started =
      app->send({{"invoke", "import_start_source"}, {"args", Object{{"request", start}}}});
  drive_request({{"slow_drive_reached", true}});
  EXPECT_TRUE(decisions_land_within(std::chrono::seconds(1)));
  for (int tries = 0; tries < 500 && !app->has_answered(started); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    drive_request({{"slow_drive_calls", true}});
  }
  ASSERT_TRUE(app->has_answered(started)) << "the start waited for the hung folder";
  EXPECT_EQ(testing::await_job(*app, must(app->await(started))["job_id"])["kind"], "completed");
  drive_request({{"slow_drive", nullptr}});
}

// Into a folder of the library, which stops answering once the start has found it and looked in
// it, six looks in all: what the job records of it, read next, is read before the catalog is held,
// so decisions land while that read waits.
TEST_F(BesideASlowDrive, DecisionsLandWhileAnImportInAFolderOfTheLibraryReadsItsIdentity) {
  temp.write(photos / "day/DSC_1.JPG", testing::jpeg_file({.seed = 9}));
  const Object start{{"token", testing::pick_source(*app, photos / "day")},
                     {"grouping", testing::parse_json(testing::one_shoot)},
                     {"mode", "in_place"}};
  drive_request(
      {{"slow_drive",
        Object{{"path", (photos / "day").native()}, {"after_looks", 6}, {"own_drive", true}}}});
  const std::uint64_t started =
      app->send({{"invoke", "import_start_source"}, {"args", Object{{"request", start}}}});
  drive_request({{"slow_drive_reached", true}});
  const bool landed = decisions_land_within(std::chrono::seconds(1));
  drive_request({{"slow_drive", nullptr}});
  EXPECT_TRUE(landed) << "the decisions waited for the start";
  EXPECT_EQ(testing::await_job(*app, must(app->await(started))["job_id"])["kind"], "completed");
}

// A switch holds the library's state while it opens the new library's folders, and the status is
// told meanwhile: the library that is open until the switch is done.
TEST_F(BesideASlowDrive, TheStatusIsToldWhileASwitchWaitsOnADrive) {
  const Path away = temp / "away";
  (void)temp.dir("away");
  choose_other_library(away);
  const Value before = app->ok("library_status");
  drive_request({{"slow_drive", Object{{"path", away.native()}}}});
  const std::uint64_t opened = app->send({{"invoke", "library_open"}, {"args", Object{}}});
  drive_request({{"slow_drive_reached", true}});
  EXPECT_EQ(app->ok("library_status"), before);
  drive_request({{"slow_drive", nullptr}});
  EXPECT_EQ(must(app->await(opened))["kind"], "ready");
}

// Photos in a folder of the library that is a share of its own, `on_share` the first of them,
// beside photos on the local disk, `local` the first of those.
struct ZoomsBesideASlowShare : ::testing::Test, testing::DrivenCatalog {
  Path share = temp / "photos/share";
  testing::Added on_share;
  std::vector<testing::Added> all_on_share;
  testing::Added local;
  std::vector<testing::Added> all_local;

  explicit ZoomsBesideASlowShare(int count = 1, int local_count = 1) {
    const auto add = [&](const std::string& path, int seed) {
      temp.write("photos/" + path, testing::jpeg_file({.size = {600, 400},
                                                       .seed = static_cast<std::uint32_t>(seed)}));
      return add_photo({.path = path});
    };
    for (int i = 0; i < count; ++i) all_on_share.push_back(add(fmt::format("share/a{}.jpg", i), i));
    for (int i = 0; i < local_count; ++i)
      all_local.push_back(add(fmt::format("b{}.jpg", i), 99 - i));
    on_share = all_on_share.front();
    local = all_local.front();
    launch_settled();
  }

  Value drive_request(Object request) { return must(app->await(app->send(std::move(request)))); }
  // The calls that have come to the slow drive since it was set, of every kind.
  std::uint64_t slow_calls() {
    const Value calls = drive_request({{"slow_drive_calls", true}});
    std::uint64_t count = 0;
    for (const json::Member& call : *calls.as_object()) {
      count += json::from_value<std::uint64_t>(call.value).ok().value_or(0);
    }
    return count;
  }
  std::uint64_t zoom(const testing::Added& photo) {
    return app->send({{"fetch", fmt::format("vrn://localhost/dzi/{}.dzi", photo.id)}});
  }
};

// A 100 % zoom whose original a slow share gives slowly holds up no zoom of another photo: the one
// thread that builds goes on while the read goes on beside it, and the slow zoom is answered once
// its read ends, however long that takes while the share gives it piece by piece.
TEST_F(ZoomsBesideASlowShare, AZoomOfALocalPhotoIsNotHeldBehindTheReadOfOneOnTheShare) {
  using namespace std::chrono_literals;
  drive_request({{"slow_drive", Object{{"path", share.native()}, {"own_drive", true}}}});
  const std::uint64_t slow = zoom(on_share);
  drive_request({{"slow_drive_reached", true}});
  const std::uint64_t quick = zoom(local);
  for (const auto until = std::chrono::steady_clock::now() + 5s;
       !app->has_answered(quick) && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(20ms);
    drive_request({{"slow_drive_calls", true}});
  }
  const bool answered = app->has_answered(quick);
  drive_request(
      {{"slow_drive", Object{{"path", share.native()}, {"delay_ms", 1000}, {"own_drive", true}}}});
  EXPECT_TRUE(answered) << "the local zoom waited for the share's read";
  EXPECT_EQ(must(app->await(quick))["status"], 200);
  EXPECT_EQ(must(app->await(slow))["status"], 200);
  drive_request({{"slow_drive", nullptr}});
}

// A folder of the library on a share, with two photos, beside one on the local disk.
struct TilesBesideALetGoFolder : ::testing::Test, testing::DrivenCatalog {
  Path share = temp / "share";
  testing::Added zoomed;    // Its pyramid is kept.
  testing::Added unzoomed;  // Its pyramid is to be built.
  testing::Added local;

  TilesBesideALetGoFolder() {
    const std::int64_t root = add_root(share / "photos");
    temp.write(share / "photos/a.jpg", testing::jpeg_file({.size = {600, 400}, .seed = 1}));
    zoomed = add_photo({.path = "a.jpg", .root_id = root});
    temp.write(share / "photos/b.jpg", testing::jpeg_file({.size = {600, 400}, .seed = 2}));
    unzoomed = add_photo({.path = "b.jpg", .root_id = root});
    const std::int64_t here = add_root(temp / "photos");
    temp.write("photos/c.jpg", testing::jpeg_file({.size = {600, 400}, .seed = 3}));
    local = add_photo({.path = "c.jpg", .root_id = here});
    launch_settled();
  }

  Value drive_request(Object request) { return must(app->await(app->send(std::move(request)))); }
  std::uint64_t fetch(const std::string& url) { return app->send({{"fetch", url}}); }
  std::string descriptor(const testing::Added& photo) {
    return fmt::format("vrn://localhost/dzi/{}.dzi", photo.id);
  }
  // Its smallest tile.
  std::string tile(const testing::Added& photo) {
    return fmt::format("vrn://localhost/dzi/{}_files/0/0_0.jpg", photo.id);
  }
};

// While a let-go folder on a share that takes 1.8 s a call opens again for a zoom, a kept tile and
// descriptor of its photos are served at once, with no folder, and a local photo's zoom is not held
// behind the opening.
TEST_F(TilesBesideALetGoFolder, AKeptTileAndALocalZoomAreNotHeldWhileItOpensAgain) {
  using namespace std::chrono_literals;
  drive_request(
      {{"slow_drive", Object{{"path", share.native()}, {"delay_ms", 0}, {"own_drive", true}}}});
  ASSERT_EQ(app->fetch(descriptor(zoomed))["status"], 200);
  ASSERT_EQ(app->fetch(tile(zoomed))["status"], 200);
  // Let go once idle for 2 s, at a look every 3 s.
  std::this_thread::sleep_for(7s);
  drive_request(
      {{"slow_drive", Object{{"path", share.native()}, {"delay_ms", 1800}, {"own_drive", true}}}});
  const std::uint64_t opening = fetch(descriptor(unzoomed));
  drive_request({{"slow_drive_reached", true}});
  const auto began = std::chrono::steady_clock::now();
  const std::vector<std::uint64_t> quick{fetch(descriptor(zoomed)), fetch(tile(zoomed)),
                                         fetch(descriptor(local))};
  std::vector<Duration> took(quick.size());
  for (std::size_t i = 0; i < quick.size(); ++i) {
    while (!app->has_answered(quick[i]) && std::chrono::steady_clock::now() - began < 10s) {
      std::this_thread::sleep_for(10ms);
      (void)drive_request({{"slow_drive_calls", true}});
    }
    took[i] = std::chrono::steady_clock::now() - began;
  }
  for (std::size_t i = 0; i < quick.size(); ++i) {
    EXPECT_LT(took[i], 1500ms) << "request " << i << " waited for the folder's opening";
    EXPECT_EQ(must(app->await(quick[i]))["status"], 200) << i;
  }
  EXPECT_EQ(must(app->await(opening))["status"], 200);
  drive_request({{"slow_drive", nullptr}});
}

// One photo more on the share than it has places for calls.
struct ZoomsBesideAFullShare : ZoomsBesideASlowShare {
  ZoomsBesideAFullShare() : ZoomsBesideASlowShare(static_cast<int>(files::Drive::places) + 1) {}
};

// Zooms of the share's photos whose reads take every place on the share hold up no zoom of a
// local photo: the zoom that waits for a place waits beside the one thread that builds.
TEST_F(ZoomsBesideAFullShare, AZoomOfALocalPhotoIsNotHeldBehindOneThatWaitsForAPlaceOnTheShare) {
  using namespace std::chrono_literals;
  drive_request({{"slow_drive", Object{{"path", share.native()}, {"own_drive", true}}}});
  std::vector<std::uint64_t> held;
  for (const testing::Added& photo : all_on_share) held.push_back(zoom(photo));
  const auto reads_held = [&] { return slow_calls(); };
  for (const auto until = std::chrono::steady_clock::now() + 5s;
       reads_held() < files::Drive::places && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GE(reads_held(), files::Drive::places) << "the share's reads did not take its places";
  std::this_thread::sleep_for(200ms);  // The last of the share's zooms comes to its turn.
  const std::uint64_t quick = zoom(local);
  for (const auto until = std::chrono::steady_clock::now() + 3s;
       !app->has_answered(quick) && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(20ms);
    (void)reads_held();
  }
  const bool answered = app->has_answered(quick);
  drive_request({{"slow_drive", nullptr}});
  EXPECT_TRUE(answered) << "the local zoom waited for a place on the share";
  EXPECT_EQ(must(app->await(quick))["status"], 200);
  for (const std::uint64_t zoomed : held) EXPECT_EQ(must(app->await(zoomed))["status"], 200);
}

// Two photos on a share mounted inside the library's folder, beside two on the local disk that
// holds the folder.
struct AShareInsideALocalFolder : ZoomsBesideASlowShare {
  AShareInsideALocalFolder() : ZoomsBesideASlowShare(2, 2) {}

  std::uint64_t trash(const std::vector<std::int64_t>& photos) {
    json::Array ids;
    for (const std::int64_t id : photos) ids.emplace_back(std::to_string(id));
    return app->send({{"invoke", "catalog_grid_trash"},
                      {"args", Object{{"request", Object{{"image_ids", std::move(ids)}}}}}});
  }
  bool answers_within(std::uint64_t sent, std::chrono::milliseconds patience) {
    return answered_within(*app, sent, patience);
  }
};

// A trash waits its turn only on the drives that hold its photos, and plans each drive's photos on
// that drive: while the share hangs, a local photo goes to the Trash at once beside a trash of one
// of the share's, and with one of the share's in the same trash.
TEST_F(AShareInsideALocalFolder, ALocalPhotoGoesToTheTrashWhileTheShareHangs) {
  using namespace std::chrono_literals;
  drive_request({{"slow_drive", Object{{"path", share.native()}, {"own_drive", true}}}});
  const std::uint64_t held = trash({all_on_share[0].id});
  drive_request({{"slow_drive_reached", true}});
  const std::uint64_t beside = trash({all_local[0].id});
  const bool answered_beside = answers_within(beside, 3s);
  EXPECT_TRUE(answered_beside) << "the local trash waited for the share's turn";
  // Past the limit of the share's move, with time to spare for a loaded machine.
  const std::uint64_t together = trash({all_on_share[1].id, all_local[1].id});
  const bool answered_together = answers_within(together, 40s);
  drive_request({{"slow_drive", nullptr}});
  ASSERT_TRUE(answered_beside && answered_together);
  EXPECT_EQ(must(app->await(beside))["photos"][0]["removed_from_catalog"], true);
  const Value both = must(app->await(together));
  EXPECT_EQ(both["photos"][0]["removed_from_catalog"], false);
  EXPECT_EQ(both["photos"][1]["removed_from_catalog"], true) << json::write(both);
  (void)app->await(held);
}

// Show in Files finds a local photo while looks at the share's photos hang, as many as the share
// has places for: the share's calls take the share's places, not the local disk's.
TEST_F(AShareInsideALocalFolder, ALocalPhotoIsShownInFilesWhileTheShareHangs) {
  using namespace std::chrono_literals;
  drive_request({{"slow_drive", Object{{"path", share.native()}, {"own_drive", true}}}});
  std::vector<std::uint64_t> held;
  for (std::size_t i = 0; i < files::Drive::places; ++i) {
    held.push_back(app->send({{"invoke", "catalog_reveal_image"},
                              {"args", Object{{"imageId", std::to_string(on_share.id)}}}}));
  }
  const auto calls_held = [&] { return slow_calls(); };
  for (const auto until = std::chrono::steady_clock::now() + 2s;
       calls_held() < files::Drive::places && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GE(calls_held(), files::Drive::places) << "the looks at the share did not reach it";
  const testing::Driver::Answer shown =
      app->invoke("catalog_reveal_image", Object{{"imageId", std::to_string(local.id)}});
  drive_request({{"slow_drive", nullptr}});
  EXPECT_TRUE(shown) << json::write(shown.error());
  for (const std::uint64_t look : held) (void)app->await(look);
}

}  // namespace
}  // namespace vorlen::shell

namespace vorlen::shell {
namespace {

using json::Object;
using testing::must;

// Work of a library that still waits on a drive when the library is left holds none of that
// library's connections meanwhile, so that it can be opened again at once.
struct LeftWorkOnAHungDrive : ::testing::Test, testing::DrivenCatalog {
  Path photos = temp / "photos";

  // Opens `folder`, a library made there unless it is this one: its kind, or the refusal.
  std::string open_library(const Path& folder) {
    if (folder != temp / "library") testing::create_library(folder);
    app->pick(folder);
    app->ok("library_choose_folder");
    const testing::Driver::Answer opened = app->invoke("library_open");
    return json::write(opened ? (*opened)["kind"] : opened.error());
  }
  // Every call below the folder's top waits, so that the folder itself opens.
  void hang_below_the_top() {
    must(app->await(app->send({{"slow_drive", Object{{"path", (photos / "day").native()}}}})));
  }
  // Launched with the drive hanging once work of the opening reaches it, the library is left for
  // another and opened again while that work still waits.
  void opens_again_while_its_drive_hangs() {
    launch({}, [&](testing::Driver&) { hang_below_the_top(); });
    must(app->await(app->send({{"slow_drive_reached", true}})));
    EXPECT_EQ(open_library(temp / "other"), R"("ready")");
    EXPECT_EQ(open_library(temp / "library"), R"("ready")");
    must(app->await(app->send({{"slow_drive", nullptr}})));
  }
};

TEST_F(LeftWorkOnAHungDrive, TheLibraryOpensAgainWhileItsIdentityCheckWaitsOnTheDrive) {
  temp.write(photos / "day/1.jpg", testing::jpeg_file({.seed = 1}));
  add_photo({.path = "day/1.jpg"});
  run("INSERT OR IGNORE INTO derived_version (name, version) VALUES ('pair_repair', 1)");
  opens_again_while_its_drive_hangs();
}

// A folder of an earlier version learns what it is from one of its photos, found at its path by
// its recorded size and fingerprint: that look too waits on the drive with no connection held.
TEST_F(LeftWorkOnAHungDrive, TheLibraryOpensAgainWhileAFolderIsKnownByItsPhotos) {
  temp.write(photos / "day/1.jpg", testing::jpeg_file({.seed = 1}));
  const testing::Added photo = add_photo({.path = "day/1.jpg"});
  run("UPDATE image_meta SET file_size = 1, quick_fp = 'recorded' WHERE image_id = ?1", photo.id);
  run("UPDATE roots SET identity = NULL");
  run("INSERT OR IGNORE INTO derived_version (name, version) VALUES ('pair_repair', 1)");
  opens_again_while_its_drive_hangs();
}

}  // namespace
}  // namespace vorlen::shell
