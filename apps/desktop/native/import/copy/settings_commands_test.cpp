#include <gtest/gtest.h>

#include "testing/driver.h"
#include "testing/temp_dir.h"

namespace vorlen::import_ipc {
namespace {

using testing::Driver;

// Where the home folder is unknown there is no settings folder, which holds nothing saved and so
// nothing damaged either.
TEST(LocationSettings, WithoutASettingsFolderNothingIsSetAndNothingIsDamaged) {
  const testing::TempDir home;
  const Path said = home / "said.txt";
  {
    Driver app(home.path(),
               {.environment = {"HOME=nowhere", "XDG_DATA_HOME=nowhere", "XDG_CONFIG_HOME=nowhere"},
                .error_log = said});
    EXPECT_EQ(app.ok("settings_new_shoots_location")["state"], "not_set");
    EXPECT_EQ(app.ok("settings_import_copy_options")["backup"]["state"], "not_set");
  }
  EXPECT_EQ(home.read("said.txt").find("damaged"), std::string::npos) << home.read("said.txt");
}

}  // namespace
}  // namespace vorlen::import_ipc
