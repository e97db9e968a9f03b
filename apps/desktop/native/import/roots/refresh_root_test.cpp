#include <fmt/core.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/scope_exit.h"
#include "files/digest.h"
#include "files/identity.h"
#include "testing/driven_catalog.h"
#include "testing/driven_imports.h"
#include "testing/exfat_card.h"
#include "testing/fuse_share.h"
#include "testing/photo_files.h"

// A folder of the library on a card, and another card of the same make mounted where it was:
// the folder is known by what it is, not by where it stood.
namespace vorlen::ipc {
namespace {

using json::Object;
using json::Value;

struct AFolderOnACard : ::testing::Test, testing::DrivenCatalog {
  // Each card's image goes there, and each is mounted below it, at one path in turn.
  Path drive = temp / "drive";
  Path folder;
  std::int64_t root = 0;
  testing::Added photo;

  Value thumb(const testing::Added& photo) {
    return app->fetch(fmt::format("vrn://localhost/preview/{}/{}/thumb", photo.id, photo.uid));
  }

  // The library's folder, with a photo, on a card, as an import records it. Nothing when cards
  // can't be mounted here, and `why_not` says why.
  std::optional<testing::ExfatCard> card_of_the_folder(std::string& why_not) {
    (void)temp.dir("drive");
    std::optional<testing::ExfatCard> card = testing::ExfatCard::make(drive, {}, why_not);
    if (!card) return card;
    folder = card->root() / "DCIM";
    (void)temp.dir(folder);
    root = add_root(folder);
    photo = add_photo({.path = "1.JPG", .root_id = root});
    run("UPDATE roots SET identity = ?1 WHERE id = ?2",
        json::write(testing::must(files::SourceIdentity::of_path(folder))), root);
    return card;
  }

  // With the library open, `card`, at the folder's place, is pulled once the library has let go of
  // its folder, and put back once the drives have been looked at without it.
  void pull_and_put_back(const testing::ExfatCard& card) {
    launch_settled();
    bool pulled = false;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !(pulled = card.pull()) && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(pulled) << "the card was not let go";
    std::this_thread::sleep_for(std::chrono::seconds(4));  // The drives are looked at every 3 s.
    ASSERT_TRUE(card.put_back());
  }
  Value status() { return app->ok("catalog_list_roots")[0]["status"]; }

