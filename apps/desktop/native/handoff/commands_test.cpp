#include <fmt/core.h>
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "base/scope_exit.h"
#include "base/text.h"
#include "files/digest.h"
#include "import/exif/metadata.h"
#include "native/handoff/jobs/job_table.h"
#include "testing/driven_catalog.h"
#include "testing/driven_imports.h"
#include "testing/exfat_card.h"
#include "testing/photo_files.h"

namespace vorlen::handoff {
namespace {

using json::Object;
using json::Value;
using Names = std::vector<std::string>;

constexpr int pick = 1;

// A library of real files, all in one shoot.
class HandoffCommands : public ::testing::Test, protected testing::DrivenCatalog {
 protected:
  void add_file(const std::string& path, int cull = pick) {
    const auto seed = static_cast<std::uint32_t>(ids.size());
    temp.write("photos/" + path, path.ends_with(".JPG")
                                     ? testing::jpeg_file({.seed = seed})
                                     : testing::raw_file(testing::RawFormat::nef, {.seed = seed}));
    ids.push_back(add_photo({.path = path, .cull = cull}).id);
  }

  void open() {
    shoot = add_shoot("Wedding", ids).uid;
    launch_settled();
  }

  void launch_again() {
    app.emplace(temp.path());
    ASSERT_EQ(testing::settled_status(*app)["kind"], "ready");
  }

  void restart() {
    app->kill();
    launch_again();
  }

  Value pick_folder(const std::string& name) {
    (void)temp.dir(name);
    app->pick(temp / name);
    return request("handoff_pick_package", R"({"source_root_ids": []})")["token"];
  }

  // The picks of the shoot, with `changes` in place of the usual fields.
  json::Object plan_for(std::string_view target, json::Object changes = {}) const {
    const Value usual = testing::parse_json(fmt::format(
        R"({{"rating_mapping": "one_star", "scope": {{"kind": "shoot", "shoot_uid": "{}"}},
            "target": "{}", "variant": "both", "status": "picks", "write_xmp_next_to_originals": true,
            "package": {{"embed_xmp": false, "generic_sidecar": false}}}})",
        shoot, target));
    for (const json::Member& field : *usual.as_object()) {
      if (Value(changes).find(field.key) == nullptr) changes.push_back(field);
    }
    return changes;
  }

  Value prepare(std::string_view target, json::Object changes = {}) {
    return request("handoff_prepare", plan_for(target, std::move(changes)));
  }
  Value prepare_package() {
    return prepare("package", {{"destination_token", pick_folder("out")}});
  }

  Value code_of(std::string_view command, json::Object fields) {
    return app->error(command, json::Object{{"request", std::move(fields)}});
  }

  static json::Array tokens_of(const Value& answer) {
    json::Array tokens;
    for (const Value& folder : *answer["destinations"].as_array())
      tokens.push_back(folder["token"]);
    return tokens;
  }

  void confirm(const Value& answer) {
    request("handoff_confirm_destinations",
            json::Object{{"tokens", tokens_of(answer)}, {"consented_tokens", tokens_of(answer)}});
  }

  static json::Object job_of(const Value& plan) { return {{"job_uid", plan["plan_token"]}}; }

  // The state in which the run ends.
  Value outcome(const Value& plan) {
    for (int tries = 0; tries < 6000; ++tries) {
      Value state = request("handoff_status", job_of(plan))["state"];
      if (state != "running") return state;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "running";
  }

  Value start(const Value& plan) {
    confirm(plan);
    request("handoff_start", job_of(plan));
    return outcome(plan);
  }

  std::vector<std::int64_t> ids;
  std::string shoot;
};

