#include <fmt/core.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "catalog/store/lease.h"
#include "testing/driven_catalog.h"
#include "testing/photo_files.h"

// An original that another program edits in place, as a photographer flips and greys one: the
// picture at fit and the one at 100 % must be of one and the same file.
namespace vorlen::image_protocol {
namespace {

using json::Object;
using json::Value;

// The same photo as another program may leave it: taken at the same moment, of the same size.
Bytes edited_photo(std::uint32_t seed, int grain = 0) {
  return testing::jpeg_file(
      {.size = {600, 400}, .exif = {.taken = "2024:06:01 10:00:00"}, .seed = seed, .grain = grain});
}

struct ChangedOriginals : ::testing::Test, testing::DrivenCatalog {
  ChangedOriginals() {
    temp.write("photos/a.jpg", edited_photo(0));
    photo = add_photo({.path = "a.jpg"});
    run("UPDATE image_meta SET exif_capture_ts = 1717236000, width = 600, height = 400 "
        "WHERE image_id = ?1",
        photo.id);
    temp.write("photos/b.jpg", testing::jpeg_file({.seed = 3}));
    other = add_photo({.path = "b.jpg"});
    launch_settled();
    // The first previews that the opening makes are of the file as it is now: none of them may come
    // after a test has changed it.
    for (const char* kind : {"full", "thumb"}) await_first_preview(photo.uid, kind);
  }

  Value row() {
    const Object window{{"token", prepare_grid()["token"]}, {"offset", 0}, {"limit", 10}};
    const Value rows = request("catalog_grid_window", window);
    for (const Value& row : *rows.as_array()) {
      if (row["id"] == std::to_string(photo.id)) return row;
    }
    return nullptr;
  }
  // A full preview's path is its thumb's, as the loupe makes it.
  static std::string full_of(const Value& row) {
    std::string path = *row["preview_path"].as_string();
    return path.replace(path.rfind("thumb"), 5, "full");
  }
  std::string fetched(const std::string& path) {
    const Value answer = app->fetch("vrn://localhost" + path, temp / "fetched");
    EXPECT_EQ(answer["status"], 200) << path;
    return temp.read("fetched");
  }
  void zoom_to_one_hundred_percent() { fetched(fmt::format("/dzi/{}.dzi", photo.id)); }
  // A tile of the most detailed level, which is 1024 pixels on its long side.
  std::string one_hundred_percent_tile() {
    return fetched(fmt::format("/dzi/{}_files/10/0_0.jpg", photo.id));
  }
  // Looks at originals that a kept pyramid was shown for wait behind the builds, as this one does.
  void after_the_looks() { fetched(fmt::format("/dzi/{}.dzi?prefetch=1", other.id)); }
  void edit_elsewhere(std::uint32_t seed) { temp.write("photos/a.jpg", edited_photo(seed)); }

