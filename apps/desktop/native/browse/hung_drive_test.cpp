#include <fmt/core.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "files/digest.h"
#include "files/identity.h"
#include "testing/driven_catalog.h"
#include "testing/photo_files.h"

// A folder of originals whose drive already hangs when the library opens: the drive is there and
// does not answer, which is told as such rather than as a drive that is not connected, and the
// folder is looked at again by itself until it answers.
namespace vorlen::browse {
namespace {

using json::Object;
using json::Value;
using testing::must;

struct AFolderOfOriginals : ::testing::Test, testing::DrivenCatalog {
  Path photos = temp / "photos";
  testing::Added photo;

  AFolderOfOriginals() {
    const Bytes jpeg = testing::jpeg_file({.seed = 1});
    temp.write(photos / "1.jpg", jpeg);
    photo = add_photo({.path = "1.jpg"});
    add_shoot("Away", {photo.id});
    // What the folder is known by when it is located elsewhere.
    run("UPDATE image_meta SET file_size = ?2, quick_fp = ?3 WHERE image_id = ?1", photo.id,
        jpeg.size(), files::quick_fp_of(jpeg.size(), jpeg));
  }

  void hang_the_drive(testing::Driver& driver) const {
    must(driver.await(driver.send({{"slow_drive", Object{{"path", photos.native()}}}})));
  }

  Value shoot() { return request("shoots_list_page", Object{{"limit", 10}})["shoots"][0]; }
  Value folder() { return app->ok("catalog_list_roots")[0]; }
  Value thumb() {
    return app->fetch(fmt::format("vrn://localhost/preview/{}/{}/thumb", photo.id, photo.uid));
  }

  // Whether the page is told to read again, as it is without asking.
  bool told_of_a_change() {
    bool told = false;
    until([&] {
      (void)app->invoke("catalog_list_roots");  // Takes in the events that came meanwhile.
      return told = !app->take_events("catalog-changed").empty();
    });
    return told;
  }