TEST_F(HandoffCommands, WritesSidecarsBesidePickedRawFilesAndSparesExistingOnes) {
  for (const char* path : {"a/1.NEF", "b/2.NEF", "a/3.JPG"}) add_file(path);
  add_file("c/4.NEF", 0);
  temp.write("photos/b/2.XMP", "the user's own");
  open();

  const Value plan = prepare("lightroom_xmp");
  EXPECT_EQ(plan["counts"]["selected"], "4");
  EXPECT_EQ(plan["counts"]["physical_outputs"], "1");
  EXPECT_EQ(plan["counts"]["jpeg_only_limitations"], "1");
  EXPECT_EQ(plan["mapping_rows"][0]["rating"], 1);
  EXPECT_EQ(plan["offer_package"], true);
  ASSERT_EQ(tokens_of(plan).size(), 1U) << "a folder that receives nothing is not asked about";

  EXPECT_EQ(start(plan), "completed");
  EXPECT_EQ(temp.files("photos"),
            (Names{"a/1.NEF", "a/1.xmp", "a/3.JPG", "b/2.NEF", "b/2.XMP", "c/4.NEF"}));
  EXPECT_TRUE(text::contains(temp.read("photos/a/1.xmp"), "<xmp:Rating>1<"));
  EXPECT_EQ(temp.read("photos/b/2.XMP"), "the user's own");
  EXPECT_EQ(request("handoff_report", job_of(plan))["skipped_existing_sidecar"], "1");

  restart();
  confirm(request("handoff_restore", job_of(plan)));
}

// Another frame copied over an original since its import is left out, and named in the report.
TEST_F(HandoffCommands, APhotoChangedSinceImportIsLeftOutAndNamed) {
  add_file("1.JPG");
  add_file("2.JPG");
  open();
  temp.write("photos/2.JPG", testing::jpeg_file({.seed = 9}));
  const Value plan = prepare_package();
  EXPECT_EQ(plan["counts"]["changed_since_import"], "1");
  EXPECT_EQ(start(plan), "failed");
  EXPECT_EQ(temp.files("out"), Names{"1.JPG"});
  const Value report = request("handoff_report", job_of(plan));
  EXPECT_EQ(report["changed_since_import"], "1");
  EXPECT_EQ(report["changed_since_import_files"], json::Array{"2.JPG"});
}

// Another program that writes into an original leaves the same photo, which is told from one that
// another file took the place of, and is handed off as it is now once the user says so.
TEST_F(HandoffCommands, AnOriginalEditedInPlaceIsToldFromAReplacedOneAndHandedOffAsItIsNow) {
  const testing::Exif taken{.taken = "2024:06:01 10:00:00"};
  for (const char* name : {"edited.JPG", "replaced.JPG"}) {
    const Bytes file =
        testing::jpeg_file({.exif = taken, .seed = static_cast<std::uint32_t>(ids.size())});
    temp.write(std::string("photos/") + name, file);
    ids.push_back(add_photo({.path = name, .cull = pick}).id);
    // As the import found it.
    run("UPDATE image_meta SET exif_capture_ts = ?2, width = 96, height = 64 WHERE image_id = ?1",
        ids.back(), import::read_metadata(file).capture_time);
  }
  open();
  const std::string thumb =
      fmt::format("vrn://localhost/preview/{}/{}/thumb", ids[0],
                  one<std::string>("SELECT uid FROM images WHERE id = ?1", ids[0]));
  app->fetch(thumb, temp / "before.jpg");
  // The opening's first pass has made its previews of the file as it was, and the other program
  // writes into it only then: a first pass after the write would find it changed elsewhere too.
  await_first_preview(one<std::string>("SELECT uid FROM images WHERE id = ?1", ids[0]));
  const Bytes edited = testing::jpeg_file({.exif = taken, .seed = 7, .grain = 3});
  temp.write("photos/edited.JPG", edited);
  temp.write("photos/replaced.JPG",
             testing::jpeg_file({.exif = {.taken = "2024:06:02 11:00:00"}, .seed = 8}));

  Value plan = prepare_package();
  EXPECT_EQ(plan["counts"]["changed_since_import"], "2");
  EXPECT_EQ(plan["counts"]["edited_since_import"], "1");
  const json::Array edited_ids{std::to_string(ids[0])};
  EXPECT_EQ(plan["edited_originals"], edited_ids);
  const auto take = [&](json::Array image_ids) {
    return request("handoff_take_edited_originals", Object{{"image_ids", std::move(image_ids)}});
  };
  EXPECT_EQ(take({std::to_string(ids[1])})["taken"], "0") << "another photo is never taken in";
  run("UPDATE images SET original_changed_at = 1 WHERE id = ?1", ids[0]);  // As a look had seen.
  EXPECT_EQ(take(edited_ids)["taken"], "1");
  EXPECT_EQ(take(edited_ids)["taken"], "0") << "it is as the catalog has it now";
  // Its previews are made again from it, under a new path, which the window has kept nothing of.
  app->fetch(thumb, temp / "after.jpg");
  EXPECT_TRUE(temp.read("after.jpg") != temp.read("before.jpg")) << "the old picture is served";
  EXPECT_EQ(one<std::string>(
                "SELECT preview_revision || '|' || ifnull(original_changed_at, 'as taken in') "
                "FROM images WHERE id = ?1",
                ids[0]),
            "1|as taken in");
  // The trash and relinking judge it by what it holds now.
  EXPECT_EQ(one<std::string>("SELECT quick_fp FROM image_meta WHERE image_id = ?1", ids[0]),
            files::quick_fp_of(edited.size(), edited));

  plan = prepare_package();
  EXPECT_EQ(plan["counts"]["changed_since_import"], "1");
  EXPECT_EQ(plan["counts"]["edited_since_import"], "0");
  EXPECT_EQ(start(plan), "failed");
  EXPECT_EQ(temp.files("out"), Names{"edited.JPG"});
  EXPECT_EQ(temp.read("out/edited.JPG"), temp.read("photos/edited.JPG"));
}

