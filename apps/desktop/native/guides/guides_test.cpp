/*
 * Tests the guide state from its file up to its commands: `launch` and `save` on files in a
 * temporary folder, `apply` on a plain state, `library_facts` on a test catalog, and the commands
 * through a Driver over a home folder. Several launch tests derive their input from `valid_file`
 * by cutting and replacing its text, so its exact wording and order matter to them.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "native/guides/guides_commands.h"
#include "testing/driver.h"
#include "testing/temp_dir.h"
#include "testing/test_catalog.h"

namespace vorlen::guides_ipc {
namespace {

using testing::Driver;
using testing::must;
using testing::parse_json;
using testing::TempDir;

// `extra` goes in just before the closing brace, so it must begin with a comma. The values sit at
// edges on purpose: the launches are at their maximum, the beacon is one below it, the guides are
// out of byte order, one key names no guide, and "checklistCollapsed" is absent.
std::string valid_file(std::string_view extra = "") {
  return std::string(R"({"schema":1,"firstSeenVersion":"1.0.0","lastSeenVersion":"1.5.0",)"
                     R"("tipsEnabled":false,"checklistHidden":false,"upgradedFrom13":true,)"
                     R"("guides":{"zz_other":{"version":3,"state":"ended"},)"
                     R"("start_import":{"version":1,"state":"completed"}},)"
                     R"("beacons":{"burst_review":{"firstLaunch":2,"launches":999999}},)"
                     R"("firstRunSample":"skipped","tourCulled":false,"launches":1000000)") +
         std::string(extra) + "}";
}

std::vector<std::string> names_in(const Path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  // A directory iterator gives its entries in no specified order.
  std::ranges::sort(names);
  return names;
}

TEST(GuidesLaunch, CountsTheLaunchAndKeepsWhatItDoesNotKnow) {
  TempDir temp;
  const Path path = temp.write("guides.json", valid_file(R"(,"unknownKey":[1])"));
  const Launched launched = launch(path, "2.0.0");
  EXPECT_FALSE(launched.snapshot.load_error);
  EXPECT_FALSE(launched.snapshot.save_error);
  EXPECT_EQ(launched.snapshot.previous_version, "1.5.0");
  // The exact text shows several rules at once: the launches stay at 1,000,000, the beacon rises
  // from 999,999 to that same limit, the guides come out sorted, and the absent field is written
  // as false. The unknown top-level key is dropped, while the unknown guide "zz_other" is kept.
  EXPECT_EQ(temp.read("guides.json"),
            R"({"schema":1,"firstSeenVersion":"1.0.0","lastSeenVersion":"2.0.0",)"
            R"("tipsEnabled":false,"checklistHidden":false,"checklistCollapsed":false,)"
            R"("upgradedFrom13":true,"guides":{"start_import":{"version":1,"state":"completed"},)"
            R"("zz_other":{"version":3,"state":"ended"}},)"
            R"("beacons":{"burst_review":{"firstLaunch":2,"launches":1000000}},)"
            R"("firstRunSample":"skipped","tourCulled":false,"launches":1000000})");
  // Neither a temporary file nor one set aside is left behind.
  EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{"guides.json"});
}

TEST(GuidesLaunch, StartsAfreshWithoutAFile) {
  TempDir temp;
  // The "settings" folder does not exist yet, so the save has to create it.
  const Launched launched = launch(temp / "settings/guides.json", "2.0.0-beta.13");
  EXPECT_FALSE(launched.snapshot.load_error);
  EXPECT_EQ(launched.snapshot.previous_version, "2.0.0-beta.13");
  EXPECT_EQ(launched.snapshot.state.launches, 1u);
  EXPECT_EQ(launched.snapshot.state.first_seen_version, "2.0.0-beta.13");
  EXPECT_TRUE(temp.exists("settings/guides.json"));
}

TEST(GuidesLaunch, SetsAsideEveryUnusableFile) {
  // In order: an empty file, text after the end, another schema, a field given twice, a guide
  // version of 0, an unknown status, a version string of 129 bytes, and null for a boolean. The
  // numbers are the lengths of the text replaced: `{"schema":1` has 11 characters, so `substr(11)`
  // keeps what follows it.
  const std::vector<std::string> unusable = {
      "",
      valid_file() + "x",
      R"({"schema":2)" + valid_file().substr(11),
      valid_file(R"(,"launches":3)"),
      valid_file().replace(valid_file().find(R"("version":1)"), 11, R"("version":0)"),
      valid_file().replace(valid_file().find(R"("ended")"), 7, R"("over")"),
      valid_file().replace(valid_file().find(R"("1.0.0")"), 7, '"' + std::string(129, 'v') + '"'),
      valid_file().replace(valid_file().find("false"), 5, "null"),
  };
  for (const std::string& contents : unusable) {
    // A new folder each time, since a file set aside in one round would upset the count of names
    // in the next.
    TempDir temp;
    const Path path = temp.write("guides.json", contents);
    const Launched launched = launch(path, "2.0.0");
    EXPECT_TRUE(launched.snapshot.load_error) << contents;
    EXPECT_EQ(launched.snapshot.state.launches, 1u) << contents;
    const std::vector<std::string> names = names_in(temp.path());
    ASSERT_EQ(names.size(), 2u) << contents;
    // "guides.json" is a prefix of the other name and so sorts first, which makes the second name
    // the file set aside.
    EXPECT_TRUE(names[1].starts_with("guides.json.unreadable-")) << names[1];
    // The text of a UUID has 36 characters.
    EXPECT_EQ(names[1].size(), std::string("guides.json.unreadable-").size() + 36);
  }
}

TEST(GuidesLaunch, ReadsUpToItsLimits) {
  TempDir temp;
  std::string contents = valid_file();
  // 128 bytes is the longest version string allowed, one less than in the case refused above.
  contents.replace(contents.find("1.0.0"), 5, std::string(128, 'v'));
  // JSON allows trailing spaces, so padding brings the file to exactly 1,048,576 bytes without
  // changing its meaning.
  contents.append(1'048'576 - contents.size(), ' ');
  const Path path = temp.write("guides.json", contents);
  EXPECT_FALSE(launch(path, "2.0.0").snapshot.load_error);

  // Written anew because the launch above has replaced the file; the one extra space takes it over
  // the limit.
  temp.write("guides.json", contents + " ");
  EXPECT_TRUE(launch(path, "2.0.0").snapshot.load_error);
}

// A repaired launch followed by one failed save must not make the next save move the good file
// aside: only the first move is owed.
TEST(GuidesSave, MovesTheDamagedFileAsideOnceOnly) {
  TempDir temp;
  // Cut-off JSON. The launch moves it aside and saves a good file, so no move is owed afterwards.
  const Path path = temp.write("guides.json", "{");
  Launched launched = launch(path, "2.0.0");
  ASSERT_TRUE(launched.snapshot.load_error);
  EXPECT_FALSE(launched.quarantine.pending);

  // A directory under the temporary file's name cannot be opened for writing.
  std::filesystem::create_directory(temp / "guides.json.tmp");  // So the save fails.
  EXPECT_FALSE(save(path, launched.snapshot.state, launched.quarantine));
  std::filesystem::remove(temp / "guides.json.tmp");

  ASSERT_TRUE(save(path, launched.snapshot.state, launched.quarantine));
  // A second move would have left three names here.
  EXPECT_EQ(names_in(temp.path()).size(), 2u);  // The file and the one set aside at launch.
}

TEST(GuidesSave, AMoveThatFailedIsTriedAgain) {
  TempDir temp;
  Quarantine quarantine{.pending = true};
  temp.write("settings", "");  // A file where the folder should be.
  // The folder cannot be opened, so the move itself fails and stays owed.
  EXPECT_FALSE(save(temp / "settings/guides.json", GuidesState::fresh("1"), quarantine));
  EXPECT_TRUE(quarantine.pending);
}

TEST(GuidesApply, RefusesOutOfBoundsAndResetsOnlyGuides) {
  GuidesState state = GuidesState::fresh("1");
  // Sets the bound for a beacon's first launch: below, 4 is accepted and 5 refused. The pair 4 and
  // 6 is refused for its launches instead, as 5 is the most allowed.
  state.launches = 4;
  state.guides.by_key["zz_other"] = {1, GuideStatus::ended};
  state.beacons.by_key["zz_other"] = {1, 1};
  state.tour_culled = true;

  EXPECT_TRUE(apply(state, GuideChange{GuideId::cull_first_pass, 1, GuideStatus::dismissed}));
  EXPECT_TRUE(apply(state, GuideChange{GuideId::burst_review, 1'000'000, GuideStatus::ended}));
  EXPECT_FALSE(apply(state, GuideChange{GuideId::burst_review, 0, GuideStatus::ended}));
  EXPECT_FALSE(apply(state, GuideChange{GuideId::burst_review, 1'000'001, GuideStatus::ended}));
  EXPECT_TRUE(apply(state, BeaconChange{GuideId::search_cmdk, 4, 5}));
  EXPECT_FALSE(apply(state, BeaconChange{GuideId::search_cmdk, 4, 6}));
  EXPECT_FALSE(apply(state, BeaconChange{GuideId::search_cmdk, 5, 0}));
  // This beacon was never stored, and removing it still succeeds.
  EXPECT_TRUE(apply(state, BeaconRemoveChange{GuideId::handoff_first}));
  EXPECT_TRUE(apply(state, TipsEnabledChange{false}));
  EXPECT_TRUE(apply(state, ChecklistHiddenChange{true}));
  EXPECT_TRUE(apply(state, ChecklistCollapsedChange{true}));
  EXPECT_TRUE(apply(state, FirstRunSampleChange{FirstRunSample::imported}));

  EXPECT_TRUE(apply(state, ResetTipsChange{}));
  EXPECT_TRUE(state.tips_enabled);
  EXPECT_FALSE(state.checklist_hidden);
  EXPECT_TRUE(state.checklist_collapsed);
  EXPECT_TRUE(state.tour_culled);
  EXPECT_EQ(state.first_run_sample, FirstRunSample::imported);
  // Three guides were stored. The two whose keys name a guide are gone, and "zz_other" remains;
  // the beacons go the same way.
  EXPECT_EQ(state.guides.by_key.size(), 1u);
  EXPECT_TRUE(state.guides.by_key.contains("zz_other"));
  EXPECT_EQ(state.beacons.by_key.size(), 1u);
}

TEST(GuidesFacts, LeaveTheSampleOutAndStopAtTheirCeilings) {
  testing::TestCatalog catalog;
  const Path sample = catalog.temp / "data/samples/1";
  const std::int64_t sample_root = catalog.add_root(sample);
  // The path begins with the same characters as the sample's but is another folder, so its photos
  // must count as the user's own.
  const std::int64_t sibling = catalog.add_root(catalog.temp / "data/samples/10");
  const std::int64_t own = catalog.add_root(catalog.temp / "photos");
  // These have verdicts but belong to the sample: they are left out of the photo count and still
  // counted as verdicts, where 5 stops at 3.
  for (int i = 0; i < 5; ++i)
    catalog.add_photo({.path = std::to_string(i) + ".jpg", .cull = 1, .root_id = sample_root});
  for (int i = 0; i < 60; ++i) catalog.add_photo({.path = std::to_string(i), .root_id = sibling});
  for (int i = 0; i < 60; ++i) catalog.add_photo({.path = std::to_string(i), .root_id = own});

  GuidesLibraryFacts facts = must(library_facts(catalog.db, sample));
  // The two other roots hold 60 each; 60 and then 40 of the second reach the ceiling.
  EXPECT_EQ(facts.own_photo_count, 100u);
  EXPECT_EQ(facts.verdict_count, 3u);
  EXPECT_FALSE(facts.has_cull_pass);
  EXPECT_FALSE(facts.has_handoff);

  // Leaves only the sample's photos, which the next line strips of their verdicts, so both counts
  // fall to 0.
  catalog.run("DELETE FROM images WHERE root_id <> ?1", sample_root);
  catalog.run("UPDATE images SET cull = 0, cull_effective = 0");
  catalog.add_shoot("Wedding");
  // The cull pass is read from the shoots alone, so it shows even with both counts at 0.
  catalog.run("UPDATE shoots SET cull_passes = 1");
  facts = must(library_facts(catalog.db, sample));
  EXPECT_EQ(facts.own_photo_count, 0u);
  EXPECT_EQ(facts.verdict_count, 0u);
  EXPECT_TRUE(facts.has_cull_pass);
}

TEST(GuidesCommands, KeepOneSnapshotAProcessAndRefuseBadUpdates) {
  TempDir home;
  Driver app(home.path());
  const json::Value first = app.ok("guides_state_get");
  EXPECT_EQ(first["state"]["launches"], 1);
  EXPECT_EQ(first["loadError"], false);

  const json::Value changed = app.ok(
      "guides_state_update",
      R"({"update": {"kind": "guide", "id": "sample_tour", "version": 2, "state": "declined"}})");
  EXPECT_EQ(changed["state"]["guides"]["sample_tour"]["state"], "declined");
  EXPECT_EQ(changed["previousVersion"], first["previousVersion"]);
  const json::Value refused = app.error(
      "guides_state_update",
      R"({"update": {"kind": "guide", "id": "sample_tour", "version": 0, "state": "ended"}})");
  EXPECT_EQ(refused["code"], "not_allowed");
  EXPECT_EQ(refused["message"], "Invalid guide preference");
  EXPECT_FALSE(app.invoke("guides_state_update", R"({"update": {"kind": "guide", "id": "nope"}})"));
  // Neither the accepted change nor the refused ones counted another launch.
  EXPECT_EQ(app.ok("guides_state_get")["state"]["launches"], 1);

  EXPECT_EQ(app.error("guides_library_facts")["code"], "unavailable");
  // Ends the first process, so that the next Driver over the same home has to read the state from
  // the file.
  app.quit();

  Driver again(home.path());
  const json::Value second = again.ok("guides_state_get");
  EXPECT_EQ(second["state"]["launches"], 2);
  // The accepted version 2 was saved, and the refused 0 left no trace.
  EXPECT_EQ(second["state"]["guides"]["sample_tour"]["version"], 2);
}

}  // namespace
}  // namespace vorlen::guides_ipc
