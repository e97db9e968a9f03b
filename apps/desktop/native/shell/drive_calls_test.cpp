#include <fmt/core.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "files/digest.h"
#include "testing/driven_catalog.h"
#include "testing/photo_files.h"

// What planning work asks of the drive that holds the originals, counted call by call, since on a
// share that answers in milliseconds each call a photo costs is felt at once.
namespace vorlen::shell {
namespace {

using json::Object;
using json::Value;
using testing::must;

constexpr std::uint64_t folders = 2;
constexpr std::uint64_t per_folder = 6;
constexpr std::uint64_t originals = folders * per_folder;

struct WhatEachPhotoCostsADrive : ::testing::Test, testing::DrivenCatalog {
  Path photos = temp / "photos";
  json::Array ids;
  std::vector<testing::Added> added;

  WhatEachPhotoCostsADrive() {
    for (std::uint64_t i = 0; i < originals; ++i) {
      const std::string name = fmt::format("day {}/{}.jpg", i % folders, i);
      const Path file =
          temp.write(photos / name, testing::jpeg_file({.seed = static_cast<std::uint32_t>(i)}));
      const std::int64_t id = added.emplace_back(add_photo({.path = name, .cull = 1})).id;
      ids.emplace_back(std::to_string(id));
      const std::uint64_t size = std::filesystem::file_size(file);
      run("UPDATE image_meta SET file_size = ?1, quick_fp = ?2 WHERE image_id = ?3", size,
          must(files::fingerprint(must(files::open_path(file)), size)), id);
      // A turned photo's sidecar states its file's own orientation, which is read as well.
      if (i % 3 == 0) run("UPDATE images SET rotation = 90 WHERE id = ?1", id);
    }
    temp.write(photos / "day 0/2.XMP", "the user's own");
    launch_settled();
    // Their previews are made first, and the library is opened again: an opening makes the previews
    // that it lacks in the background, which reads the originals for as long as it takes, so only
    // an opening that finds them all made leaves the drive to the work that a test counts.
    for (const testing::Added& photo : added) {
      for (const char* size : {"thumb", "full"}) {
        app->fetch(fmt::format("vrn://localhost/preview/{}/{}/{}", photo.id, photo.uid, size));
      }
    }
    app.reset();
    if (testing::settled_status(app.emplace(temp.path()))["kind"] != "ready") {
      throw std::runtime_error("the library was not opened again");
    }
  }

  Value drive_request(Object request) { return must(app->await(app->send(std::move(request)))); }

  // The calls that `command` makes on the first folder of photos and the originals in it, by kind.
  // A drive that lists no entry kinds makes each one a look of its own, wherever those are asked.
  std::map<std::string, std::uint64_t> calls_of(std::string_view command, const Value& args,
                                                bool lists_kinds = true) {
    return calls_during([&] { must(app->await(app->send({{"invoke", command}, {"args", args}}))); },
                        lists_kinds);
  }
  std::map<std::string, std::uint64_t> calls_during(const std::function<void()>& work,
                                                    bool lists_kinds = true) {
    const Path folder = photos / "day 0";
    drive_request(
        {{"slow_drive",
          Object{{"path", folder.native()}, {"delay_ms", 0}, {"no_entry_kinds", !lists_kinds}}}});
    work();
    const Value counted = drive_request({{"slow_drive_calls", true}});
    drive_request({{"slow_drive", nullptr}});
    std::map<std::string, std::uint64_t> calls;
    for (const json::Member& kind : *counted.as_object()) {
      calls.emplace(kind.key, static_cast<std::uint64_t>(kind.value.as_i64().value_or(0)));
    }
    return calls;
  }