TEST_F(HandoffCommands, CopiesAPackageOnlyOnceItsFolderIsConfirmed) {
  add_file("1.NEF");
  add_file("2.JPG");
  temp.write("out/2.JPG", "someone else's");
  open();
  const Value plan = prepare_package();

  EXPECT_EQ(code_of("handoff_confirm_destinations",
                    {{"tokens", tokens_of(plan)}, {"consented_tokens", json::Array()}}),
            "consent_required");
  EXPECT_EQ(code_of("handoff_start", job_of(plan)), "plan_changed");
  EXPECT_EQ(temp.files("out"), Names{"2.JPG"});

  EXPECT_EQ(start(plan), "completed");
  EXPECT_EQ(temp.files("out").size(), 4U);
  EXPECT_EQ(temp.read("out/1.NEF"), temp.read("photos/1.NEF"));
  EXPECT_EQ(temp.read("out/2.JPG"), "someone else's");
  EXPECT_EQ(request("handoff_report", job_of(plan))["verified_job"], true);
  EXPECT_EQ(code_of("handoff_start", job_of(plan)), "plan_changed");
  request("handoff_reveal",
          json::Object{{"job_uid", plan["plan_token"]}, {"destination_token", tokens_of(plan)[0]}});
  EXPECT_EQ(
      code_of("handoff_reveal", {{"job_uid", plan["plan_token"]}, {"destination_token", "other"}}),
      "destination_refused");
}

TEST_F(HandoffCommands, MakesTheShootsSelectsFolderAndRemembersItUntilConsentIsReset) {
  add_file("day/1.JPG");
  open();
  const json::Object scope{{"scope", Value(plan_for("selects"))["scope"]}};
  EXPECT_EQ(app->ok("handoff_selects_default", scope)["reason"], "first_use");

  const Value first = prepare("selects");
  EXPECT_EQ(first["warn_before_shoot_write"], true);
  EXPECT_EQ(code_of("handoff_start", job_of(first)), "consent_required");
  EXPECT_FALSE(temp.exists("photos/day/Selects"));
  EXPECT_EQ(start(first), "completed");
  EXPECT_EQ(temp.read("photos/day/Selects/1.JPG"), temp.read("photos/day/1.JPG"));

  EXPECT_EQ(app->ok("handoff_selects_default", scope)["reason"], "remembered_in_shoot");
  EXPECT_EQ(app->ok("handoff_selects_default", R"({"scope": {"kind": "library"}})")["reason"],
            "different_shoot");
  const Value second = prepare("selects");
  EXPECT_EQ(second["remembered_tokens"], tokens_of(second));
  EXPECT_EQ(start(second), "completed");
  EXPECT_EQ(temp.files("photos/day/Selects").size(), 3U) << "two copies and the folder's marker";

  app->ok("handoff_reset_consent");
  EXPECT_EQ(prepare("selects")["remembered_tokens"], json::Array());
}

// An import records no import folders, so a shoot's Selects folder is found from its files.
TEST_F(HandoffCommands, AnImportedShootHasItsSelectsFolder) {
  temp.write("card/day/1.JPG", testing::jpeg_file({}));
  launch_settled();
  ASSERT_EQ(testing::import_in_place(*app, temp / "card")["kind"], "completed");
  EXPECT_EQ(one("SELECT count(*) FROM images WHERE import_folder_id IS NOT NULL"), 0);
  const json::Object scope{
      {"scope",
       json::Object{{"kind", "shoot"}, {"shoot_uid", one<std::string>("SELECT uid FROM shoots")}}}};
  EXPECT_EQ(app->ok("handoff_selects_default", scope)["reason"], "first_use");
}

