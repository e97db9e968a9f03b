#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "testing/driven_catalog.h"
#include "testing/driven_imports.h"
#include "testing/exiftool.h"
#include "testing/photo_files.h"

namespace vorlen {
namespace {

using json::Object;
using json::Value;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

// A folder imported in place, emptied and filled again with other frames under the same names,
// and brought in again: the photo whose file was replaced keeps its row and its decision, set
// aside, and every part of the program takes it for a photo whose file is missing.
class SetAside : public ::testing::Test, protected testing::DrivenCatalog {
 protected:
  void write_frame(const std::string& name, std::uint32_t seed, const std::string& taken) {
    temp.write("card/" + name, testing::jpeg_file({.exif = {.taken = taken}, .seed = seed}));
  }

  std::string uid_of(std::int64_t id) {
    return one<std::string>("SELECT uid FROM images WHERE id = ?1", id);
  }
  std::string thumb_of(std::int64_t id) {
    return fmt::format("vrn://localhost/preview/{}/{}/thumb", id, uid_of(id));
  }
  // The status of the answer, whose body is saved under `saved`.
  Value fetch(const std::string& url, const std::string& saved) {
    return app->fetch(url, temp / saved)["status"];
  }
};

TEST_F(SetAside, APhotoWhoseFileWasReplacedIsAMissingPhotoToEveryReader) {
  for (std::uint32_t i = 1; i <= 3; ++i) {
    write_frame(fmt::format("IMG_000{}.JPG", i), i, fmt::format("2024:06:01 10:00:0{}", i));
  }
  launch_settled();
  ASSERT_EQ(testing::import_in_place(*app, temp / "card")["kind"], "completed");
  const std::int64_t first = one("SELECT id FROM images WHERE filename = 'IMG_0001.JPG'");
  const std::string shoot = one<std::string>("SELECT uid FROM shoots");
  json::Array photos;
  for (const std::int64_t id : all("SELECT id FROM images ORDER BY id")) {
    await_first_preview(uid_of(id));
    photos.push_back(std::to_string(id));
  }
  request("catalog_set_cull", Object{{"image_ids", photos}, {"cull", "pick"}});
  ASSERT_EQ(fetch(thumb_of(first), "kept.jpg"), 200);

  write_frame("IMG_0001.JPG", 9, "2024:07:04 18:30:00");
  ASSERT_EQ(testing::import_in_place(*app, temp / "card")["kind"], "completed");
  const std::int64_t replacing =
      one("SELECT id FROM images WHERE filename = 'IMG_0001.JPG' AND id <> ?1", first);
  EXPECT_EQ(one("SELECT set_aside FROM images WHERE id = ?1", first), 1);
  EXPECT_EQ(one("SELECT cull FROM images WHERE id = ?1", first), 1) << "its pick stays";
  await_first_preview(uid_of(replacing));

  // The hand-off of the library's picks delivers the two others and leaves it out as missing.
  (void)temp.dir("out");
  app->pick(temp / "out");
  const Value out = request("handoff_pick_package", R"({"source_root_ids": []})")["token"];
  const Value plan = request("handoff_prepare", testing::library_package_plan(out, "picks"));
  EXPECT_EQ(plan["counts"]["blocked"], "1");
  const json::Array tokens{out};
  request("handoff_confirm_destinations", Object{{"tokens", tokens}, {"consented_tokens", tokens}});
  const Object job{{"job_uid", plan["plan_token"]}};
  request("handoff_start", job);
  for (int tries = 0; tries < 6000 && request("handoff_status", job)["state"] == "running";
       ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_THAT(temp.files("out"), ElementsAre("IMG_0002.JPG", "IMG_0003.JPG"));

  // Its kept preview is served, and nothing is made of the other file at its old place.
  ASSERT_EQ(fetch(thumb_of(first), "served.jpg"), 200);
  EXPECT_TRUE(temp.read("served.jpg") == temp.read("kept.jpg"));
  const Value cover = app->ok("catalog_preview_path",
                              Object{{"imageId", std::to_string(first)}, {"size", "thumb"}});
  ASSERT_NE(cover.as_string(), nullptr) << "the shoot's cover is its picture";
  EXPECT_EQ("vrn://localhost" + *cover.as_string(), thumb_of(first));
  ASSERT_EQ(fetch(thumb_of(replacing), "new.jpg"), 200);
  EXPECT_FALSE(temp.read("new.jpg") == temp.read("kept.jpg"));

  // Show in Files: the photo is missing, the new one and the shoot's folder are where they are.
  EXPECT_EQ(app->error("catalog_reveal_image", Object{{"imageId", std::to_string(first)}})["code"],
            "image_missing");
  app->ok("catalog_reveal_image", Object{{"imageId", std::to_string(replacing)}});
  EXPECT_EQ(app->next_event("desktop")["target"], (temp / "card/IMG_0001.JPG").string());
  request("shoots_reveal", Object{{"shoot_id", shoot}});
  EXPECT_EQ(app->next_event("desktop")["target"], (temp / "card").string());

  // Locate folder answers for the folder as it moved, and leaves the photo set aside.
  fs::rename(temp / "card", temp / "moved");
  app->pick(temp / "moved");
  EXPECT_EQ(app->ok("catalog_locate_folder", R"({"rootId": "1"})")["images"], "4");
  EXPECT_EQ(one("SELECT set_aside FROM images WHERE id = ?1", first), 1);

  // The trash of its shoot calls it unavailable and moves the others' files, not the new photo's.
  const Object shoot_photos{{"image_ids", photos}};
  const Value preview = request("catalog_grid_trash_preview", shoot_photos);
  EXPECT_EQ(preview["unavailable_photos"], 1);
  (void)request("catalog_grid_trash", shoot_photos);
  EXPECT_THAT(temp.files(".local/share/Trash/files"), ElementsAre("IMG_0002.JPG", "IMG_0003.JPG"));
  EXPECT_THAT(temp.files("moved"), ElementsAre("IMG_0001.JPG"));
  EXPECT_THAT(all("SELECT id FROM images ORDER BY id"), ElementsAre(first, replacing));
}

// Once other frames took the places of all of a shoot's files, no folder is missing: the shoot
// says so, and only each photo's own original can be located.
TEST_F(SetAside, AShootWhosePhotosWereAllReplacedSaysSoRatherThanMissing) {
  write_frame("IMG_0001.JPG", 1, "2024:06:01 10:00:01");
  write_frame("IMG_0002.JPG", 2, "2024:06:01 10:00:02");
  launch_settled();
  ASSERT_EQ(testing::import_in_place(*app, temp / "card")["kind"], "completed");
  const std::string old_shoot = one<std::string>("SELECT uid FROM shoots");
  const auto availability = [&] {
    const Value page = request("shoots_list_page", R"({"limit": 50})");
    for (const Value& shoot : *page["shoots"].as_array()) {
      if (shoot["id"] == old_shoot) return shoot["availability"];
    }
    return Value();
  };
  EXPECT_EQ(availability(), "online");

  write_frame("IMG_0001.JPG", 8, "2024:07:04 18:30:01");
  ASSERT_EQ(testing::import_in_place(*app, temp / "card")["kind"], "completed");
  EXPECT_EQ(availability(), "online") << "one of its photos is still where it was";
  write_frame("IMG_0002.JPG", 9, "2024:07:04 18:30:02");
  ASSERT_EQ(testing::import_in_place(*app, temp / "card")["kind"], "completed");
  ASSERT_EQ(one("SELECT count(*) FROM images WHERE set_aside = 1"), 2);
  EXPECT_EQ(availability(), "set_aside");
}

// Another program that writes keywords into a file leaves the same photo: brought in again, it
// keeps its row and its pick, and is judged by what it holds now.
TEST_F(SetAside, AFileEditedInPlaceIsTheSamePhotoAtTheNextBringIn) {
  for (std::uint32_t i = 1; i <= 3; ++i) {
    write_frame(fmt::format("IMG_000{}.JPG", i), i, fmt::format("2024:06:01 10:00:0{}", i));
  }
  launch_settled();
  ASSERT_EQ(testing::import_in_place(*app, temp / "card")["kind"], "completed");
  const std::int64_t edited = one("SELECT id FROM images WHERE filename = 'IMG_0001.JPG'");
  const std::string fingerprint =
      one<std::string>("SELECT quick_fp FROM image_meta WHERE image_id = ?1", edited);
  request("catalog_set_cull",
          Object{{"image_ids", json::Array{std::to_string(edited)}}, {"cull", "pick"}});

  (void)testing::exiftool("-overwrite_original -Keywords=Beach -Keywords=Dusk",
                          temp / "card/IMG_0001.JPG");
  ASSERT_EQ(testing::exiftool("-Keywords", temp / "card/IMG_0001.JPG"), "Beach, Dusk");
  ASSERT_EQ(testing::import_in_place(*app, temp / "card")["kind"], "completed");
  EXPECT_EQ(one("SELECT count(*) FROM images"), 3) << "no new photo took its place";
  EXPECT_EQ(one<std::string>("SELECT cull || set_aside || ifnull(missing_since, 'present') "
                             "FROM images WHERE id = ?1",
                             edited),
            "10present");
  EXPECT_NE(one<std::string>("SELECT quick_fp FROM image_meta WHERE image_id = ?1", edited),
            fingerprint)
      << "the trash and Locate judge it by what it holds now";
  const Value preview = request("catalog_grid_trash_preview",
                                Object{{"image_ids", json::Array{std::to_string(edited)}}});
  EXPECT_EQ(preview["unavailable_photos"], 0);
}

// A crop made in another program keeps the moment and the camera and changes the picture's size:
// brought in again, it is the same photo, with its pick, its new size and its previews made again,
// and it is no longer told as changed in another program. Another camera's frame of the same
// moment under its name is another photo.
TEST_F(SetAside, ACropMadeInAnotherProgramKeepsItsPick) {
  const auto frame = [&](const std::string& name, std::uint32_t seed, preview::Size size,
                         const std::string& model) {
    temp.write(
        "card/" + name,
        testing::jpeg_file(
            {.size = size,
             .exif = {.taken = "2024:06:01 10:00:01", .make = "NIKON CORPORATION", .model = model},
             .seed = seed}));
  };
  frame("IMG_0001.JPG", 1, {96, 64}, "NIKON Z 6");
  frame("IMG_0002.JPG", 2, {96, 64}, "NIKON Z 6");
  launch_settled();
  ASSERT_EQ(testing::import_in_place(*app, temp / "card")["kind"], "completed");
  const std::int64_t cropped = one("SELECT id FROM images WHERE filename = 'IMG_0001.JPG'");
  const std::int64_t other = one("SELECT id FROM images WHERE filename = 'IMG_0002.JPG'");
  await_first_preview(uid_of(cropped));
  request("catalog_set_cull",
          Object{{"image_ids", json::Array{std::to_string(cropped), std::to_string(other)}},
                 {"cull", "pick"}});
  ASSERT_EQ(fetch(thumb_of(cropped), "before.jpg"), 200);

  frame("IMG_0001.JPG", 1, {64, 48}, "NIKON Z 6");  // Cropped.
  // As the loupe's look at the file tells of it before the bring-in.
  run("UPDATE images SET original_changed_at = 1 WHERE id = ?1", cropped);
  frame("IMG_0002.JPG", 3, {96, 64}, "NIKON Z 7");  // Another camera's frame of the moment.
  ASSERT_EQ(testing::import_in_place(*app, temp / "card")["kind"], "completed");
  EXPECT_EQ(one<std::string>(R"(
                SELECT i.cull || i.set_aside || ':' || m.width || 'x' || m.height || ':' ||
                       (i.original_changed_at IS NULL)
                FROM images i JOIN image_meta m ON m.image_id = i.id WHERE i.id = ?1)",
                             cropped),
            "10:64x48:1");
  EXPECT_EQ(one("SELECT set_aside FROM images WHERE id = ?1", other), 1);
  EXPECT_EQ(one("SELECT count(*) FROM images"), 3);
  // Its previews are made again, of the crop.
  EXPECT_EQ(one("SELECT preview_revision FROM images WHERE id = ?1", cropped), 1);
}

// A folder filled again before it is brought in: the photo's 100 % finds another photo under its
// name, and builds nothing from it, and its previews stay its own.
TEST_F(SetAside, AnotherPhotoUnderItsNameMakesNoneOfItsPictures) {
  write_frame("IMG_0001.JPG", 1, "2024:06:01 10:00:01");
  launch_settled();
  ASSERT_EQ(testing::import_in_place(*app, temp / "card")["kind"], "completed");
  const std::int64_t id = one("SELECT id FROM images");
  await_first_preview(uid_of(id));
  ASSERT_EQ(fetch(thumb_of(id), "kept.jpg"), 200);

  write_frame("IMG_0001.JPG", 9, "2024:07:04 18:30:00");
  EXPECT_EQ(fetch(fmt::format("vrn://localhost/dzi/{}.dzi", id), "refused.dzi"), 404);
  // Nor is a preview that it lacks made of the other photo.
  const std::string uid = uid_of(id);
  fs::remove(testing::Driver::data_folder(temp.path()) / "previews/v4/jpeg/full" /
             uid.substr(0, 2) / (uid + ".jpg"));
  EXPECT_EQ(fetch(fmt::format("vrn://localhost/preview/{}/{}/full", id, uid), "full.jpg"), 404);
  EXPECT_EQ(one("SELECT preview_revision FROM images"), 0);
  ASSERT_EQ(fetch(thumb_of(id), "served.jpg"), 200);
  EXPECT_TRUE(temp.read("served.jpg") == temp.read("kept.jpg"));

  // The same photo, written into by another program, is shown as it is now.
  write_frame("IMG_0001.JPG", 2, "2024:06:01 10:00:01");
  EXPECT_EQ(fetch(fmt::format("vrn://localhost/dzi/{}.dzi", id), "built.dzi"), 200);
  for (int tries = 0; tries < 1000 && one("SELECT preview_revision FROM images") == 0; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(one("SELECT preview_revision FROM images"), 1);
}

}  // namespace
}  // namespace vorlen
