#include <fmt/core.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "testing/driven_catalog.h"
#include "testing/driven_imports.h"
#include "testing/fuse_share.h"
#include "testing/photo_files.h"
#include "testing/real_photos.h"

// A share that stops answering while the first previews of its photos are being made holds up
// only those: a RAW on the local disk brought in after it has its upgrade made meanwhile, and the
// share's photos have theirs made once it answers again.
namespace vorlen::import_ipc {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json::Value;

// More than the first pass has workers, so that some of the share's photos are never asked of
// it before it is taken for a share that does not answer.
constexpr int shared_photos = 6;

struct BesideAShareThatHangs : ::testing::Test, testing::DrivenCatalog {
  std::mutex mutex;
  std::condition_variable changed;
  bool hanging = false;
  bool answers_again = false;
  int held = 0;
  std::set<std::string> opened;  // The photos opened through the share's drive.
  std::string why_not;
  std::unique_ptr<testing::FuseShare> share;  // Ended first, once nothing is held.

  // From the first previews' first opening of one of its photos on, the share answers nothing
  // that is asked through its drive, whose calls run on threads of the drive's own. The import
  // reads each photo once, through the same drive, and has ended by then: the first previews'
  // opening is a photo's second.
  void hold(std::string_view call, std::string_view path, int caller) {
    const bool on_the_drive = testing::FuseShare::thread_name(caller) == "drive-call";
    std::unique_lock lock(mutex);
    if (!on_the_drive || answers_again) return;
    const bool photo_opened = call == "open" && path.ends_with(".jpg");
    hanging = hanging || (photo_opened && !opened.insert(std::string(path)).second);
    if (!hanging) return;
    ++held;
    changed.notify_all();
    // Bounded, so that a test that never lets go still ends.
    changed.wait_for(lock, 10min, [&] { return answers_again; });
  }

  bool serve_share() {
    for (int i = 0; i < shared_photos; ++i) {
      temp.write(fmt::format("served/{}.jpg", i),
                 testing::jpeg_file({.seed = static_cast<std::uint32_t>(i + 1)}));
    }
    (void)temp.dir("share");
    share =
        testing::FuseShare::serve(temp / "served", temp / "share", why_not,
                                  {.on_call = [this](std::string_view call, std::string_view path,
                                                     int caller) { hold(call, path, caller); },
                                   .side_by_side = true});
    return share != nullptr;
  }

  void answer_again() {
    const std::scoped_lock lock(mutex);
    answers_again = true;
    changed.notify_all();
  }

  // Every path out lets go of the share before the application quits, and the share is unmounted
  // after it.
  ~BesideAShareThatHangs() override {
    answer_again();
    app.reset();
  }

  bool held_within(std::chrono::seconds patience) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, patience, [&] { return held > 0; });
  }

  Path kept(std::string_view variant, std::string_view uid) const {
    return testing::Driver::data_folder(temp.path()) / "previews/v4" / variant / "full" /
           uid.substr(0, 2) / (std::string(uid) + ".jpg");
  }

  // The photos among `uids` that still lack their first preview after `patience`.
  std::vector<std::string> without_first_preview(const std::vector<std::string>& uids,
                                                 std::chrono::seconds patience) const {
    std::vector<std::string> lacking;
    for (const auto until = std::chrono::steady_clock::now() + patience;;
         std::this_thread::sleep_for(100ms)) {
      lacking.clear();
      std::ranges::copy_if(uids, std::back_inserter(lacking),
                           [&](const std::string& uid) { return !fs::exists(kept("jpeg", uid)); });
      if (lacking.empty() || std::chrono::steady_clock::now() >= until) return lacking;
    }
  }
};

TEST_F(BesideAShareThatHangs, ALocalRawIsUpgradedAndTheSharesPhotosPreviewedOnceItAnswers) {
  SKIP_WITHOUT_REAL_PHOTOS();
  if (!serve_share()) GTEST_SKIP() << why_not;
  launch();
  ASSERT_EQ(testing::import_in_place(*app, temp / "share")["kind"], "completed");
  ASSERT_TRUE(held_within(60s)) << "the first previews never asked the share";
  const std::vector<std::string> on_share =
      all<std::string>("SELECT uid FROM images WHERE filename LIKE '%.jpg'");
  ASSERT_EQ(on_share.size(), std::size_t{shared_photos});

  // A RAW with its sensor data, whose quick preview is not all that it can show.
  fs::create_directories((temp / "local").native());
  fs::copy_file(testing::real_photos() / "raw/colorchart.dng", temp / "local/colorchart.dng");
  ASSERT_EQ(testing::import_in_place(*app, temp / "local")["kind"], "completed");
  const auto raw = one<std::string>("SELECT uid FROM images WHERE filename = 'colorchart.dng'");
  app->ok("settings_set_raw_first", R"({"enabled": true})");
  const Path upgraded = kept("raw", raw);
  for (const auto until = std::chrono::steady_clock::now() + 90s;
       !fs::exists(upgraded) && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(fs::exists(upgraded)) << "the local RAW's upgrade was not made within 90 s";
  EXPECT_EQ(without_first_preview(on_share, 0s).size(), std::size_t{shared_photos})
      << "the share answered the first previews";

  const std::int64_t id = one("SELECT id FROM images WHERE uid = ?1", raw);
  const Value shown = app->fetch(
      fmt::format("vrn://localhost/preview/{}/{}/full?source=raw", id, raw), temp / "shown.jpg");
  EXPECT_EQ(shown["status"], 200) << json::write(shown);
  EXPECT_EQ(temp.read("shown.jpg"), temp.read(upgraded)) << "the upgrade is not what is shown";

  answer_again();
  EXPECT_EQ(without_first_preview(on_share, 120s), std::vector<std::string>{})
      << "the share's photos were not previewed once it answered again";
}

}  // namespace
}  // namespace vorlen::import_ipc