json::Object preset_named(std::string_view name, json::Object fields = {}) {
  fields.push_back(
      {"draft",
       testing::parse_json(fmt::format(
           R"({{"slug": "web", "name": "{}", "sizing": {{"kind": "long_edge", "pixels": 48}},
          "crop": "full_frame", "naming": {{"kind": "template", "value": "web-{{original}}"}}}})",
           name))});
  return fields;
}

TEST_F(HandoffCommands, RendersWithASavedPreset) {
  add_file("1.JPG");
  open();
  const Value preset = request("handoff_save_preset", preset_named("Web"));
  EXPECT_EQ(preset["draft"]["quality"], 85);
  EXPECT_EQ(preset["draft"]["metadata"], "remove_location");
  EXPECT_EQ(app->ok("handoff_list_presets").as_array()->size(), 11U);

  EXPECT_EQ(start(prepare("preset", {{"destination_token", pick_folder("out")},
                                     {"preset_uid", preset["uid"]},
                                     {"preset_version", 1}})),
            "completed");
  EXPECT_EQ(temp.files("out"), Names{"web-1-web-v1.jpg"});
}

// A RAW file whose metadata a rendition cannot carry as the preset asks is told by the plan, which
// counts it among those left out, rather than planned as a file and refused in the run: none keeps
// all of its metadata, and only those laid out as TIFF files can have the location taken out.
TEST_F(HandoffCommands, CountsInThePlanTheRawFilesWhoseMetadataThePresetCannotCarry) {
  const std::pair<const char*, testing::RawFormat> raws[] = {{"1.NEF", testing::RawFormat::nef},
                                                             {"2.RAF", testing::RawFormat::raf},
                                                             {"3.CR3", testing::RawFormat::cr3}};
  for (const auto& [name, format] : raws) {
    temp.write(std::string("photos/") + name,
               testing::raw_file(format, {.seed = static_cast<std::uint32_t>(ids.size())}));
    ids.push_back(add_photo({.path = name, .cull = pick}).id);
  }
  open();
  struct Case {
    const char* metadata;
    const char* limited;
  };
  for (const Case& policy : {Case{"keep_all", "3"}, Case{"remove_location", "2"},
                             Case{"remove_all_nonessential", "0"}}) {
    SCOPED_TRACE(policy.metadata);
    json::Object fields = preset_named(policy.metadata);
    fields[0].value = testing::parse_json(fmt::format(
        R"({{"slug": "p", "name": "{}", "sizing": {{"kind": "long_edge", "pixels": 48}},
            "crop": "full_frame", "naming": {{"kind": "original"}}, "metadata": "{}"}})",
        policy.metadata, policy.metadata));
    const Value preset = request("handoff_save_preset", fields);
    const Value plan = prepare("preset", {{"destination_token", pick_folder(policy.metadata)},
                                          {"preset_uid", preset["uid"]},
                                          {"preset_version", 1}});
    EXPECT_EQ(plan["counts"]["raw_metadata_limited"], policy.limited);
    EXPECT_EQ(plan["counts"]["blocked"], policy.limited);
  }
}

// Metadata that the preset asks for and a RAW file cannot carry is mended by another preset; an
// ICC profile broken in the file is not, and the plan and the report tell the two apart.
TEST_F(HandoffCommands, TellsMetadataDamagedInTheFileFromMetadataThatThePresetAsksFor) {
  add_file("1.NEF");
  Bytes damaged = testing::jpeg_file();
  Bytes icc{0xFF, 0xE2, 0x00, 0x14};  // The first of two chunks, and no second.
  for (const char c : std::string_view("ICC_PROFILE\0", 12))
    icc.push_back(static_cast<std::uint8_t>(c));
  for (const std::uint8_t b : {1, 2, 0, 0, 0, 0}) icc.push_back(b);
  damaged.insert(damaged.begin() + 2, icc.begin(), icc.end());
  temp.write("photos/2.JPG", damaged);
  ids.push_back(add_photo({.path = "2.JPG", .cull = pick}).id);
  open();
  json::Object keep_all = preset_named("All");
  keep_all[0].value = testing::parse_json(
      R"({"slug": "all", "name": "All", "sizing": {"kind": "long_edge", "pixels": 48},
          "crop": "full_frame", "naming": {"kind": "original"}, "metadata": "keep_all"})");
  const Value preset = request("handoff_save_preset", keep_all);
  const Value plan = prepare("preset", {{"destination_token", pick_folder("out")},
                                        {"preset_uid", preset["uid"]},
                                        {"preset_version", 1}});
  EXPECT_EQ(plan["counts"]["raw_metadata_limited"], "1");
  EXPECT_EQ(start(plan), "failed");
  const Value report = request("handoff_report", job_of(plan));
  std::map<std::string, std::pair<Value, Value>> told;
  for (const Value& failure : *report["failures"].as_array()) {
    told[*failure["name"].as_string()] = {failure["reason"], failure["metadata_damaged"]};
  }
  EXPECT_EQ(told,
            (std::map<std::string, std::pair<Value, Value>>{{"2-all-v1.jpg", {"metadata", true}}}))
      << json::write(report);
}

