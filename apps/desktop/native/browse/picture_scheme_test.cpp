/*
 * Runs the application as a separate process, fetches pictures through its scheme and checks what
 * comes back: previews, tile pyramids, refusals and cache clearing. The fixture writes a library
 * of good, broken and misplaced photos before the application starts, so a test first opens it and
 * then asks with `get`. A second fixture freezes a decoding worker in mid-work to see what its
 * death or cancelling costs. The last test needs no process and calls `handle` directly.
 */
#include "native/browse/picture_scheme.h"

#include <fmt/core.h>
#include <gmock/gmock.h>

#include <csignal>
#include <future>
#include <thread>

#include "base/text.h"
#include "native/updates/content/feed.h"
#include "testing/driven_catalog.h"
#include "testing/photo_files.h"
#include "testing/picture.h"
#include "testing/test_catalog.h"

namespace vorlen {
namespace {

using namespace vorlen::testing;
using preview::Size;
using ::testing::HasSubstr;

struct Fetched {
  json::Value status;
  json::Value headers;
  std::string body;
};

struct PictureSchemeTest : ::testing::Test {
  // The connection lives only as long as this constructor, so it is closed before a test starts
  // the application on the same catalog.
  PictureSchemeTest() {
    catalog::CatalogConnection db = create_library(temp / "library");
    const CatalogRows rows(db, temp / "photos");
    const auto add = [&](const std::string& name, ByteView contents) {
      temp.write("photos/" + name, contents);
      return rows.add_photo({.path = name});
    };
    jpeg = add("a.jpg", jpeg_file({.size = {600, 400}}));
    // Orientation 6 means a quarter turn, so widths and heights swap in all that is served of this
    // photo.
    raw = add("b.dng", raw_file(RawFormat::dng, {.exif = {.orientation = 6}}));
    // Not a picture at all, so decoding it must fail; the capital letters show that the extension
    // is reported in lower case.
    broken = add("c.NEF", "no photo");
    // A good JPEG that does exist, so that only its path, which climbs out of the root, can be the
    // reason to refuse it.
    temp.write("secret.jpg", jpeg_file());
    escaping = rows.add_photo({.path = "../secret.jpg"});
    // The size of the sensor's picture before the turn, larger than that of the JPEG inside.
    rows.run("UPDATE image_meta SET width = 384, height = 256 WHERE image_id = ?1", raw.id);
    // Cut short in its sensor data, which the decoder then cannot develop, after the JPEG inside.
    for (auto [photo, name, preview] :
         {std::tuple(&undevelopable, "cut/d.dng", Size{384, 256}),
          std::tuple(&undevelopable_small, "cut/e.dng", Size{96, 64})}) {
      const Bytes whole = raw_file(RawFormat::dng, {.preview = preview, .tile_edge = 128});
      // Each tile is a JPEG of its own; the last place where one starts is where the file is cut,
      // so everything before it stays whole.
      const std::size_t last_tile = ByteView(whole).text().rfind("\xFF\xD8\xFF\xC4");
      *photo = add(name, ByteView(whole).first(last_tile));
      // Both photos count as 384 by 256. The JPEG inside the first is just as large, while the one
      // inside the second has a quarter of the width and height.
      rows.run("UPDATE image_meta SET width = 384, height = 256 WHERE image_id = ?1", photo->id);
    }
    catalog_file = db.path();
  }

  // Replaces an application that is already running, which ends it, but keeps its data folder.
  void open_library() {
    app.emplace(temp.path());
    open_in(*app, temp / "library");
  }

  // Each body passes through the same file, so it is read back before the next fetch overwrites
  // it.
  Fetched get(const std::string& path) {
    const json::Value answer = app->fetch("vrn://localhost" + path, temp / "body");
    return {answer["status"], answer["headers"], temp.read("body")};
  }

  // `size` comes last in the path, so a test can append a query to it, as in `thumb?source=jpg`.
  static std::string preview(const Added& photo, std::string_view size) {
    return fmt::format("/preview/{}/{}/{}", photo.id, photo.uid, size);
  }
  static std::string dzi(const Added& photo, std::string_view query = "") {
    return fmt::format("/dzi/{}.dzi{}", photo.id, query);
  }

