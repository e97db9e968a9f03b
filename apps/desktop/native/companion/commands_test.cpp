#include "native/companion/commands.h"

#include <gtest/gtest.h>

#include "testing/cloud_stand_in.h"
#include "testing/driver.h"
#include "testing/temp_dir.h"

namespace vorlen::companion_ipc {
namespace {

using testing::CloudStandIn;
using testing::Driver;
using testing::TempDir;

TEST(CompanionCommands, ShowNothingWithoutACloud) {
  TempDir home;
  {
    Driver app(home.path());
    EXPECT_EQ(app.ok("companion_request_visible"), false);
    EXPECT_EQ(app.ok("companion_snapshot"), testing::parse_json(R"({"configured":false,
        "signed_in":false,"connected":false,"consented":false})"));
    EXPECT_EQ(app.ok("companion_status", R"({"shootIds":["s"]})"), json::Array());
    EXPECT_EQ(app.ok("card_decisions_waiting"), json::Array());
    EXPECT_EQ(app.error("companion_cancel_connect"), "unavailable");
    EXPECT_EQ(app.error("companion_connect"), "unavailable");
    EXPECT_EQ(app.error("companion_consent")["code"], "unavailable");
    EXPECT_EQ(app.error("companion_start",
                        R"({"request":{"shootIds":["s"],"option":"previews"}})")["code"],
              "unavailable");
    EXPECT_EQ(app.error("card_decisions_clear", R"({"cardLabel":"EOS"})")["code"], "unavailable");
    EXPECT_EQ(app.ok("phone_placement_snapshot"), testing::parse_json(R"({"shoots":[]})"));
    for (const char* change : {"phone_placement_later", "phone_placement_keep_full_res"}) {
      EXPECT_EQ(app.error(change, R"({"shootIds":["s"]})")["code"], "unavailable") << change;
    }
    EXPECT_EQ(
        app.error("phone_placement_start", R"({"shootIds":["s"],"chooseFolder":true})")["code"],
        "unavailable");
  }
  // With a cloud but nobody signed in.
  Driver app(home.path(), {.settings = CloudStandIn().settings()});
  EXPECT_EQ(app.ok("companion_request_visible"), true);
  EXPECT_EQ(app.ok("companion_snapshot")["configured"], true);
  EXPECT_EQ(app.ok("companion_snapshot")["signed_in"], false);
  EXPECT_EQ(app.error("companion_consent")["code"], "signed_out");
  EXPECT_EQ(app.error("card_decisions_waiting")["message"], "Sign in to see card decisions.");
  EXPECT_EQ(app.error("companion_stop", R"({"shootId":"s","confirmed":false})")["code"],
            "not_confirmed");
  app.ok("companion_cancel_connect");
  EXPECT_EQ(app.ok("phone_placement_snapshot"), testing::parse_json(R"({"shoots":[]})"));
  EXPECT_EQ(
      app.error("phone_placement_start", R"({"shootIds":["s"],"chooseFolder":false})")["code"],
      "signed_out");
}

}  // namespace
}  // namespace vorlen::companion_ipc