// What the previews found of a file is known before its JPEG is made, and the sheet can say it; a
// package copies the file as it is.
TEST_F(HandoffCommands, CountsThePhotosMarkedDamagedThatAPresetWillMakeJpegsOf) {
  add_file("1.JPG");
  add_file("2.JPG");
  add_file("3.JPG", 0);
  open();
  run("UPDATE images SET partly_read = 1 WHERE id <> ?1", ids[0]);
  const Value preset = request("handoff_save_preset", preset_named("Web"));
  const Value planned = prepare("preset", {{"destination_token", pick_folder("out")},
                                           {"preset_uid", preset["uid"]},
                                           {"preset_version", 1}});
  EXPECT_EQ(planned["counts"]["damaged"], "1") << "the photo that is not a pick is not planned";
  EXPECT_EQ(prepare_package()["counts"]["damaged"], "0");
}

// A copy that takes embedded decisions walks the file's segments strictly. A JPEG whose beginning
// already fails that walk is counted in the plan, and one whose segments run on past the
// beginning that was read is not judged by it.
TEST_F(HandoffCommands, CountsInThePlanTheJpegsWhoseHeadersCannotTakeEmbeddedDecisions) {
  const auto write_with = [&](const std::string& name, const Bytes& segments) {
    Bytes file = testing::jpeg_file({.seed = static_cast<std::uint32_t>(ids.size())});
    file.insert(file.begin() + 2, segments.begin(), segments.end());
    temp.write("photos/" + name, file);
    ids.push_back(add_photo({.path = name, .cull = pick}).id);
  };
  add_file("1.JPG");
  write_with("2.JPG", {0xFF, 0xE1, 0x00, 0x01});  // Shorter than its own length.
  Bytes comments{0xFF, 0xFE, 0xFF, 0xFF};
  comments.resize(2 + 0xFFFF, 'x');
  comments.insert(comments.end(), comments.begin(), comments.end());
  write_with("3.JPG", comments);
  open();
  for (const bool embed : {true, false}) {
    const std::string out = embed ? "embedded" : "as is";
    const Value plan =
        prepare("package", {{"destination_token", pick_folder(out)},
                            {"package", Object{{"embed_xmp", embed}, {"generic_sidecar", false}}}});
    EXPECT_EQ(plan["counts"]["unwalkable_headers"], embed ? "1" : "0") << embed;
    EXPECT_EQ(plan["counts"]["blocked"], embed ? "1" : "0");
    EXPECT_EQ(plan["counts"]["physical_outputs"], embed ? "2" : "3");
    // A photo left out leaves the job unfinished, as every blocked one does.
    EXPECT_EQ(start(plan), embed ? "failed" : "completed");
    EXPECT_EQ(request("handoff_report", job_of(plan))["failed"], "0");
    const Names copied = embed ? Names{"1.JPG", "3.JPG"} : Names{"1.JPG", "2.JPG", "3.JPG"};
    EXPECT_EQ(temp.files(out), copied);
  }
}

