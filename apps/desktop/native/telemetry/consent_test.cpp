#include <fmt/core.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "testing/driver.h"
#include "testing/stand_in_cloud.h"
#include "testing/temp_dir.h"

namespace vorlen::telemetry {
namespace {

using testing::Driver;
namespace fs = std::filesystem;

json::Object analytics(bool on) {
  return {{"update", json::Object{{"kind", "change"}, {"key", "analytics"}, {"value", on}}}};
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
  json::Object settings = testing::StandInCloud::settings();
  for (json::Member& setting : testing::collector_settings()) settings.push_back(setting);
  Driver app(home.path(), {.settings = settings, .server = &cloud.server()});
  app.ok("telemetry_update_privacy", analytics(true));
  const Path job_epoch = Driver::data_folder(home.path()) / "telemetry-job-epoch";
  ASSERT_TRUE(fs::exists(job_epoch));
  const json::Value epoch = app.ok("telemetry_fallback_epoch");
  ASSERT_TRUE(epoch.as_string());

  app.ok("account_action", json::Object{{"action", "begin"}});
  const json::Value opened = app.next_event(
      "desktop", [](const json::Value& payload) { return payload["action"] == "open_url"; });
  app.launch_with(cloud.approve(*opened["target"].as_string(), testing::StandInCloud::ada()));
  for (int i = 0; i < 200 && app.ok("account_snapshot")["phase"] != "signed_in"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(app.ok("account_snapshot")["phase"], "signed_in");

  EXPECT_EQ(app.ok("telemetry_fallback_epoch"), epoch);
  EXPECT_FALSE(fs::exists(job_epoch));
}

}  // namespace
}  // namespace vorlen::telemetry
