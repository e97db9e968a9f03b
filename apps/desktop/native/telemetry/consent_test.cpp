#include <fmt/core.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "testing/driven_catalog.h"
#include "testing/driven_imports.h"
#include "testing/photo_files.h"
#include "testing/stand_in_cloud.h"
#include "testing/temp_dir.h"

namespace vorlen::telemetry {
namespace {

using testing::Driver;
namespace fs = std::filesystem;

json::Object analytics(bool on) {
  return {{"update", json::Object{{"kind", "change"}, {"key", "analytics"}, {"value", on}}}};
}

json::Object with_cloud_and_collector() {
  json::Object settings = testing::StandInCloud::settings();
  for (json::Member& setting : testing::collector_settings()) settings.push_back(setting);
  return settings;
}

// Whether the account reached `phase` within ten seconds.
bool reaches(Driver& app, std::string_view phase) {
  for (int i = 0; i < 200 && app.ok("account_snapshot")["phase"] != phase; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return app.ok("account_snapshot")["phase"] == phase;
}

// The call-back link with which the browser would complete a sign-in that was just begun.
std::string begin_sign_in(Driver& app, testing::StandInCloud& cloud) {
  if (!reaches(app, "first_run")) throw std::runtime_error("the account never started");
  app.ok("account_action", json::Object{{"action", "begin"}});
  const json::Value opened = app.next_event(
      "desktop", [](const json::Value& payload) { return payload["action"] == "open_url"; });
  return cloud.approve(*opened["target"].as_string(), testing::StandInCloud::ada());
}

TEST(JobEpoch, ThatCouldNotBeRemovedIsNeverTakenUpAgain) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the job epoch to another user";
  testing::TempDir home;
  const Path folder = Driver::data_folder(home.path());
  {
    Driver app(home.path());
    app.ok("telemetry_update_privacy", analytics(true));
  }
  ASSERT_TRUE(fs::exists(folder / "telemetry-job-epoch"));
  const std::string withdrawn = home.read(folder / "telemetry-job-epoch");

  // Where the sticky bit is set, a file that another user owns, in a folder that another user
  // owns, can be neither removed nor replaced.
  ASSERT_EQ(chown((folder / "telemetry-job-epoch").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
  home.write("run-driver",
             fmt::format("#!/bin/sh\nexec setpriv --bounding-set=-dac_override,-fowner {} \"$@\"\n",
                         Driver::built_program().native()));
  fs::permissions(home / "run-driver", fs::perms::owner_all);

  Driver app(home.path(), {.program = home / "run-driver"});
  const json::Value not_saved = testing::parse_json(
      R"({"code": "not_saved", "message": "the privacy choice was not saved"})");
  EXPECT_EQ(app.error("telemetry_update_privacy", analytics(false)), not_saved);
  // Turning analytics on again must start a new job epoch, which it cannot while the old one stays.
  EXPECT_EQ(app.error("telemetry_update_privacy", analytics(true)), not_saved);
  EXPECT_EQ(app.ok("telemetry_consent")["analytics"], false);
  EXPECT_EQ(home.read(folder / "telemetry-job-epoch"), withdrawn);
}

// A sign-in ends what the jobs recorded, which belongs to whoever was signed in before, but not the
// epoch: the consent and the install id are the same as they were.
TEST(JobEpoch, ASignInEndsItButKeepsTheEpoch) {
  testing::TempDir home;
  testing::StandInCloud cloud;
  Driver app(home.path(), {.settings = with_cloud_and_collector(), .server = &cloud.server()});
  app.ok("telemetry_update_privacy", analytics(true));
  const Path job_epoch = Driver::data_folder(home.path()) / "telemetry-job-epoch";
  ASSERT_TRUE(fs::exists(job_epoch));
  const json::Value epoch = app.ok("telemetry_fallback_epoch");
  ASSERT_TRUE(epoch.as_string());

  app.launch_with(begin_sign_in(app, cloud));
  ASSERT_TRUE(reaches(app, "signed_in"));
  EXPECT_EQ(app.ok("telemetry_fallback_epoch"), epoch);
  EXPECT_FALSE(fs::exists(job_epoch));
}

// Choices that change while someone signs in, photos are imported and the application quits.
// Built with the thread sanitizer, this is where a race between reporting and the rest shows.
TEST(JobEpoch, ChoicesThatChangeWhileSigningInImportingAndQuittingEndAsLastSaid) {
  testing::TempDir home;
  testing::StandInCloud cloud;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
    home.write(Path("card") / name, testing::jpeg_file({.size = {300, 200}}));
  (void)testing::create_library(home / "library");
  Driver app(home.path(), {.settings = with_cloud_and_collector(), .server = &cloud.server()});
  const auto change_choices = [&](int times) {
    std::vector<std::uint64_t> sent;
    for (int change = 0; change < times; ++change) {
      sent.push_back(
          app.send({{"invoke", "telemetry_update_privacy"}, {"args", analytics(change % 2 == 0)}}));
    }
    return sent;
  };

  app.launch_with(begin_sign_in(app, cloud));
  for (const std::uint64_t id : change_choices(8)) (void)app.await(id);
  ASSERT_TRUE(reaches(app, "signed_in"));
  testing::open_in(app, home / "library");
  (void)testing::start_in_place(app, testing::pick_source(app, home / "card"));
  (void)change_choices(5);
  EXPECT_EQ(app.ok("telemetry_consent")["analytics"], true);
  EXPECT_EQ(app.quit(), 0);
}

}  // namespace
}  // namespace vorlen::telemetry
