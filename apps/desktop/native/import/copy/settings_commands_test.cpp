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

// A saved location that cannot be read is not one that was never set, or the first copy would offer
// the default and write it over the user's choice.
TEST(LocationSettings, ALocationThatCannotBeReadIsNeitherOfferedAgainNorWrittenOver) {
  const testing::TempDir home;
  const Path saved = Driver::data_folder(home.path()) / "new_shoots_location";
  home.write(saved, R"({"version": 1, "path": )");
  Driver app(home.path());
  EXPECT_EQ(app.ok("settings_new_shoots_location")["state"], "unreadable");
  const json::Value first = app.ok("settings_first_copy_location", R"({"sources": []})");
  EXPECT_EQ(std::tuple(first["needed"], first["is_default"], first["location"]["state"]),
            std::tuple(true, false, "unreadable"));
  EXPECT_EQ(app.ok("settings_use_first_copy_location", R"({"sources": []})")["state"],
            "unreadable");
  (void)home.dir("backup");
  app.pick(home / "backup");  // Never asked for.
  EXPECT_EQ(app.error("settings_choose_backup_location", R"({"sources": []})")["code"],
            "unreadable");
  EXPECT_EQ(home.read(saved), R"({"version": 1, "path": )");
}

}  // namespace
}  // namespace vorlen::import_ipc
