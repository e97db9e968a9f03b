#include <gmock/gmock.h>

#include <latch>
#include <thread>

#include "base/scope_exit.h"
#include "files/drive.h"
#include "native/browse/online_roots.h"
#include "preview/store/preview_store.h"
#include "testing/driven_catalog.h"
#include "testing/fake_clock.h"

namespace vorlen::browse {
namespace {

using json::Object;
using json::Value;
using testing::parse_json;

// In order of capture: 1, 2, and the pair of JPEG 3 and RAW 4.
struct BrowseCommands : ::testing::Test, testing::DrivenCatalog {
  BrowseCommands() {
    temp.write("photos/day/a.jpg", "a");
    add_photo({"day/a.jpg", 100});
    add_photo({"day/b.jpg", 200});
    add_photo({"day/c.jpg", 300});
    raw = add_photo({"day/c.CR3", 300}).uid;
    pair(3, 4);
    shoot = add_shoot("Wedding", {1, 2, 3, 4}).uid;
  }

  static Object window(const Value& grid) {
    return {{"token", grid["token"]}, {"offset", 0}, {"limit", 500}};
  }
  void set_cull(const char* id, const char* cull) {
    request("catalog_set_cull", Object{{"image_ids", json::Array{id}}, {"cull", cull}});
  }