  // The same card put away, and a second card of the same make mounted in its place.
  std::optional<testing::ExfatCard> another_card_in_place(std::string& why_not) {
    if (!card_of_the_folder(why_not)) return std::nullopt;
    std::optional<testing::ExfatCard> card = testing::ExfatCard::make(drive, {}, why_not);
    if (card) (void)temp.dir(folder);
    return card;
  }
};

// The library opens with another card of the same make where its folder's was: that card's folder
// is not opened as the library's, and no preview is made of its files.
TEST_F(AFolderOnACard, AnotherCardAtItsPlaceIsNotOpenedForIt) {
  std::string why_not;
  const std::optional<testing::ExfatCard> card = another_card_in_place(why_not);
  if (!card) GTEST_SKIP() << why_not;
  temp.write(folder / "1.JPG", testing::jpeg_file({.seed = 2}));
  const ScopeExit closed([&] { app.reset(); });  // Nothing on the card may be open at its end.
  launch_settled();
  EXPECT_NE(thumb(photo)["status"], 200) << "a preview was made of the other card's file";
}

// Look again finds another card of the same make where the library's was: its folder is not taken
// for the library's, and no preview is made of its files.
TEST_F(AFolderOnACard, AnotherCardAtItsPlaceIsNotTakenForIt) {
  std::string why_not;
  const std::optional<testing::ExfatCard> card = another_card_in_place(why_not);
  if (!card) GTEST_SKIP() << why_not;
  const ScopeExit closed([&] { app.reset(); });  // Nothing on the card may be open at its end.
  launch_settled();
  temp.write(folder / "1.JPG", testing::jpeg_file({.seed = 2}));
  (void)app->invoke("catalog_refresh_root",
                    Object{{"request", Object{{"root_id", std::to_string(root)}}}});
  EXPECT_NE(thumb(photo)["status"], 200) << "a preview was made of the other card's file";
}

// Chosen to be imported, another card's folder where the library's was is not taken for the
// library's folder: the sheet offers to copy it, as any folder of a drive, rather than only to
// bring in the library's folder, which would be refused as that folder being away.
TEST_F(AFolderOnACard, AnotherCardsFolderAtItsPlaceIsNotChosenAsIt) {
  std::string why_not;
  const std::optional<testing::ExfatCard> card = another_card_in_place(why_not);
  if (!card) GTEST_SKIP() << why_not;
  temp.write(folder / "1.JPG", testing::jpeg_file({.seed = 2}));
  const ScopeExit closed([&] { app.reset(); });  // Nothing on the card may be open at its end.
  launch_settled();
  (void)temp.dir("shoots");
  app->pick(temp / "shoots");
  app->ok("settings_choose_new_shoots_location", R"({"sources": []})");

  app->pick(folder);
  const Value source = app->ok("import_pick_source");
  EXPECT_EQ(source["in_library"], false);
  // Left in place it would be a folder of the library at the path of another: that is refused, but
  // not as the library's folder moved there, which its Locate would then take for it.
  const Object in_place{{"token", source["token"]},
                        {"grouping", testing::parse_json(testing::one_shoot)},
                        {"mode", "in_place"}};
  const testing::Driver::Answer refused =
      app->invoke("import_start_source", testing::as_request(in_place));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error()["error"]["code"], "source_contains_roots");
  const Object copy{{"token", source["token"]},
                    {"grouping", testing::parse_json(testing::one_shoot)},
                    {"mode", "copy"}};
  const Value job = app->ok("import_start_source", testing::as_request(copy))["job_id"];
  const Value copied = testing::await_job(*app, job);
  EXPECT_EQ(copied["kind"], "completed");
  EXPECT_EQ(copied["counts"]["imported"], "1");
}

// The folder's own card, put back where it was, is told connected again, and its folder is there.
TEST_F(AFolderOnACard, ItsCardPutBackIsConnectedAgain) {
  std::string why_not;
  const std::optional<testing::ExfatCard> card = card_of_the_folder(why_not);
  if (!card) GTEST_SKIP() << why_not;
  const ScopeExit closed([&] { app.reset(); });  // Nothing on the card may be open at its end.
  pull_and_put_back(*card);
  EXPECT_EQ(app->next_event("folders-reconnected")["drives"], json::Array{"card"});
  EXPECT_EQ(status(), "online");
}

// Another card of the same make, put in where the folder's was, is not told connected again.
TEST_F(AFolderOnACard, AnotherCardAtItsPlaceIsNotConnectedAgain) {
  std::string why_not;
  const std::optional<testing::ExfatCard> card = another_card_in_place(why_not);
  if (!card) GTEST_SKIP() << why_not;
  const ScopeExit closed([&] { app.reset(); });
  pull_and_put_back(*card);
  std::this_thread::sleep_for(std::chrono::seconds(4));  // The looks that would tell of it.
  EXPECT_TRUE(app->take_events("folders-reconnected").empty());
}

// A folder of the library on a share, which keeps no volume id and no time of a folder's making,
// and whose every mount has a device number of its own and inode numbers that its server made up.
struct AFolderOnAShare : ::testing::Test, testing::DrivenCatalog {
  Path folder = temp / "share/Studio";
  std::int64_t root = 0;
  testing::Added photo;
  std::unique_ptr<testing::FuseShare> share;
  std::vector<std::unique_ptr<testing::FuseShare>> others;  // Hold the numbers the share had.
  std::string why_not;