  // Asks again until `answered` holds, for as long as a drive that answers could take.
  template <class Answered>
  void until(Answered answered) {
    for (int time = 0; time < 2000 && !answered(); ++time) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

// The folder's row tells its drive as its shoot's row does, from the one answer of the drive that
// both are given while it is fresh, rather than from a look of its own a moment later: a drive
// that stops answering just after it was found there is told as there by both until that answer
// is old, rather than as there in one and as not answering in the other.
TEST_F(AFolderOfOriginals, IsToldAsItsShootIsFromOneAnswerOfItsDrive) {
  launch_settled();
  ASSERT_EQ(shoot()["availability"], "online");
  hang_the_drive(*app);
  EXPECT_EQ(folder()["status"], "online");
  EXPECT_EQ(shoot()["availability"], "online");
  must(app->await(app->send({{"slow_drive", nullptr}})));
}

// A folder whose share is slow to open it, as after a launch or a switch back, is told from one
// answer of its drive in both rows while the opening goes on: there, since the share answers, not
// not answering in one row and there in the other.
TEST_F(AFolderOfOriginals, StillBeingOpenedOnASlowShareIsThereInBothRows) {
  launch_settled({}, [&](testing::Driver& driver) {
    must(driver.await(driver.send(
        {{"slow_drive",
          Object{{"path", photos.native()}, {"delay_ms", 1500}, {"own_drive", true}}}})));
  });
  EXPECT_EQ(shoot()["availability"], "online");
  EXPECT_EQ(folder()["status"], "online");
  must(app->await(app->send({{"slow_drive", nullptr}})));
}

// A folder that was not there when the library opened is out of reach for its photos once it is
// back, until it is looked for again: its row says so as its shoot's row does, whether the listing
// comes first and looks at it itself or comes after the shoot rows' answer of its drive.
TEST_F(AFolderOfOriginals, ThatTheLibraryCouldNotOpenIsToldAsItsShootIs) {
  std::filesystem::rename(photos, temp / "away");
  launch_settled();
  std::filesystem::rename(temp / "away", photos);
  EXPECT_EQ(folder()["status"], "offline");
  EXPECT_EQ(shoot()["availability"], "offline");
  EXPECT_EQ(folder()["status"], "offline");
}

struct AFolderWhoseDriveHangsAtTheOpening : AFolderOfOriginals {
  AFolderWhoseDriveHangsAtTheOpening() {
    launch_settled({}, [&](testing::Driver& driver) { hang_the_drive(driver); });
  }
};

TEST_F(AFolderWhoseDriveHangsAtTheOpening, SaysItDoesNotAnswerAndShowsItsPhotosOnceItDoes) {
  const Value away = shoot();
  EXPECT_EQ(away["availability"], "not_answering");
  EXPECT_EQ(away["has_cached_previews"], false);
  EXPECT_EQ(folder()["status"], "not_answering");
  const Value refused = thumb();
  EXPECT_EQ(refused["status"], 504);
  EXPECT_EQ(refused["headers"]["x-vorlen-error"], "drive_not_answering");

  // Once it answers, the page hears of it rather than finding out at its next ask.
  (void)app->take_events("catalog-changed");
  must(app->await(app->send({{"slow_drive", nullptr}})));
  EXPECT_TRUE(told_of_a_change());
  EXPECT_EQ(shoot()["availability"], "online");
  until([&] { return folder()["status"] == "online"; });
  EXPECT_EQ(folder()["status"], "online");
  EXPECT_EQ(thumb()["status"], 200);
}

// "Look again" gives up on a drive that does not answer, and says so; the folder is then told as
// not answering, and asked again by itself, rather than failing every listing while the look hangs.
TEST_F(AFolderWhoseDriveHangsAtTheOpening, LookingAgainSaysItDoesNotAnswerAndLeavesItAskedAgain) {
  const Object root{
      {"root_id", std::to_string(one("SELECT root_id FROM images WHERE id = ?1", photo.id))}};
  const std::uint64_t look =
      app->send({{"invoke", "catalog_refresh_root"}, {"args", Object{{"request", root}}}});
  until([&] {
    (void)app->invoke("catalog_list_roots");  // Takes in the answers that came meanwhile.
    return app->has_answered(look);
  });
  ASSERT_TRUE(app->has_answered(look)) << "the refresh waited on the drive without a limit";
  const Value refused = testing::must_fail(app->await(look))["error"];
  EXPECT_EQ(refused["code"], "drive_not_answering");
  EXPECT_EQ(refused["message"], "the folder's drive does not answer");
  // Its look goes on, and tells the folder as not answering until the drive answers.
  EXPECT_EQ(folder()["status"], "not_answering");
  EXPECT_EQ(refusal("catalog_refresh_root", root), "drive_not_answering");

  must(app->await(app->send({{"slow_drive", nullptr}})));
  until([&] { return folder()["status"] == "online"; });
  EXPECT_EQ(folder()["status"], "online");
  EXPECT_EQ(request("catalog_refresh_root", root)["path"], photos.native());
  EXPECT_EQ(thumb()["status"], 200);
}

// A folder whose drive was not connected when the library opened, and which hangs once it is, when
// the folder is looked for again: what that look finds once the drive answers is the folder.
struct AFolderWhoseDriveWasAwayAndThenHung : AFolderOfOriginals {
  std::string root_id = std::to_string(one("SELECT root_id FROM images WHERE id = ?1", photo.id));
  Object root{{"root_id", root_id}};

  void SetUp() override {
    std::filesystem::rename(photos, temp / "away");
    launch_settled();
    std::filesystem::rename(temp / "away", photos);
    ASSERT_EQ(shoot()["availability"], "offline");
    hang_the_drive(*app);
  }

  // Its shoot and its photos are then told as waiting on the drive, not as out of reach.
  void look_again() {
    EXPECT_EQ(refusal("catalog_refresh_root", root), "drive_not_answering");
    EXPECT_EQ(shoot()["availability"], "not_answering");
    EXPECT_EQ(thumb()["headers"]["x-vorlen-error"], "drive_not_answering");
    (void)app->take_events("catalog-changed");
  }

  void let_the_drive_answer() {
    must(app->await(app->send({{"slow_drive", nullptr}})));
    until([&] { return folder()["status"] == "online"; });
    EXPECT_EQ(folder()["status"], "online");
  }
};

TEST_F(AFolderWhoseDriveWasAwayAndThenHung, HasItsPhotosInReachWithoutBeingLookedForOnceMore) {
  look_again();
  let_the_drive_answer();
  EXPECT_TRUE(told_of_a_change()) << "the page would not read the folder and its shoots again";
  EXPECT_EQ(shoot()["availability"], "online");
  EXPECT_EQ(thumb()["status"], 200);
}

// The listing's look, which only tells the folder's state, already waits on the drive when the
// folder is looked for: the folder is looked for once that look ends.
TEST_F(AFolderWhoseDriveWasAwayAndThenHung, IsLookedForOnceTheListingsLookEnds) {
  EXPECT_EQ(folder()["status"], "offline") << "not told from the answer its shoot was given";
  // Once the answer that its shoot was given before the drive hung is old.
  until([&] { return folder()["status"] == "not_answering"; });
  EXPECT_EQ(folder()["status"], "not_answering");
  EXPECT_EQ(shoot()["availability"], "not_answering");
  look_again();
  must(app->await(app->send({{"slow_drive", nullptr}})));
  EXPECT_TRUE(told_of_a_change()) << "the folder was not looked for when its drive answered";
  EXPECT_EQ(folder()["status"], "online");
  EXPECT_EQ(shoot()["availability"], "online");
  EXPECT_EQ(thumb()["status"], 200);
}

// Before it is looked for again, its photos are told as its shoot's row tells the folder: waiting
// on a drive that does not answer, not out of reach. The photos go by the drive's own judgement,
// which may come a moment after the row's look.
TEST_F(AFolderWhoseDriveWasAwayAndThenHung, HasItsPhotosToldAsWaitingOnItsDrive) {
  until([&] { return shoot()["availability"] == "not_answering"; });
  ASSERT_EQ(shoot()["availability"], "not_answering");
  const auto refused_as = [&] { return thumb()["headers"]["x-vorlen-error"]; };
  until([&] { return refused_as() == "drive_not_answering"; });
  EXPECT_EQ(refused_as(), "drive_not_answering");
  must(app->await(app->send({{"slow_drive", nullptr}})));
}

// The check of the originals may find the folder's photos and record what the folder is while
// the look waits on its drive: the folder is where it was, and what the look found is taken in.
TEST_F(AFolderWhoseDriveWasAwayAndThenHung, IsTakenInThoughItsIdentityWasRecordedMeanwhile) {
  run("UPDATE roots SET identity = NULL WHERE id = ?1", std::stoll(root_id));
  look_again();
  run("UPDATE roots SET identity = ?2 WHERE id = ?1", std::stoll(root_id),
      json::write(must(files::SourceIdentity::of_path(photos))));
  let_the_drive_answer();
  EXPECT_TRUE(told_of_a_change()) << "the look's folder was dropped as another's";
  EXPECT_EQ(shoot()["availability"], "online");
}

// Located elsewhere while the look waited on the drive, the folder stays where it was located: the
// late look's folder would serve the photos from the old place.
TEST_F(AFolderWhoseDriveWasAwayAndThenHung, StaysWhereItWasLocatedMeanwhile) {
  look_again();
  const Path moved = temp / "moved";
  std::filesystem::create_directories(moved);
  std::filesystem::copy_file(photos / "1.jpg", moved / "1.jpg");
  app->pick(moved);
  EXPECT_EQ(app->ok("catalog_locate_folder", Object{{"rootId", root_id}})["images"], "1");
  (void)app->take_events("catalog-changed");

  let_the_drive_answer();
  std::filesystem::remove(photos / "1.jpg");
  EXPECT_EQ(thumb()["status"], 200);
  EXPECT_EQ(request("catalog_refresh_root", root)["path"], moved.native());
}

}  // namespace
}  // namespace vorlen::browse