// Neither a copy that embeds decisions nor a rendition can be made of a JPEG whose headers cannot
// be walked: each plan leaves it out and counts it, with words of its own, rather than promise a
// file that its run fails to make.
TEST_F(HandoffCommands, LeavesOutAtThePlanTheJpegsWhoseHeadersNoRunCanWalk) {
  add_file("1.JPG");
  Bytes damaged = testing::jpeg_file({.seed = 9});
  const Bytes cut_segment{0xFF, 0xE1, 0x00, 0x01};  // Shorter than its own length.
  damaged.insert(damaged.begin() + 2, cut_segment.begin(), cut_segment.end());
  temp.write("photos/2.JPG", damaged);
  ids.push_back(add_photo({.path = "2.JPG", .cull = pick}).id);
  open();
  // Its previews could read only part of it.
  run("UPDATE images SET partly_read = 1 WHERE id = ?1", ids[1]);
  const Value preset = request("handoff_save_preset", preset_named("Web"));
  for (const bool rendition : {true, false}) {
    SCOPED_TRACE(rendition);
    const std::string out = rendition ? "jpegs" : "package";
    const Value plan =
        rendition ? prepare("preset", {{"destination_token", pick_folder(out)},
                                       {"preset_uid", preset["uid"]},
                                       {"preset_version", 1}})
                  : prepare("package",
                            {{"destination_token", pick_folder(out)},
                             {"package", Object{{"embed_xmp", true}, {"generic_sidecar", false}}}});
    const Value& counts = plan["counts"];
    EXPECT_EQ(counts["undecodable_jpegs"], rendition ? "1" : "0");
    EXPECT_EQ(counts["unwalkable_headers"], rendition ? "0" : "1");
    EXPECT_EQ(counts["blocked"], "1");
    EXPECT_EQ(counts["damaged"], "0") << "no JPEG is promised of what is left out";
    EXPECT_EQ(counts["physical_outputs"], "1");
    EXPECT_EQ(start(plan), "failed");
    EXPECT_EQ(request("handoff_report", job_of(plan))["failed"], "0");
    EXPECT_EQ(temp.files(out).size(), 1U);
  }
}

TEST_F(HandoffCommands, SavesPresetVersionsInOrderAndNoMoreThanCanBeListed) {
  launch();
  const Value uid = request("handoff_save_preset", preset_named("A"))["uid"];
  const json::Object on_first{{"uid", uid}, {"expected_version", 1}};
  EXPECT_EQ(request("handoff_save_preset", preset_named("B", on_first))["version"], 2);
  EXPECT_EQ(code_of("handoff_save_preset", preset_named("C", on_first)), "plan_changed");
  EXPECT_EQ(code_of("handoff_save_preset", preset_named("")), "invalid_request");
  for (const char* bad : {"preset-", "preset--a", "preset-A", "builtin-x"}) {
    EXPECT_EQ(code_of("handoff_save_preset", preset_named("D", {{"uid", bad}})), "invalid_request")
        << bad;
  }

  for (auto count = app->ok("handoff_list_presets").as_array()->size(); count < 1000; ++count) {
    request("handoff_save_preset", preset_named("E"));
  }
  EXPECT_EQ(code_of("handoff_save_preset", preset_named("F")), "invalid_request");
  EXPECT_EQ(app->ok("handoff_list_presets").as_array()->size(), 1000U);
}

TEST_F(HandoffCommands, RefusesWhatCannotBePlanned) {
  add_file("1.NEF");
  open();
  const auto with_id = [&](const char* id) {
    return plan_for("lightroom_xmp",
                    {{"scope", json::Object{{"kind", "explicit"}, {"ids", json::Array{id}}}}});
  };
  EXPECT_EQ(code_of("handoff_prepare", with_id("0")), "invalid_request");
  EXPECT_EQ(code_of("handoff_prepare", with_id("77")), "photo_unavailable");
  EXPECT_EQ(code_of("handoff_prepare", plan_for("package")), "destination_required");
  EXPECT_EQ(
      code_of("handoff_prepare", plan_for("preset", {{"destination_token", pick_folder("out")}})),
      "invalid_request");
  EXPECT_EQ(
      code_of("handoff_prepare",
              plan_for("package", {{"destination_token", tokens_of(prepare("lightroom_xmp"))[0]}})),
      "destination_refused");
  EXPECT_EQ(prepare("lightroom_xmp", {{"write_xmp_next_to_originals", false}})["plan_token"],
            nullptr);
  app->pick(temp / "photos");
  EXPECT_EQ(code_of("handoff_pick_package", {{"source_root_ids", json::Array()}}),
            "destination_refused");
}