  // At most one opening, two looks and one read an original, and the folder opened twice and
  // listed once, which takes two calls.
  static void expect_within_bound(std::map<std::string, std::uint64_t> calls) {
    EXPECT_GE(calls["stat"], per_folder) << "every original was looked at";
    EXPECT_LE(calls["open"], per_folder + 2);
    EXPECT_LE(calls["stat"], 2 * per_folder);
    EXPECT_LE(calls["read"], per_folder);
    EXPECT_LE(calls["list"], 2);
    for (const char* kind : {"open", "stat", "read", "list"}) calls.erase(kind);
    EXPECT_EQ(calls, (std::map<std::string, std::uint64_t>{})) << "nothing else";
  }
};

TEST_F(WhatEachPhotoCostsADrive, PlanningAHandOff) {
  (void)temp.dir("out");
  app->pick(temp / "out");
  const Value token = request("handoff_pick_package", R"({"source_root_ids": []})")["token"];
  Object plan = testing::library_package_plan(token, "all");
  for (json::Member& field : plan) {
    // With a sidecar for every photo, which a turned photo's file is read for.
    if (field.key == "package")
      field.value = Object{{"embed_xmp", false}, {"generic_sidecar", true}};
  }
  const Value planned = request("handoff_prepare", plan);
  EXPECT_EQ(planned["counts"]["selected"], std::to_string(originals));
  const std::map<std::string, std::uint64_t> calls =
      calls_of("handoff_prepare", Object{{"request", plan}});
  expect_within_bound(calls);
  // The search for sidecars wants the names in each folder alone, whatever the drive lists.
  EXPECT_EQ(calls_of("handoff_prepare", Object{{"request", plan}}, false), calls);
}

TEST_F(WhatEachPhotoCostsADrive, PreviewingATrash) {
  expect_within_bound(
      calls_of("catalog_grid_trash_preview", Object{{"request", Object{{"image_ids", ids}}}}));
}

// What is shown of a photo is served from its kept previews, however often, without a look at its
// original, which would tell a change made to it elsewhere but cost a slow drive a call each time.
TEST_F(WhatEachPhotoCostsADrive, ShowingItsKeptPreviews) {
  const auto fetch = [&](const testing::Added& photo, std::string_view size) {
    const Value answer =
        app->fetch(fmt::format("vrn://localhost/preview/{}/{}/{}", photo.id, photo.uid, size));
    EXPECT_EQ(answer["status"], 200);
  };
  for (const testing::Added& photo : added) fetch(photo, "full");
  EXPECT_EQ(calls_during([&] {
              for (int time = 0; time < 3; ++time) {
                for (const testing::Added& photo : added) {
                  fetch(photo, "thumb");
                  fetch(photo, "full");
                }
              }
            }),
            (std::map<std::string, std::uint64_t>{}));
}

// The loupe at 100 % builds a pyramid from the original, which is open then anyway: one look more
// tells whether it is still the file that the previews show. The build alone opens it once, reads
// it twice and looks at it three times.
TEST_F(WhatEachPhotoCostsADrive, BuildingItsPyramidAtOneHundredPercent) {
  std::map<std::string, std::uint64_t> calls = calls_during([&] {
    for (const testing::Added& photo : added) {
      EXPECT_EQ(app->fetch(fmt::format("vrn://localhost/dzi/{}.dzi", photo.id))["status"], 200);
    }
  });
  EXPECT_EQ(calls["open"], per_folder);
  EXPECT_LE(calls["read"], 2 * per_folder);
  EXPECT_LE(calls["stat"], 4 * per_folder);
  for (const char* kind : {"open", "stat", "read"}) calls.erase(kind);
  EXPECT_EQ(calls, (std::map<std::string, std::uint64_t>{})) << "nothing else";
}

// Shown at 100 % again, a kept pyramid is answered from the disk that holds it; its original is
// looked at once after that, to tell whether it is still the file that the pyramid was built from:
// one opening and two looks.
TEST_F(WhatEachPhotoCostsADrive, ShowingItAtOneHundredPercentAgain) {
  const auto zoom = [&](const testing::Added& photo, std::string_view query) {
    const std::string url = fmt::format("vrn://localhost/dzi/{}.dzi{}", photo.id, query);
    EXPECT_EQ(app->fetch(url)["status"], 200);
  };
  const testing::Added& unbuilt = added.back();  // Of the other folder.
  for (const testing::Added& photo : added) {
    if (photo.id != unbuilt.id) zoom(photo, "");
  }
  std::map<std::string, std::uint64_t> calls = calls_during([&] {
    for (const testing::Added& photo : added) {
      if (photo.id != unbuilt.id) zoom(photo, "");
    }
    zoom(unbuilt, "?prefetch=1");  // Built behind the looks.
  });
  EXPECT_EQ(calls["open"], per_folder);
  EXPECT_LE(calls["stat"], 2 * per_folder);
  calls.erase("open");
  calls.erase("stat");
  EXPECT_EQ(calls, (std::map<std::string, std::uint64_t>{})) << "nothing else";
}

}  // namespace
}  // namespace vorlen::shell