  TempDir temp;
  Path catalog_file;
  Added jpeg, raw, broken, escaping, undevelopable, undevelopable_small;
  // Empty until a test starts the application. Declared after `temp`, so it is destroyed first and
  // the folder outlives the process that uses it.
  std::optional<Driver> app;
};

TEST_F(PictureSchemeTest, MakesPreviewsOnDemandInBothVariants) {
  open_library();
  const Fetched full = get(preview(jpeg, "full"));
  EXPECT_EQ(full.headers["content-type"], "image/jpeg");
  // 31536000 seconds are 365 days of 86400.
  EXPECT_EQ(full.headers["cache-control"], "private, max-age=31536000, immutable");
  EXPECT_EQ(quadrants(decoded(full.body)), upright_quadrants);

  const Fetched thumb = get(preview(jpeg, "thumb?source=jpg"));
  EXPECT_EQ(thumb.headers["cache-control"], "no-store");
  // 600 by 400 brought down to a width of 256 gives a height of 170.67, rounded to 171.
  EXPECT_EQ(decoded(thumb.body).size(), (Size{256, 171}));
  EXPECT_EQ(decoded(get(preview(raw, "full")).body).size(), (Size{64, 96}));
  // The sensor's 384 by 256, turned; without a source, the smaller JPEG inside was served above.
  EXPECT_EQ(decoded(get(preview(raw, "full?source=raw")).body).size(), (Size{256, 384}));

  const auto status_given = [&](const json::Value& tag) {
    const std::string url = "vrn://localhost" + preview(jpeg, "full");
    return must(app->await(app->send({{"fetch", url}, {"if_none_match", tag}})))["status"];
  };
  EXPECT_EQ(status_given(full.headers["etag"]), 304);
  // The thumbnail's tag must not pass for the full preview's, or a page could go on showing the
  // wrong variant.
  EXPECT_EQ(status_given(thumb.headers["etag"]), 200);
}

TEST_F(PictureSchemeTest, WhatIsStoredIsServedWhileTheOriginalsAreOffline) {
  open_library();
  get(preview(jpeg, "full"));
  get(preview(jpeg, "thumb"));
  // Ended so that the next answers can come only from what was written to disk.
  app.reset();
  // Stands for a drive that was pulled out: the catalog still names the folder, but it is gone.
  std::filesystem::rename(temp / "photos", temp / "unplugged");

  // No library is opened by hand here; the application returns to its last one by itself, and the
  // test waits until that is ready.
  ASSERT_EQ(settled_status(app.emplace(temp.path()))["kind"], "ready");
  EXPECT_EQ(decoded(get(preview(jpeg, "thumb")).body).size(), (Size{256, 171}));
  // Nothing was ever stored for this photo, so its original is needed, and the missing root is
  // reported instead of a failed decoding.
  EXPECT_EQ(get(preview(broken, "thumb")).headers["x-vorlen-error"], "root_unavailable");
}

TEST_F(PictureSchemeTest, RefusesPreviewsWithAReason) {
  app.emplace(temp.path());
  EXPECT_EQ(get(preview(jpeg, "full")).headers["x-vorlen-error"], "no_catalog");

  open_library();
  // A malformed path gives 400, a photo that is not there 404, and one that cannot be read 500.
  // The case with the id of one photo and the uid of another shows that the two must match as a
  // pair, and `Full` that sizes are case-sensitive.
  const std::tuple<std::string, int, const char*> cases[] = {
      {"/../etc/passwd", 400, "unknown path; expected /preview/<id>/<uid>/<size>"},
      {"/preview/1/ab", 400, "missing size"},
      {"/preview/1/../full", 400, "image uid is not valid"},
      {"/preview/1/ab/full/", 400, "too many path segments"},
      {"/preview/0/ab/full", 400, "image id must be a positive integer"},
      {"/preview/1/ab/Full", 400, R"(size must be "thumb" or "full")"},
      {"/preview/1/ab/full?", 400, "invalid source"},
      {"/preview/999/ab/full", 404, "no image with that id"},
      {preview({jpeg.id, raw.uid}, "full"), 404, "no image with that id and uid"},
      {preview(jpeg, "full?source=raw"), 400, "RAW source unavailable"},
      {preview(escaping, "full"), 500, "catalog error"},
      {preview(broken, "full"), 500, "preview generation failed"},
  };
  for (const auto& [path, status, message] : cases) {
    const Fetched refused = get(path);
    EXPECT_EQ(refused.status, status) << path;
    EXPECT_EQ(refused.body, message) << path;
  }
  // The body says only "catalog error"; the precise cause is in the header.
  EXPECT_EQ(get(preview(escaping, "full")).headers["x-vorlen-error"], "unsafe_rel_path");
  EXPECT_EQ(get(preview(broken, "full")).headers["x-vorlen-source-ext"], "nef");
}

TEST_F(PictureSchemeTest, BuildsAPyramidForItsDescriptorAndThenServesTiles) {
  open_library();
  // Level 10 is the full size, as 2^10 = 1024 is the first power of two to reach the width of 600.
  const std::string tile = fmt::format("/dzi/{}_files/10/1_0.jpg", jpeg.id);
  // A tile request does not build the pyramid; only the descriptor's does, so the same tile is
  // asked for again after it.
  EXPECT_EQ(get(tile).body, R"({"code":"descriptor_required","message":"Tile request failed"})");
  EXPECT_EQ(get(dzi(jpeg, "?prefetch=1")).body,
            R"(<?xml version="1.0" encoding="UTF-8"?><Image TileSize="512" Overlap="0" )"
            R"(Format="jpg" VorlenReducedResolution="false" VorlenNativeWidth="600" )"
            R"(VorlenNativeHeight="400" xmlns="http://schemas.microsoft.com/deepzoom/2008">)"
            R"(<Size Width="600" Height="400"/></Image>)");
  // The second column starts at 512, which leaves 600 - 512 = 88 pixels of width; the height of
  // 400 fits in one tile.
  EXPECT_EQ(decoded(get(tile).body).size(), (Size{88, 400}));
  // Leading zeros are accepted, and this form and the longer one below must lead to the same tile.
  EXPECT_EQ(get(fmt::format("/tile/{}/10/001/0", jpeg.id)).body, get(tile).body);
  EXPECT_EQ(get(fmt::format("/tile/{}/2/10/1/0", jpeg.id)).body, get(tile).body);

  const Path tiles = Driver::data_folder("") / "tiles/v4";
  // Empties a file that the stored pyramid needs; the descriptor must still be answered.
  temp.write(tiles / jpeg.uid.substr(0, 2) / jpeg.uid / "meta", "");
  EXPECT_EQ(get(dzi(jpeg)).status, 200);
}

TEST_F(PictureSchemeTest, ARawFileHasAPyramidForEachOfItsPictures) {
  open_library();
  const std::string embedded = get(dzi(raw)).body;
  // The JPEG inside is 64 by 96 while the photo is 256 by 384, so the descriptor admits to a
  // reduced resolution.
  EXPECT_THAT(embedded, HasSubstr(R"("true" VorlenNativeWidth="256" VorlenNativeHeight="384")"));
  EXPECT_THAT(embedded, HasSubstr(R"(<Size Width="64" Height="96"/>)"));
  EXPECT_THAT(get(dzi(raw, "?source=raw")).body, HasSubstr(R"(<Size Width="256" Height="384"/>)"));
  // At level 9 the whole 256 by 384 picture fits in a single 512 tile, so its four corners show
  // that the turn was applied.
  EXPECT_EQ(quadrants(decoded(get(fmt::format("/tile/{}/9/0/0?source=raw", raw.id)).body)),
            "blue red white green");
}

// A RAW whose sensor data cannot be developed is tiled from the JPEG inside it, as its JPG picture
// is: one pyramid for both, so that showing the RAW picture at 100 % costs its drive no read. The
// JPEG stands in only where it is nearly as large as the photo, as when the RAW is built on its
// own.
TEST_F(PictureSchemeTest, ARawThatCannotBeDevelopedSharesThePyramidOfTheJpegInside) {
  open_library();
  for (const Added& photo : {undevelopable, undevelopable_small}) {
    // Confirms that the sensor data really is beyond developing, before the JPEG is tiled in its
    // place.
    EXPECT_EQ(get(preview(photo, "full?source=raw")).status, 500) << photo.uid;
    EXPECT_EQ(get(dzi(photo)).status, 200) << photo.uid;
  }
  const Fetched jpg = get(dzi(undevelopable));
  const std::string tile = fmt::format("/tile/{}/9/0/0", undevelopable.id);
  const std::string jpg_tile = get(tile).body;

  const auto drive = [&](json::Object request) { return must(app->await(app->send(request))); };
  // A delay of 0 slows nothing down; it only has the calls to this folder counted from here on.
  drive({{"slow_drive", json::Object{{"path", (temp / "photos/cut").native()}, {"delay_ms", 0}}}});
  const Fetched raw_picture = get(dzi(undevelopable, "?source=raw"));
  EXPECT_EQ(raw_picture.status, 200);
  EXPECT_EQ(raw_picture.body, jpg.body);
  EXPECT_EQ(get(tile + "?source=raw").body, jpg_tile);
  const Fetched small = get(dzi(undevelopable_small, "?source=raw"));
  // 96 by 64 is too small to stand in for 384 by 256, so this one is refused.
  EXPECT_EQ(small.status, 422);
  EXPECT_THAT(small.body, HasSubstr("unsupported_raw"));
  const json::Value calls = drive({{"slow_drive_calls", true}});
  // Covers both RAW requests since the counting began, the refused one too.
  EXPECT_EQ(calls["read"].as_i64().value_or(0), 0) << json::to_text(calls);
  const Path tiles = Driver::data_folder(temp.path()) / "tiles/v4";
  // A pyramid built for the RAW picture on its own would lie under the plain uid; the shared one
  // does not.
  EXPECT_FALSE(std::filesystem::exists(tiles / undevelopable.uid.substr(0, 2) / undevelopable.uid))
      << "built a second time";
}

TEST_F(PictureSchemeTest, RefusesTilesWithAReason) {
  open_library();
  // The prefetch hint is good only on a descriptor and only by itself: it is refused on a tile and
  // next to a source, as is an empty query. The last four paths are well formed and fail on the
  // photo or on its source.
  const std::pair<std::string, const char*> cases[] = {
      {"/dzi/+4.dzi", "Invalid tile request"},
      {"/dzi/../1.dzi", "Invalid tile request"},
      {"/dzi/1_files/3/12.jpg", "Invalid tile request"},
      {"/tile/1/3/1/2/", "Invalid tile request"},
      {"/tile/1/0/3/1/2", "Invalid tile request"},
      {"/tile/1/32/0/0", "Invalid tile request"},
      {"/tile/1/3/1000001/0", "Invalid tile request"},
      {"/tile/1/3/1/2?prefetch=1", "Invalid prefetch hint"},
      {"/dzi/1.dzi?prefetch=1&source=jpg", "Invalid prefetch hint"},
      {"/dzi/1.dzi?", "Invalid prefetch hint"},
      {"/dzi/999.dzi", "no image with that id"},
      {dzi(jpeg, "?source=raw"), "bad_source"},
      {dzi(escaping), "catalog error"},
      {dzi(broken), "decode_failed"},
  };
  for (const auto& [path, reason] : cases) EXPECT_THAT(get(path).body, HasSubstr(reason)) << path;
  EXPECT_EQ(app->error("tile_cancel", R"({"request": {"image_id": "0"}})")["code"], "bad_request");
  for (const char* paths :
       {R"(["/preview/1/ab/thumb", "/dzi/1.dzi"])", R"(["preview/1/ab/full"])"}) {
    // The doubled braces are how fmt writes single ones. The first list holds a good preview path
    // beside a tile path, and the whole request is refused for it.
    const std::string request = fmt::format(R"({{"request": {{"paths": {}}}}})", paths);
    EXPECT_EQ(app->error("preview_cancel", request)["code"], "bad_request") << paths;
  }
}

TEST_F(PictureSchemeTest, ClearingTheCacheFreesWhatItMeasuredAndPicturesComeBack) {
  // Opening makes, in the background, the previews that photos lack, which would grow the cache
  // between the measure and the clear or after it. It passes over photos that the library takes
  // for missing; these are so in name only, and are still shown.
  must(must(sqlite::Connection::open(catalog_file, sqlite::Access::read_write))
           .execute("UPDATE images SET missing_since = '2026-01-01'"));
  open_library();
  get(preview(jpeg, "full"));
  get(dzi(jpeg));
  const json::Value size = app->ok("settings_preview_cache_size");
  EXPECT_NE(size["bytes"], "0");
  // Clearing returns what it freed, which must equal what was measured just before.
  EXPECT_EQ(app->ok("settings_clear_preview_cache"), size);
  EXPECT_EQ(app->ok("settings_preview_cache_size")["bytes"], "0");
  EXPECT_EQ(get(preview(jpeg, "thumb")).status, 200);
  EXPECT_EQ(get(dzi(jpeg)).status, 200);
}

// The worker is caught by its process id while it decodes a photo that takes a while.
struct BusyWorkerTest : PictureSchemeTest {
  // The base fixture has already written a small `b.dng`; this one takes its place before the
  // library opens, large enough to keep a worker busy.
  BusyWorkerTest() {
    temp.write("photos/b.dng", raw_file(RawFormat::dng, {.size = {3000, 2000}}));
    open_library();
    request = app->send({{"fetch", "vrn://localhost" + dzi(raw, "?source=raw")}});
    // Looks about once a millisecond, for at least 20 seconds before it gives up.
    for (int tries = 0; tries < 20'000 && worker == 0; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      worker = decoding_child();
    }
    // Also keeps the line below from running with 0, as `kill` would then stop the test's own
    // process group.
    if (worker == 0) throw std::runtime_error("no worker was seen");
    // Frozen, the worker cannot finish before the test has acted on it.
    kill(worker, SIGSTOP);
  }