// An exFAT drive renames a file over another, so nothing is published onto it. Sidecars beside
// originals there, the shoot's Selects folder and a folder chosen there are each refused for that
// reason, and not as a folder that cannot be used; a Package of the same photos into a folder on
// another drive, which the refusal points to, goes through.
TEST_F(HandoffCommands, ADriveThatCannotRenameWithoutReplacingIsRefusedForThatReason) {
  std::string why_not;
  (void)temp.dir("drive");
  const auto card = testing::ExfatCard::make(temp / "drive", {}, why_not);
  if (!card) GTEST_SKIP() << why_not;
  const ScopeExit app_first([&] { app.reset(); });  // Nothing on the card may be open at its end.
  add_root(card->root() / "photos");
  for (const std::string path : {"day/1.NEF", "day/2.NEF"}) {
    temp.write("drive/card/photos/" + path, testing::raw_file(testing::RawFormat::nef, {}));
    ids.push_back(add_photo({.path = path, .cull = pick}).id);
  }
  (void)temp.dir("drive/card/elsewhere");
  open();

  const std::string_view reason = "destination_cannot_rename_safely";
  EXPECT_EQ(code_of("handoff_prepare", plan_for("lightroom_xmp")), reason);
  EXPECT_EQ(code_of("handoff_prepare", plan_for("selects")), reason);
  app->pick(card->root() / "elsewhere");
  EXPECT_EQ(code_of("handoff_pick_package", {{"source_root_ids", json::Array()}}), reason);
  EXPECT_EQ(temp.files("drive/card"), (Names{"photos/day/1.NEF", "photos/day/2.NEF"}))
      << "no probe is left";

  EXPECT_EQ(start(prepare_package()), "completed");
  EXPECT_EQ(temp.read("out/1.NEF"), temp.read("drive/card/photos/day/1.NEF"));
}

// Every change on the sheet plans again, and each plan holds a whole manifest.
TEST_F(HandoffCommands, KeepsOnlyThePlansThatAPageCanStillStart) {
  add_file("1.JPG");
  open();
  const Value folder = pick_folder("out");
  std::vector<Value> plans;
  for (std::size_t n = 0; n < HandoffJobs::most_prepared + 2; ++n) {
    plans.push_back(prepare("package", {{"destination_token", folder}}));
  }
  request("handoff_discard_plan", job_of(plans.back()));
  request("handoff_discard_plan", job_of(plans.back()));
  confirm(plans[0]);  // They all write to the one folder.
  for (const Value& gone : {plans[0], plans[1], plans.back()}) {
    EXPECT_EQ(code_of("handoff_start", job_of(gone)), "plan_changed");
  }
  EXPECT_EQ(start(plans[plans.size() - 2]), "completed");
  EXPECT_EQ(temp.files("out"), Names{"1.JPG"});
}

TEST_F(HandoffCommands, DoesNotStartAPlanWhosePhotoWasTurnedSince) {
  add_file("1.NEF");
  open();
  const Value plan = prepare_package();
  confirm(plan);
  request("catalog_grid_rotate", R"({"image_ids": ["1"], "direction": "left"})");
  EXPECT_EQ(code_of("handoff_start", job_of(plan)), "plan_changed");
  EXPECT_EQ(temp.files("out"), Names{});
}

TEST_F(HandoffCommands, ReportsTakenNamesInPagesAndRetriesThemAfterARestart) {
  constexpr int count = 101;
  for (int i = 0; i < count; ++i) add_file(fmt::format("{}.JPG", i));
  open();
  const Value plan = prepare_package();
  for (int i = 0; i < count; ++i) temp.write(fmt::format("out/{}.JPG", i), "got there first");
  EXPECT_EQ(start(plan), "failed");

  const Value report = request("handoff_report", job_of(plan));
  EXPECT_EQ(report["failures"].as_array()->size(), 100U);
  const Value last =
      request("handoff_report",
              json::Object{{"job_uid", plan["plan_token"]},
                           {"after_sequence", report["next_failure_sequence"]}})["failures"][0];
  EXPECT_EQ(last["name"], "100.JPG");
  EXPECT_EQ(last["reason"], "name_taken");

  restart();
  std::filesystem::remove(temp / "out/100.JPG");
  const json::Object retry{{"job_uid", plan["plan_token"]}, {"retry_sequence", last["sequence"]}};
  const Value restored = request("handoff_restore", job_of(plan));
  EXPECT_EQ(code_of("handoff_resume", retry), "consent_required");
  confirm(restored);
  request("handoff_resume", retry);
  EXPECT_EQ(outcome(plan), "failed");
  EXPECT_EQ(temp.read("out/100.JPG"), temp.read("photos/100.JPG"));
  EXPECT_EQ(temp.read("out/0.JPG"), "got there first");
}