  std::string raw;
  std::string shoot;
};

TEST_F(BrowseCommands, ATokenLastsAsLongAsItsPositionsAndAnOrderKeyUntilAPhotoAppears) {
  launch_settled();
  const Value first = prepare_grid(shoot, true);
  set_cull("1", "pick");
  EXPECT_EQ(prepare_grid(shoot, true)["token"], first["token"]);

  set_cull("2", "reject");
  EXPECT_EQ(refusal("catalog_grid_window", window(first)), "grid_snapshot_expired");
  const Value hidden = prepare_grid(shoot, true);
  EXPECT_EQ(hidden["order_key"], first["order_key"]);
  EXPECT_EQ(request("catalog_grid_resolve", Object{{"token", hidden["token"]}, {"id", "2"}}),
            parse_json(R"({"id": "3", "position": "1", "canonical_id": "2", "exact": false})"));
  EXPECT_EQ(request("catalog_grid_timeline", Object{{"token", hidden["token"]}, {"width", 9}}),
            parse_json(R"({"bins": [1, 0], "total": "2", "counts": ["1", "1", "0", "0"]})"));

  set_cull("2", "maybe");
  const Value shown = prepare_grid(shoot, true);
  EXPECT_EQ(shown["order_key"], shown["token"]);
  request("shoots_set_skipped", Object{{"shoot_id", shoot}, {"skipped", true}});
  const Value reread = prepare_grid(shoot, true);
  EXPECT_NE(reread["token"], shown["token"]);
  EXPECT_EQ(reread["order_key"], shown["order_key"]);
}

TEST_F(BrowseCommands, TheLibrarysGridIsReadAsItOpensInTheSortThatTheGridWasLeftIn) {
  temp.write(testing::Driver::data_folder(temp.path()) / "ui-preferences.json", R"({
    "version": 1, "local_storage_imported": true,
    "values": {"vorlen.grid.view": "{\"sort\": \"filename\", \"descending\": true}"}})");
  launch_settled();
  const Object ahead{{"token", "1"}, {"offset", 0}, {"limit", 500}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!app->invoke("catalog_grid_window", Object{{"request", ahead}}) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const Value photos = request("catalog_grid_window", ahead);
  std::vector<Value> names;
  for (const Value& photo : *photos.as_array()) names.push_back(photo["filename"]);
  EXPECT_THAT(names, ::testing::ElementsAre("c.CR3", "b.jpg", "a.jpg"));

  const Object query{
      {"shoot_uid", nullptr}, {"hide_rejects", false}, {"sort", "filename"}, {"descending", true}};
  EXPECT_EQ(app->ok("catalog_grid_prepare", Object{{"query", query}})["token"], "1");
}

// The grid that a launch reads ahead: once it is there, the first window of the library's answers.
void await_read_ahead(testing::Driver& app) {
  const Object ahead{{"token", "1"}, {"offset", 0}, {"limit", 500}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!app.invoke("catalog_grid_window", Object{{"request", ahead}}) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A verdict written behind the catalog's revision, which no edit of ours writes alone, tells a
// layout kept from the last run from one read afresh from the rows.
TEST_F(BrowseCommands, TheNextLaunchLaysOutTheGridKeptAtQuitUntilTheCatalogChanges) {
  const auto relaunch = [&] {
    ASSERT_EQ(app->quit(), 0);
    app.reset();
    launch();
    await_read_ahead(*app);
  };
  launch_settled();
  prepare_grid();
  set_cull("1", "pick");
  ASSERT_EQ(app->quit(), 0);
  app.reset();
  run("UPDATE images SET cull_effective = 3 WHERE id = 2");
  launch();
  await_read_ahead(*app);
  EXPECT_EQ(prepare_grid()["counts"], parse_json(R"(["2", "1", "0", "0"])"))
      << "the layout kept at the last quit is laid out, with the verdict given before it";

  run("UPDATE images SET cull = 2 WHERE id = 2");
  relaunch();
  EXPECT_EQ(prepare_grid()["counts"], parse_json(R"(["1", "1", "1", "0"])"))
      << "a verdict given since is read from the catalog";

  // A copy of the library is another catalog, which reads its own rows.
  run("UPDATE images SET cull_effective = 3 WHERE id = 1");
  run("PRAGMA wal_checkpoint(TRUNCATE)");
  ASSERT_EQ(app->quit(), 0);
  app.reset();
  std::filesystem::rename(temp / "library", temp / "moved");
  std::filesystem::copy(temp / "moved", temp / "library");
  launch();
  await_read_ahead(*app);
  EXPECT_EQ(prepare_grid()["counts"], parse_json(R"(["1", "0", "1", "1"])"));
}

TEST_F(BrowseCommands, AWindowShowsAPairByItsRawAndNoticesAPhotoThatHasGone) {
  launch_settled();
  const Value grid = prepare_grid();
  const Value photo = request("catalog_grid_window", window(grid))[2];
  EXPECT_EQ(photo["id"], "3");
  EXPECT_EQ(photo["pair_file_type"], "developed");
  EXPECT_EQ(photo["preview_path"], "/preview/4/" + raw + "/thumb");
  EXPECT_EQ(app->ok("catalog_image_details", R"({"id": "3"})")["pair"]["filename"], "c.jpg");

  run("DELETE FROM images WHERE id = 2");
  EXPECT_EQ(refusal("catalog_grid_window", window(grid)), "grid_snapshot_expired");
  const Object lost{{"token", prepare_grid()["token"]}, {"id", "2"}, {"old_position", "5"}};
  EXPECT_EQ(request("catalog_grid_resolve", lost)["position"], "1");
}

TEST_F(BrowseCommands, TheLastGridPageHasNoCursor) {
  launch_settled();
  const auto page = [&](const Value& after, int limit) {
    return request("catalog_grid_page",
                   Object{{"limit", limit}, {"after", after}, {"include_missing", false}});
  };
  const Value cursor = page(nullptr, 1)["next_cursor"];
  EXPECT_EQ(cursor, parse_json(R"({"capture_ts": "300", "id": "3"})"));
  EXPECT_EQ(page(cursor, 2)["items"][1]["logical_id"], "1");
  EXPECT_EQ(page(cursor, 2)["next_cursor"], Value());
}

TEST_F(BrowseCommands, FilePagesListBothFilesOfAPairAndEndWithAnEmptyOne) {
  launch_settled();
  const Value first = app->ok("catalog_first_page", R"({"limit": 2})");
  EXPECT_EQ(first["next_cursor"], parse_json(R"({"capture_ts": "300", "id": "3"})"));
  const Value rest =
      app->ok("catalog_next_page", Object{{"after", first["next_cursor"]}, {"limit", 9}});
  EXPECT_EQ(app->ok("catalog_next_page", Object{{"after", rest["next_cursor"]}, {"limit", 9}}),
            parse_json(R"({"rows": [], "next_cursor": null})"));
  EXPECT_EQ(app->ok("catalog_count_by_cull", R"({"cullEffective": "unflagged"})"), "4");
  EXPECT_EQ(app->ok("catalog_preview_path", R"({"imageId": "+04", "size": "full"})"),
            "/preview/4/" + raw + "/full");
}

TEST_F(BrowseCommands, BadRequestsAreRefusedWithTheirCode) {
  launch_settled();
  const std::array<std::array<const char*, 3>, 8> cases{{
      {"catalog_grid_window", R"({"token": "1", "offset": 0, "limit": 501})",
       "invalid_grid_request"},
      {"catalog_grid_window", R"({"token": "-1", "offset": 0, "limit": 1})",
       "invalid_grid_request"},
      {"catalog_grid_timeline", R"({"token": "+7", "width": 1})", "grid_snapshot_expired"},
      {"catalog_grid_page", R"({"limit": 1, "cull": 4, "include_missing": true})",
       "invalid_import_request"},
      {"catalog_grid_page", R"({"limit": 1, "after": {"id": " 1"}, "include_missing": true})",
       "invalid_cursor"},
      {"shoots_list_page", R"({"limit": 0, "cursor": "x"})", "page_size_out_of_range"},
      {"shoots_list_page", R"({"limit": 1, "cursor": "1.2.3"})", "invalid_cursor"},
      {"catalog_selection_details", R"({"ids": ["1", "0"]})", "invalid_id"},
  }};
  for (const auto& [command, fields, code] : cases)
    EXPECT_EQ(refusal(command, fields), code) << fields;
}

// A large selection is sent once and summed again by its name, in the opening that kept it.
TEST_F(BrowseCommands, ASelectionKeptUnderANameIsSummedAgainWithoutItsIds) {
  launch_settled();
  const auto sum = [&](const char* fields) { return request("catalog_selection_details", fields); };
  EXPECT_EQ(sum(R"({"ids": ["1", "2"], "selection": "s1"})")["count"], "2");
  set_cull("1", "pick");
  const Value again = sum(R"({"ids": [], "selection": "s1"})");
  EXPECT_EQ(again["count"], "2");
  EXPECT_EQ(again["picks"], "1");
  EXPECT_EQ(sum(R"({"ids": []})")["count"], "0") << "no name, no ids: nothing selected";
  EXPECT_EQ(refusal("catalog_selection_details", R"({"ids": [], "selection": "s2"})"),
            "selection_unknown");

  testing::create_library(temp / "other");
  testing::open_in(*app, temp / "other");
  testing::open_in(*app, temp / "library");
  EXPECT_EQ(refusal("catalog_selection_details", R"({"ids": [], "selection": "s1"})"),
            "selection_unknown")
      << "its ids name photos of the opening that kept them";
}

// A drive swapped for one with an older copy of the library, opened by hand at the same path, is
// another catalog, though its connection wrote as the last one did: neither its grid nor its shoot
// list is what was read before.
TEST_F(BrowseCommands, AnotherCatalogOpenedAtTheSamePathIsReadAfresh) {
  run("PRAGMA wal_checkpoint(TRUNCATE)");
  std::filesystem::copy(temp / "library", temp / "older");
  add_shoot("Later", {add_photo({"day/e.jpg", 500}).id});
  launch_settled();
  EXPECT_EQ(prepare_grid()["count"], "4");  // A pair shows once.
  EXPECT_EQ(request("shoots_list_page", R"({"limit": 5})")["library_photo_count"], "4");

  std::filesystem::rename(temp / "library", temp / "newer");
  std::filesystem::rename(temp / "older", temp / "library");
  testing::open_in(*app, temp / "library");
  EXPECT_EQ(prepare_grid()["count"], "3");
  const Value shoots = request("shoots_list_page", R"({"limit": 5})");
  EXPECT_EQ(shoots["library_photo_count"], "3");
  EXPECT_EQ(shoots["shoots"].as_array()->size(), 1U);
}

TEST_F(BrowseCommands, TheShootListSaysWhereEachShootsPhotosAre) {
  add_shoot("Away", {add_photo({.cull = 1, .root_id = add_root("/mnt/CARD/DCIM")}).id});
  launch_settled();
  const Value first = request("shoots_list_page", R"({"limit": 1})");
  EXPECT_EQ(first["library_photo_count"], "4");
  const Value& away = first["shoots"][0];
  EXPECT_EQ(away["availability"], "offline");
  EXPECT_EQ(away["drive_name"], "CARD");
  EXPECT_EQ(away["cull"], parse_json(R"({"kind": "culling", "times": "0"})"));

  const Value rest =
      request("shoots_list_page", Object{{"limit", 2}, {"cursor", first["next_cursor"]}});
  EXPECT_EQ(rest["shoots"][0]["availability"], "online");
  EXPECT_EQ(rest["shoots"][0]["shoot_date"], "100000");
  EXPECT_EQ(rest["next_cursor"], Value());
}

// A folder moved off a drive that is there is missing in the shoot list as in the folder list,
// rather than on a drive that is not connected; one whose drive is not there is offline in both.
TEST_F(BrowseCommands, AShootSaysWhereItsFolderIsAsTheFolderListDoes) {
  add_shoot("Moved", {add_photo({.root_id = add_root(temp / "Moved")}).id});
  add_shoot("Away", {add_photo({.root_id = add_root("/mnt/CARD/DCIM")}).id});
  std::filesystem::create_directories(temp / "Renamed");
  add_shoot("Renamed", {add_photo({.root_id = add_root(temp / "Renamed")}).id});
  launch_settled();
  // Moved after the library opened it.
  std::filesystem::rename(temp / "Renamed", temp / "Renamed again");
  const Value page = request("shoots_list_page", R"({"limit": 5})");
  const Value roots = request("catalog_list_roots", Object{});
  std::map<std::string, std::string> shoots;
  for (const Value& shoot : *page["shoots"].as_array()) {
    shoots[*shoot["name"].as_string()] = *shoot["availability"].as_string();
  }
  std::map<std::string, std::string> folders;
  for (const Value& folder : *roots.as_array()) {
    folders[*folder["name"].as_string()] = *folder["status"].as_string();
  }
  EXPECT_EQ(std::vector({shoots["Moved"], folders["Moved"]}),
            std::vector<std::string>(2, "missing"));
  EXPECT_EQ(std::vector({shoots["Renamed"], folders["Renamed"]}),
            std::vector<std::string>(2, "missing"));
  EXPECT_EQ(std::vector({shoots["Away"], folders["DCIM"]}), std::vector<std::string>(2, "offline"));
}

TEST_F(BrowseCommands, AFolderWhoseRowCannotBeReadLeavesOnlyItsShootsOffline) {
  const std::int64_t damaged = add_root("/mnt/CARD/DCIM");
  add_shoot("Away", {add_photo({.root_id = damaged}).id});
  run("UPDATE roots SET path = x'2f' WHERE id = ?1", damaged);
  launch_settled();
  const Value page = request("shoots_list_page", R"({"limit": 2})");
  ASSERT_EQ(page["shoots"].as_array()->size(), 2U) << json::to_text(page);
  EXPECT_EQ(page["shoots"][0]["availability"], "offline");
  EXPECT_EQ(page["shoots"][1]["availability"], "online");
  EXPECT_EQ(request("catalog_list_roots", Object{}).as_array()->size(), 1U);
}

TEST_F(BrowseCommands, AShootsCoverNamesItsPairsOtherFile) {
  launch_settled();
  const auto cover = [&] {
    const Value page = request("shoots_list_page", R"({"limit": 1})");
    const Value& wedding = page["shoots"][0];
    return std::pair(wedding["cover_image_id"], wedding["cover_pair_id"]);
  };
  EXPECT_EQ(cover(), std::pair(Value("1"), Value()));
  run("UPDATE shoots SET cover_image_id = 4 WHERE uid = ?1", shoot);
  EXPECT_EQ(cover(), std::pair(Value("4"), Value("3")));
}

TEST_F(BrowseCommands, TheShootListFollowsEachDecisionUndoAndOutsideWriteInTheShootsTheyTouch) {
  // A shoot may hold a pair by either file; the decision names the pair by its owner.
  const std::string raws = add_shoot("Raws", {4}).uid;
  const std::string other = add_shoot("Other", {add_photo({"day/d.jpg", 400}).id}).uid;
  launch_settled();
  // Each shoot's name, picks and cover, read in pages of two as the sidebar reads them.
  const auto picks = [&] {
    std::map<std::string, std::string> counts;
    Value cursor = nullptr;
    do {
      const Value page = request("shoots_list_page", Object{{"limit", 2}, {"cursor", cursor}});
      for (const Value& listed : *page["shoots"].as_array()) {
        counts[*listed["id"].as_string()] = *listed["name"].as_string() + " " +
                                            *listed["pick_count"].as_string() + " " +
                                            json::to_text(listed["cover_image_id"]);
      }
      EXPECT_EQ(page["library_photo_count"], "4");
      cursor = page["next_cursor"];
    } while (!cursor.is_null());
    return counts;
  };
  using Counts = std::map<std::string, std::string>;
  EXPECT_EQ(
      picks(),
      (Counts{{shoot, R"(Wedding 0 "1")"}, {raws, R"(Raws 0 "3")"}, {other, R"(Other 0 "5")"}}));

  // The cover of a shoot without one of its own is its earliest pick.
  set_cull("4", "pick");
  EXPECT_EQ(
      picks(),
      (Counts{{shoot, R"(Wedding 1 "3")"}, {raws, R"(Raws 1 "3")"}, {other, R"(Other 0 "5")"}}));
  set_cull("1", "pick");
  EXPECT_EQ(
      picks(),
      (Counts{{shoot, R"(Wedding 2 "1")"}, {raws, R"(Raws 1 "3")"}, {other, R"(Other 0 "5")"}}));
  request("catalog_cull_undo", "{}");
  EXPECT_EQ(
      picks(),
      (Counts{{shoot, R"(Wedding 1 "3")"}, {raws, R"(Raws 1 "3")"}, {other, R"(Other 0 "5")"}}));
  request("shoots_rename", Object{{"shoot_id", raws}, {"name", "Raw files"}});
  EXPECT_EQ(picks(), (Counts{{shoot, R"(Wedding 1 "3")"},
                             {raws, R"(Raw files 1 "3")"},
                             {other, R"(Other 0 "5")"}}));

  // Another connection writes without a word to the application.
  run("UPDATE images SET cull = 1, cull_effective = 1 WHERE id = 5");
  EXPECT_EQ(picks(), (Counts{{shoot, R"(Wedding 1 "3")"},
                             {raws, R"(Raw files 1 "3")"},
                             {other, R"(Other 1 "5")"}}));
  // And once more, with a decision in another shoot before the list is read again.
  run("UPDATE images SET cull = 0, cull_effective = 0 WHERE id = 5");
  set_cull("1", "pick");
  EXPECT_EQ(picks(), (Counts{{shoot, R"(Wedding 2 "1")"},
                             {raws, R"(Raw files 1 "3")"},
                             {other, R"(Other 0 "5")"}}));
}

TEST_F(BrowseCommands, ShootFactsFollowTheRequestAndOutliveALostReader) {
  const std::string empty = add_shoot("Empty").uid;
  const std::string skipped = add_shoot("Skipped", {1}).uid;
  run("UPDATE shoots SET cull_skipped = 1, cull_passes = 3 WHERE uid = ?1", skipped);
  run("UPDATE images SET cull = 1 WHERE id = 1");
  launch_settled();
  const auto facts = [&] {
    return request("shoots_cull_facts",
                   Object{{"shoot_ids", json::Array{shoot, "no-such-shoot", empty, skipped}}});
  };
  const Value expected = parse_json(R"([
      {"id": ")" + shoot + R"(", "name": "Wedding", "cull": {"kind": "culling", "times": "0"},
       "shoot_date": "100000"},
      {"id": ")" + empty + R"(", "name": "Empty", "cull": {"kind": "not_started"},
       "shoot_date": null},
      {"id": ")" + skipped + R"(", "name": "Skipped", "cull": {"kind": "skipped"},
       "shoot_date": "100000"}])");
  EXPECT_EQ(facts(), expected);

  // Without its file under that name no second connection opens, but the writer still answers.
  std::filesystem::rename(temp / "library/catalog.sqlite", temp / "library/moved.sqlite");
  EXPECT_EQ(facts(), expected);
  EXPECT_EQ(request("shoots_list_page", R"({"limit": 5})")["total"], "3");

  const Value most = request("shoots_cull_facts", Object{{"shoot_ids", json::Array(1000, shoot)}});
  EXPECT_EQ(most.as_array()->size(), 1000);
  EXPECT_EQ(refusal("shoots_cull_facts", Object{{"shoot_ids", json::Array(1001, shoot)}}),
            "invalid_import_request");
}

TEST_F(BrowseCommands, AnOfflineShootHasCachedPreviewsWhenOneOfItsFirst256PhotosHasOne) {
  const std::int64_t away = add_root("/mnt/CARD/DCIM");
  std::vector<testing::Added> photos;
  std::vector<std::int64_t> ids;
  for (int n = 0; n < 257; ++n) ids.push_back(photos.emplace_back(add_photo({.root_id = away})).id);
  add_shoot("Away", ids);
  // Each launch sweeps away what other processes left half-written in the store, and this test is
  // another process: so its previews appear whole, with no file of its own staged beside them.
  const preview::PreviewStore store(testing::Driver::data_folder(temp.path()) / "previews");
  const auto place = [&](const preview::PreviewKey& key) {
    temp.write(testing::must(store.path_for(key)), "jpeg");
  };
  const auto cached = [&] {
    const Value page = request("shoots_list_page", R"({"limit": 2})");
    std::map<std::string, bool> answers;
    for (const Value& shoot : *page["shoots"].as_array())
      answers[*shoot["name"].as_string()] = *shoot["has_cached_previews"].as_bool();
    return answers;
  };
  launch_settled();
  place({photos.back().uid, preview::PreviewKind::thumb});
  place({raw, preview::PreviewKind::full, preview::PreviewVariant::raw});
  EXPECT_EQ(cached(), (std::map<std::string, bool>{{"Away", false}, {"Wedding", false}}));

  place({photos[255].uid, preview::PreviewKind::full});
  EXPECT_EQ(cached(), (std::map<std::string, bool>{{"Away", true}, {"Wedding", false}}));
}

TEST_F(BrowseCommands, AShootIsInTheCloudWhileItsPhoneOriginalsWait) {
  launch_settled();
  const auto availability = [&] {
    return request("shoots_list_page", R"({"limit": 1})")["shoots"][0]["availability"];
  };
  EXPECT_EQ(availability(), "online");
  run("INSERT INTO phone_photos (photo_uid, shoot_uid) SELECT uid, ?1 FROM images WHERE id = 2",
      shoot);
  EXPECT_EQ(availability(), "cloud");
  run("UPDATE phone_photos SET placed = 1");
  EXPECT_EQ(availability(), "online");
}

TEST_F(BrowseCommands, OnlyAFileThatIsPlainlyBeneathItsRootIsRevealed) {
  std::filesystem::create_symlink("a.jpg", temp / "photos/day/c.jpg");
  add_photo({.root_id = add_root(temp / "unplugged")});
  launch_settled();
  app->ok("catalog_reveal_image", R"({"imageId": "1"})");
  EXPECT_EQ(app->next_event("desktop")["target"], (temp / "photos/day/a.jpg").string());
  request("shoots_copy_path", Object{{"shoot_id", shoot}});
  EXPECT_EQ(app->next_event("desktop")["target"], (temp / "photos/day").string());
  for (const auto& [id, code] : {std::pair("2", "image_missing"),
                                 {"3", "path_refused"},
                                 {"5", "image_offline"},
                                 {"9", "not_found"}}) {
    EXPECT_EQ(app->error("catalog_reveal_image", Object{{"imageId", id}})["code"], code);
  }
}

// Whether `told` is set within five seconds.
bool told_soon(const std::atomic<int>& told, int times = 1) {
  for (int slice = 0; slice < 500 && told < times; ++slice) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return told >= times;
}

// A share's mount with nothing yet known of it, as at a launch.
auto a_share_at(std::string_view device, std::string_view mount_point) {
  files::set_mount_source([device = std::string(device), at = Path(mount_point)] {
    return files::MountTable{{{.device = device, .mount_point = at, .type = "nfs", .mount_id = 3}}};
  });
  return ScopeExit([] { files::set_mount_source(nullptr); });
}

// A share that hangs from its first call is taken for there while its first answer may still come,
// since nothing is known of it yet; once that is past, the page is told, and it does not answer,
// and is not asked again.
TEST(RootProbes, AVolumeThatHangsDoesNotAnswerAndIsNotAskedAgain) {
  const auto release = std::make_shared<std::latch>(1);
  const auto asked = std::make_shared<std::atomic<int>>(0);
  const testing::FakeClock clock;
  const auto hang = [=](const Path&, const files::MountTable&) {
    ++*asked;
    asked->notify_all();
    release->wait();
    return true;
  };
  const auto restore = a_share_at("nas:/hung", "/mnt/hung");
  std::atomic<int> told = 0;
  RootProbes probes(clock, hang, std::chrono::milliseconds(1), std::chrono::milliseconds(200));
  probes.tell_when_known([&] { ++told; });
  EXPECT_EQ(probes.online_roots({{1, "/mnt/hung/photos"}}), (RootReach{.online = {1}}))
      << "nothing is known of it yet";
  EXPECT_TRUE(told_soon(told)) << "the page was not told once its first answer was past waiting";
  for (int time = 0; time < 3; ++time) {
    EXPECT_EQ(probes.online_roots({{1, "/mnt/hung/photos"}}), (RootReach{.not_answering = {1}}));
    asked->wait(0);
    clock.advance(std::chrono::seconds(5));
  }
  EXPECT_EQ(*asked, 1);
  EXPECT_EQ(told, 1);
  release->count_down();
}

// A look at a drive that hangs at its first asking, until `release` counts down, and answers at
// once after; `asked` counts the looks.
struct FirstLookHangs {
  std::shared_ptr<std::latch> release = std::make_shared<std::latch>(1);
  std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);

  auto look() const {
    return [release = release, asked = asked](const Path&, const files::MountTable&) {
      if (++*asked == 1) release->wait();
      return true;
    };
  }
};

// A drive whose look outlived its patience is asked again once that look has ended, rather than
// told as not answering for as long as its answer is kept; what it was told meanwhile is what the
// listing of folders is given of its roots, and nothing of the roots it was not asked of.
TEST(RootProbes, ADriveThatDidNotAnswerIsAskedAgainOnceItsLookHasEnded) {
  const FirstLookHangs first;
  const testing::FakeClock clock;
  files::set_mount_source([&] {
    return files::MountTable{
        {{.device = "nas:/held", .mount_point = "/mnt/held", .type = "nfs", .mount_id = 4}}};
  });
  const ScopeExit restore([] { files::set_mount_source(nullptr); });
  // Not waiting for a first answer, so that the look that hangs is told as one not answered.
  RootProbes probes(clock, first.look(), std::chrono::milliseconds(20), Duration::zero());
  const catalog::RootInfo root{1, "/mnt/held/photos"};
  EXPECT_EQ(probes.online_roots({root}), (RootReach{.not_answering = {1}}));
  EXPECT_EQ(probes.told(root), RootProbes::Told::not_answering);
  EXPECT_EQ(probes.told({2, "/mnt/held/other"}), std::nullopt);
  EXPECT_EQ(probes.told({1, "/mnt/held/elsewhere"}), std::nullopt) << "another library's root 1";

  const files::DriveRef drive = files::drive_of(Path("/mnt/held"));
  first.release->count_down();
  while (drive->calls_under_way() > 0) std::this_thread::yield();
  // Its end is told just after its place is given back.
  for (int time = 0; time < 1000 && probes.told(root); ++time) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(probes.told(root), std::nullopt);
  EXPECT_EQ(probes.online_roots({root}), (RootReach{.online = {1}}));
  EXPECT_EQ(probes.told(root), RootProbes::Told::online);
  EXPECT_EQ(*first.asked, 2);
  clock.advance(std::chrono::seconds(5));
  EXPECT_EQ(probes.told(root), std::nullopt) << "an answer that is old";
}

// A folder that the library could not open, on a drive that hangs, is told as not answering, as
// the folders beside it that it did open are, and the listing of folders is told so too, rather
// than as on a drive that is not connected.
TEST(RootProbes, AFolderAwayOnADriveThatDoesNotAnswerDoesNotAnswer) {
  const FirstLookHangs first;
  const testing::FakeClock clock;
  const auto restore = a_share_at("nas:/held", "/mnt/held");
  RootProbes probes(clock, first.look(), std::chrono::milliseconds(20), Duration::zero());
  const catalog::RootInfo opened{1, "/mnt/held/photos"};
  const catalog::RootInfo away{2, "/mnt/held/older"};
  EXPECT_EQ(probes.online_roots({opened}, {away}), (RootReach{.not_answering = {1, 2}}));
  EXPECT_EQ(probes.told(away), RootProbes::Told::not_answering);
  EXPECT_EQ(probes.told({2, "/mnt/held/elsewhere"}), std::nullopt) << "another library's root 2";
  first.release->count_down();
}

// Known by its drive, not by where it is mounted: a share mounted again at the same place answers
// at once, while a look at the mount before it still hangs.
TEST(RootProbes, AShareMountedAgainAtTheSamePlaceIsAskedAfresh) {
  const FirstLookHangs first;
  const testing::FakeClock clock;
  std::atomic<std::uint64_t> mount_id = 1;
  files::set_mount_source([&] {
    return files::MountTable{{{.device = "nas:/share",
                               .mount_point = "/mnt/share",
                               .type = "nfs",
                               .mount_id = mount_id.load()}}};
  });
  const ScopeExit restore([] { files::set_mount_source(nullptr); });
  // Not waiting for a first answer, so that the mount that hangs shows as one that does not answer.
  RootProbes probes(clock, first.look(), std::chrono::milliseconds(20), Duration::zero());
  EXPECT_EQ(probes.online_roots({{1, "/mnt/share/photos"}}), (RootReach{.not_answering = {1}}));
  mount_id = 2;
  clock.advance(std::chrono::seconds(5));
  EXPECT_EQ(probes.online_roots({{1, "/mnt/share/photos"}}), (RootReach{.online = {1}}));
  first.release->count_down();
}

// A share whose every call takes longer than the look's patience is slow, not gone: the first look
// of a process, which knows nothing of it yet, takes its folders for there and tells the page once
// its call has ended; and once a late look has ended, the looks that give up on it take its folders
// for there, while its drive goes on giving the calls under way something within its pace.
TEST(RootProbes, AShareThatAnswersSlowerThanTheLookIsThere) {
  const testing::FakeClock clock;
  const auto slow = [](const Path&, const files::MountTable&) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return true;
  };
  const auto restore = a_share_at("nas:/slow", "/mnt/slow");
  std::atomic<int> told = 0;
  RootProbes probes(clock, slow);
  probes.tell_when_known([&] { ++told; });
  EXPECT_EQ(probes.online_roots({{1, "/mnt/slow/photos"}}), (RootReach{.online = {1}}))
      << "the first look took a slow share for one that does not answer";
  const files::DriveRef drive = files::drive_of(Path("/mnt/slow"));
  EXPECT_TRUE(told_soon(told)) << "the page was not told once the first call ended";
  EXPECT_EQ(drive->calls_under_way(), 0u);
  EXPECT_TRUE(drive->has_shown_its_pace());
  clock.advance(std::chrono::seconds(5));
  EXPECT_EQ(probes.online_roots({{1, "/mnt/slow/photos"}}), (RootReach{.online = {1}}));
  while (drive->calls_under_way() > 0) std::this_thread::yield();
  EXPECT_EQ(told, 1) << "a drive whose pace is known is not waited for";
}

}  // namespace
}  // namespace vorlen::browse
