#include <fmt/core.h>
#include <gtest/gtest.h>

#include <thread>

#include "testing/driven_catalog.h"
#include "testing/fuse_share.h"
#include "testing/photo_files.h"

// A library's folder on a share whose every call takes a second, from the first call the program
// makes to it: slow, but it answers, so what is asked of it is done, however long it takes.
namespace vorlen::shell {
namespace {

using namespace std::chrono_literals;
using json::Object;
using json::Value;
using testing::must;

struct OnAShareThatTakesASecondACall : ::testing::Test, testing::DrivenCatalog {
  Path folder = temp / "share/Studio";
  std::unique_ptr<testing::FuseShare> share;
  std::string why_not;
  testing::Added big;
  testing::Added small;

  // A photo of about 4 MB and a small one, in the share's folder, which is served slowly from
  // before the program is launched.
  bool share_the_folder() {
    temp.write("served/Studio/big.jpg",
               testing::jpeg_file({.size = {2600, 1800}, .seed = 1, .grain = 60, .quality = 97}));
    temp.write("served/Studio/small.jpg", testing::jpeg_file({.seed = 2}));
    (void)temp.dir("share");
    share = testing::FuseShare::serve(temp / "served", temp / "share", why_not,
                                      {.delay = 1s, .writable = true});
    if (!share) return false;
    const std::int64_t root = add_root(folder);
    big = add_photo({.path = "big.jpg", .root_id = root});
    small = add_photo({.path = "small.jpg", .root_id = root});
    return true;
  }

  ~OnAShareThatTakesASecondACall() override { app.reset(); }

  std::uint64_t fetch(const std::string& url) { return app->send({{"fetch", url}}); }
  // Whether `sent` is answered within `patience`.
  bool answers_within(std::uint64_t sent, std::chrono::seconds patience) {
    for (const auto until = std::chrono::steady_clock::now() + patience;
         !app->has_answered(sent) && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(50ms);
      (void)app->ok("library_status");  // Reads the answers that came meanwhile.
    }
    return app->has_answered(sent);
  }
};

// Once the share has shown its pace, the folder list's look at the folder, which the share takes
// longer to answer than the look waits, finds the folder there: its drive is slow, not gone.
TEST_F(OnAShareThatTakesASecondACall, TheFolderListFindsItThere) {
  if (!share_the_folder()) GTEST_SKIP() << why_not;
  launch();
  // The opening's first calls there end, and the second for which the system keeps what they
  // learned of the folder passes, so that the look reaches the share.
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(app->ok("catalog_list_roots")[0]["status"], "online");
}

// A 100 % zoom of a 4 MB original loads, and the trash of another photo of the share goes
// meanwhile: each call that the share answers is progress, of the long read and of the move to the
// Trash alike, and neither is taken for a drive that does not answer.
TEST_F(OnAShareThatTakesASecondACall, AZoomLoadsAndAPhotoGoesToTheTrashMeanwhile) {
  if (!share_the_folder()) GTEST_SKIP() << why_not;
  ASSERT_GT(std::filesystem::file_size(temp / "served/Studio/big.jpg"), 3'500'000U);
  launch();
  const std::uint64_t described = fetch(fmt::format("vrn://localhost/dzi/{}.dzi", big.id));
  const std::uint64_t trashed = app->send(
      {{"invoke", "catalog_grid_trash"},
       {"args",
        Object{{"request", Object{{"image_ids", json::Array{std::to_string(small.id)}}}}}}});
  ASSERT_TRUE(answers_within(trashed, 60s)) << "the trash was not answered";
  const Value trash = must(app->await(trashed));
  EXPECT_EQ(trash["photos"][0]["removed_from_catalog"], true) << json::write(trash);
  EXPECT_FALSE(std::filesystem::exists(temp / "served/Studio/small.jpg"));

  ASSERT_TRUE(answers_within(described, 120s)) << "the zoom was not answered";
  const Value descriptor = must(app->await(described));
  ASSERT_EQ(descriptor["status"], 200) << json::write(descriptor);
  // The top level, at full size, where the photo's own pixels are shown.
  const Value tile = app->fetch(fmt::format("vrn://localhost/dzi/{}_files/12/0_0.jpg", big.id));
  EXPECT_EQ(tile["status"], 200) << json::write(tile);
}

}  // namespace
}  // namespace vorlen::shell