TEST_F(HandoffCommands, QuittingLeavesAJobToBeResumed) {
  constexpr std::size_t count = 200;
  for (std::size_t i = 0; i < count; ++i) add_file(fmt::format("{}.JPG", i));
  open();
  const Value plan = prepare_package();
  confirm(plan);
  request("handoff_start", job_of(plan));
  ASSERT_EQ(app->quit(), 0);
  if (one<std::string>("SELECT state FROM handoff_jobs") == "completed") {
    GTEST_SKIP() << "the job was quicker than the quit";
  }

  launch_again();
  confirm(request("handoff_restore", job_of(plan)));
  request("handoff_resume", job_of(plan));
  EXPECT_EQ(outcome(plan), "completed");
  EXPECT_EQ(temp.files("out"), temp.files("photos"));
}

TEST_F(HandoffCommands, StatusIsTheLedgersStateEvenWhileTheRunIsLive) {
  constexpr int count = 200;
  for (int i = 0; i < count; ++i) add_file(fmt::format("{}.JPG", i));
  open();
  const Value plan = prepare_package();
  confirm(plan);
  request("handoff_start", job_of(plan));
  // The ledger moves on, and the run then waits for the catalog, which this connection holds.
  run("UPDATE handoff_jobs SET state = 'paused'");
  run("BEGIN IMMEDIATE");
  const bool live = one("SELECT count(*) FROM handoff_outputs WHERE state = 'published'") < count;
  EXPECT_EQ(request("handoff_status", job_of(plan))["state"], "paused");
  run("COMMIT");
  if (!live) GTEST_SKIP() << "the job was quicker than the change of its state";
}

// The write that would have ended the run fails too, and the ledger goes on saying "running".
TEST_F(HandoffCommands, AFailedRunThatCannotBeMarkedFailedIsShownStoppedAndCanBeResumed) {
  add_file("1.JPG");
  open();
  run(R"(CREATE TRIGGER no_publish BEFORE UPDATE OF state ON handoff_outputs
         WHEN NEW.state = 'published' BEGIN SELECT RAISE(ABORT, 'refused'); END)");
  run(R"(CREATE TRIGGER no_end BEFORE UPDATE OF state ON handoff_jobs
         WHEN NEW.state <> 'running' BEGIN SELECT RAISE(ABORT, 'refused'); END)");
  const Value plan = prepare_package();
  EXPECT_EQ(start(plan), "stopped");
  EXPECT_EQ(one<std::string>("SELECT state FROM handoff_jobs"), "running");
  // Whatever the page remembers, the ledger offers it again.
  const Value unfinished = app->ok("handoff_unfinished");
  ASSERT_EQ(unfinished.as_array()->size(), 1u);
  EXPECT_EQ(unfinished[0]["job_uid"], plan["plan_token"]);
  EXPECT_EQ(json::to_text(unfinished[0]["state"]) + json::to_text(unfinished[0]["photos"]),
            R"("stopped""1")");

  run("DROP TRIGGER no_publish");
  run("DROP TRIGGER no_end");
  confirm(request("handoff_restore", job_of(plan)));
  request("handoff_resume", job_of(plan));
  EXPECT_EQ(outcome(plan), "completed");
  EXPECT_EQ(temp.files("out"), temp.files("photos"));
  EXPECT_EQ(app->ok("handoff_unfinished"), json::Array());
}

TEST_F(HandoffCommands, CancelsAJobThatIsNotRunningButNotOneThatHasEnded) {
  add_file("1.JPG");
  open();
  const Value plan = prepare_package();
  EXPECT_EQ(code_of("handoff_cancel", job_of(plan)), "job_unavailable");
  ASSERT_EQ(start(plan), "completed");
  request("handoff_cancel", job_of(plan));
  EXPECT_EQ(outcome(plan), "completed");

  run("UPDATE handoff_jobs SET state = 'paused', finished_at = NULL");
  request("handoff_cancel", job_of(plan));
  EXPECT_EQ(outcome(plan), "cancelled");
}

}  // namespace
}  // namespace vorlen::handoff