  // Linux lists children by the thread that started them, so every thread of the application is
  // looked at.
  pid_t decoding_child() const {
    for (const Path& task :
         std::filesystem::directory_iterator(fmt::format("/proc/{}/task", app->pid()))) {
      const std::string children = files::read_text(task / "children").value_or("");
      const pid_t child = text::parse_integer<pid_t>(text::trim(children)).value_or(0);
      // By the time that it has read something, it has tied its life to its parent's.
      if (child != 0 && megabytes_read_by(child) > 1) return child;
    }
    return 0;
  }

  static long megabytes_read_by(pid_t process) {
    // The first line reads `rchar:` and a count of bytes. Shifting by 20 gives whole mebibytes, so
    // 3145728 becomes 3; a file that cannot be read counts as 0.
    const std::string io =
        files::read_text(fmt::format("/proc/{}/io", process)).value_or("rchar: 0");
    return std::stol(io.substr(io.find(' '))) >> 20;
  }

  bool is_worker_alive() const {
    const auto status = files::read_text(fmt::format("/proc/{}/status", worker));
    // A process that has ended but has not been reaped still has a status file, so a zombie counts
    // as dead.
    return status && !status->contains("zombie");
  }

  std::uint64_t request = 0;
  pid_t worker = 0;
};

TEST_F(BusyWorkerTest, AKilledWorkerCostsOneRequest) {
  // One frozen worker must not hold up the other pictures.
  EXPECT_EQ(get(preview(jpeg, "thumb")).status, 200);
  kill(worker, SIGKILL);
  EXPECT_EQ(must(app->await(request))["status"], 500);
  // The same request works again, so a new worker has taken over.
  EXPECT_EQ(get(dzi(raw, "?source=raw")).status, 200);
}

TEST_F(BusyWorkerTest, LeavingThePhotoEndsItsWorker) {
  const auto cancel = [&](const std::string& picture) {
    return app->ok("tile_cancel", json::Object{{"request", json::Object{{"image_id", picture}}}});
  };
  // The bare id stands for the JPG picture, which nobody is making; only the name with `:raw`
  // matches the work under way.
  EXPECT_EQ(cancel(fmt::format("{}", raw.id))["cancelled"], 0);
  EXPECT_EQ(cancel(fmt::format("{}:raw", raw.id))["cancelled"], 1);
  // A cancelled request gets 503, unlike the 500 of one whose worker was killed.
  EXPECT_EQ(must(app->await(request))["status"], 503);
  EXPECT_FALSE(is_worker_alive());
}

TEST_F(BusyWorkerTest, TheWorkerDiesWithTheApplication) {
  // The worker is still stopped and cannot act on its own, so only a signal that ends stopped
  // processes too can remove it.
  app->kill();
  // Allows about 10 seconds, since the death need not be immediate.
  for (int tries = 0; tries < 1000 && is_worker_alive(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(is_worker_alive());
}

// The feed holds its lock across writes of its files, which a card copied onto the same disk makes
// slow: a picture of a message asked meanwhile keeps the window's thread, which asks, free.
TEST(ContentPictures, AreAnsweredWithoutTheCallerWaitingForTheFeed) {
  App app({});
  auto& feed = app.add_state<content::ContentState>();
  // The test holds the lock itself, as the feed would in the middle of a slow write.
  std::optional<Locked<content::Data>> writing(feed.data.lock());
  // Shared with the responder, which may run after the asking thread has returned from `handle`.
  auto answer = std::make_shared<std::promise<int>>();
  std::future<void> asked = std::async(std::launch::async, [&] {
    picture_scheme::handle(
        app, platform::SchemeRequest::from_url("vrn://localhost/content/" + std::string(64, 'a')),
        [answer](platform::SchemeResponse response) { answer->set_value(response.status); });
  });
  const bool returned = asked.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
  // Released before any check, whatever the outcome: the answer may need the lock, and the future
  // of `std::async` waits for its thread when destroyed, so a caller that is stuck could never
  // finish.
  writing.reset();
  EXPECT_TRUE(returned) << "the caller waited for the feed's lock";
  // The feed is empty, so the name is well formed but no picture has it.
  EXPECT_EQ(answer->get_future().get(), 404);
}

}  // namespace
}  // namespace vorlen