  testing::Added photo;
  testing::Added other;
};

TEST_F(ChangedOriginals, AreSeenAtOneHundredPercentAndShownAsTheyAreNowUnderANewPath) {
  const Value before = row();
  EXPECT_EQ(before["original_changed"], false);
  const std::string old_picture = fetched(full_of(before));
  fetched(*before["preview_path"].as_string());

  // As its first preview had found the file damaged.
  run("UPDATE images SET partly_read = 1 WHERE id = ?1", photo.id);
  edit_elsewhere(7);
  EXPECT_EQ(fetched(full_of(before)), old_picture) << "a kept preview is served as it is";
  zoom_to_one_hundred_percent();

  const Value after = row();
  EXPECT_EQ(after["original_changed"], true);
  EXPECT_EQ(after["partly_read"], false) << "the damage was found in the file as it was";
  EXPECT_EQ(after["preview_path"], fmt::format("/preview/{}/1/{}/thumb", photo.id, photo.uid));
  EXPECT_EQ(app->ok("catalog_preview_path",
                    Object{{"imageId", std::to_string(photo.id)}, {"size", "thumb"}}),
            after["preview_path"])
      << "a shoot's cover shows it as it is now";
  const std::string new_picture = fetched(full_of(after));
  EXPECT_NE(new_picture, old_picture);
  EXPECT_EQ(fetched(full_of(before)), new_picture) << "nothing of the file as it was is kept";

  // Its new previews are of the file as it is now, so they stay as they are.
  zoom_to_one_hundred_percent();
  EXPECT_EQ(row()["preview_path"], after["preview_path"]);
}

// Another program cut the file short: its previews, made on demand from it as it is now, show what
// can be read of it, and its tile says so once they are.
TEST_F(ChangedOriginals, ThatAreDamagedAreMarkedOnceAPreviewIsMadeOfThem) {
  fetched(*row()["preview_path"].as_string());
  const Bytes whole = edited_photo(5, 20);
  temp.write("photos/a.jpg", ByteView(whole).first(whole.size() - 500));
  zoom_to_one_hundred_percent();
  after_the_looks();
  const Value changed = row();
  ASSERT_EQ(changed["original_changed"], true);
  EXPECT_EQ(changed["partly_read"], false) << "nothing has been made of it yet";

  fetched(*changed["preview_path"].as_string());
  EXPECT_EQ(row()["partly_read"], true);
}

// A pyramid that is kept was built from the file as it was then.
TEST_F(ChangedOriginals, AreSeenEachTimeTheyAreShownAtOneHundredPercent) {
  zoom_to_one_hundred_percent();
  const std::string old_tile = one_hundred_percent_tile();
  const Value before = row();
  edit_elsewhere(7);
  zoom_to_one_hundred_percent();
  after_the_looks();

  const Value after = row();
  EXPECT_EQ(after["original_changed"], true);
  EXPECT_NE(after["preview_path"], before["preview_path"]);
  zoom_to_one_hundred_percent();
  EXPECT_NE(one_hundred_percent_tile(), old_tile);
}

// The loupe at fit shows one photo at a time, and looks at its original as it does.
TEST_F(ChangedOriginals, AreSeenWhenTheLoupeShowsThemAtFit) {
  const Value before = row();
  const std::string old_picture = fetched(full_of(before));
  const auto shown = [&](const testing::Added& added) {
    return request("preview_check_original",
                   Object{{"image_id", std::to_string(added.id)}})["changed"];
  };
  EXPECT_EQ(shown(photo), false);
  EXPECT_EQ(row(), before);
  edit_elsewhere(7);
  EXPECT_EQ(shown(other), false) << "another photo's original is not this one";
  EXPECT_EQ(shown(photo), true);
  const Value after = row();
  EXPECT_EQ(after["original_changed"], true);
  EXPECT_NE(after["preview_path"], before["preview_path"]);
  EXPECT_NE(fetched(full_of(after)), old_picture);
  EXPECT_EQ(shown(photo), false) << "its new previews are of the file as it is now";
}

// A folder filled again before it is brought in holds another photo under the name: at fit, as at
// 100 %, the photo keeps the previews of its own picture until the bring-in sets it aside.
TEST_F(ChangedOriginals, AtFitAnotherPhotoUnderItsNameLeavesItsPreviewsAsTheyAre) {
  const Value before = row();
  const std::string picture = fetched(full_of(before));
  temp.write("photos/a.jpg", testing::jpeg_file({.size = {300, 500}, .seed = 9}));
  EXPECT_EQ(
      request("preview_check_original", Object{{"image_id", std::to_string(photo.id)}})["changed"],
      false);
  EXPECT_EQ(row(), before);
  EXPECT_EQ(fetched(full_of(before)), picture);
}

TEST_F(ChangedOriginals, AnUnchangedOneKeepsItsPathAndItsPreviews) {
  const Value before = row();
  const std::string picture = fetched(full_of(before));
  zoom_to_one_hundred_percent();
  zoom_to_one_hundred_percent();
  after_the_looks();
  EXPECT_EQ(row(), before);
  EXPECT_EQ(fetched(full_of(before)), picture);
  EXPECT_EQ(one<std::int64_t>("SELECT preview_revision FROM images WHERE id = ?1", photo.id), 0);
}

// Copies of a library share their photos' uids, and so their previews, but the originals of a copy
// may carry other times, as a drive that keeps them to the second leaves them: neither library
// takes the other's originals for an edit of its own.
TEST_F(ChangedOriginals, ACopyOfTheLibraryWhoseOriginalsCarryOtherTimesIsNoEditInEither) {
  namespace fs = std::filesystem;
  zoom_to_one_hundred_percent();
  after_the_looks();
  const Value before = row();
  fs::create_directories(temp / "copy");
  const Path copied_catalog = temp / "copy" / catalog::catalog_file_name;
  testing::must(db.execute("VACUUM INTO ?1", copied_catalog.string()));
  {
    sqlite::Connection copy = testing::must(
        sqlite::Connection::open(copied_catalog.string(), sqlite::Access::read_write));
    testing::must(copy.execute("UPDATE roots SET path = ?1, identity = NULL",
                               (temp / "photos-copy").string()));
  }
  fs::create_directories(temp / "photos-copy");
  for (const char* name : {"a.jpg", "b.jpg"}) {
    fs::copy_file(temp / "photos" / name, temp / "photos-copy" / name);
    fs::last_write_time(temp / "photos-copy" / name,
                        fs::last_write_time(temp / "photos" / name) - std::chrono::hours(1));
  }

  testing::open_in(*app, temp / "copy");
  EXPECT_EQ(
      request("preview_check_original", Object{{"image_id", std::to_string(photo.id)}})["changed"],
      false)
      << "at fit in the copy";
  zoom_to_one_hundred_percent();
  after_the_looks();
  EXPECT_EQ(row()["original_changed"], false) << "in the copy";
  testing::open_in(*app, temp / "library");
  zoom_to_one_hundred_percent();
  after_the_looks();
  EXPECT_EQ(row(), before) << "in the first";
}

}  // namespace
}  // namespace vorlen::image_protocol