  // The share, with the library's folder and a photo in it as an import records them.
  bool share_the_folder() {
    temp.write("served/Studio/1.JPG", testing::jpeg_file({.seed = 1}));
    (void)temp.dir("share");
    if (!(share = testing::FuseShare::serve(temp / "served", temp / "share", why_not)))
      return false;
    root = add_root(folder);
    photo = add_photo({.path = "1.JPG", .root_id = root});
    const files::Dir at = testing::must(files::Dir::open(folder));
    const files::File file = testing::must(at.open_file("1.JPG"));
    const std::uint64_t size = testing::must(file.metadata()).size;
    run("UPDATE image_meta SET file_size = ?1, quick_fp = ?2 WHERE image_id = ?3", size,
        testing::must(files::fingerprint(file, size)), photo.id);
    run("UPDATE roots SET identity = ?1 WHERE id = ?2",
        json::write(testing::must(files::SourceIdentity::of_path(folder))), root);
    return true;
  }

  // Unmounted, and mounted again once another mount has taken the number that it had.
  void mount_again() {
    share.reset();
    const Path other = temp / ("other-" + std::to_string(others.size()));
    (void)temp.dir(other / "Studio");
    others.push_back(testing::FuseShare::serve(temp / other.filename(), other, why_not));
    share = testing::FuseShare::serve(temp / "served", temp / "share", why_not);
    ASSERT_TRUE(share && others.back()) << why_not;
  }

  Value thumb() {
    return app->fetch(fmt::format("vrn://localhost/preview/{}/{}/thumb", photo.id, photo.uid));
  }
  Value recorded() {
    return testing::parse_json(one<std::string>("SELECT identity FROM roots WHERE id = ?1", root));
  }
  std::int64_t revision() {
    return one<std::int64_t>("SELECT revision FROM roots WHERE id = ?1", root);
  }
};

// Mounted again between two runs, the share's folder opens at its path, since its photo is there,
// and what it is on this mount is recorded without the folder being taken for one that moved.
// Look again and choosing it to import find it too.
TEST_F(AFolderOnAShare, OpensAtItsPathAfterItsShareWasMountedAgain) {
  if (!share_the_folder()) GTEST_SKIP() << why_not;
  const Value before = recorded();
  const std::int64_t revision_before = revision();
  mount_again();
  const ScopeExit closed([&] { app.reset(); });
  launch_settled();
  EXPECT_EQ(thumb()["status"], 200);
  EXPECT_NE(recorded()["device"], before["device"]) << "what it is now was not recorded";
  EXPECT_EQ(revision(), revision_before);

  app->ok("catalog_refresh_root", Object{{"request", Object{{"root_id", std::to_string(root)}}}});
  EXPECT_EQ(app->ok("catalog_list_roots")[0]["status"], "online");
  app->pick(folder);
  EXPECT_EQ(app->ok("import_pick_source")["in_library"], true);
}

// Mounted again while the program runs, after the library let go of its folder, the share is
// told connected again, and its photos are there.
TEST_F(AFolderOnAShare, IsConnectedAgainWhenItsShareIsMountedAgainMeanwhile) {
  if (!share_the_folder()) GTEST_SKIP() << why_not;
  const ScopeExit closed([&] { app.reset(); });
  launch_settled();
  EXPECT_EQ(thumb()["status"], 200);
  std::this_thread::sleep_for(std::chrono::seconds(4));  // Let go of after 2 s, looked at each 3 s.
  share.reset();
  std::this_thread::sleep_for(std::chrono::seconds(4));
  mount_again();
  EXPECT_EQ(app->next_event("folders-reconnected")["drives"].as_array()->size(), 1U);
  EXPECT_EQ(app->ok("catalog_list_roots")[0]["status"], "online");
  EXPECT_EQ(
      app->fetch(fmt::format("vrn://localhost/preview/{}/{}/full", photo.id, photo.uid))["status"],
      200);
}

}  // namespace
}  // namespace vorlen::ipc
