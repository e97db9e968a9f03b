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
    EXPECT_EQ(app.error("companion_cancel_connect"), "unavailable");
  }
  Driver app(home.path(), {.settings = CloudStandIn().settings()});
  EXPECT_EQ(app.ok("companion_request_visible"), true);
  app.ok("companion_cancel_connect");
}

}  // namespace
}  // namespace vorlen::companion_ipc
