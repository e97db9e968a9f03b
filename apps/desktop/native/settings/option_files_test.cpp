/*
 * Runs the built program against a temporary home and checks how it reads and writes option files.
 * The tests put raw contents on the disk, ask through the same commands as the interface, and
 * compare the answers or the bytes left behind. One group covers what each text means, one the
 * form that is written, and one a folder that refuses writes.
 */
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "testing/driver.h"
#include "testing/temp_dir.h"

namespace vorlen::settings {
namespace {

using testing::Driver;

class Options : public ::testing::Test {
 protected:
  // Asks the driver where the data folder is, so that the tests and the program use the same
  // files.
  Path file(std::string_view name) const { return Driver::data_folder(home.path()) / name; }
  void write(std::string_view name, std::string_view contents) { home.write(file(name), contents); }
  json::Value copy_option(std::string_view member) {
    return app.ok("settings_import_copy_options")[member];
  }

  // Must stay before `app`, which is built from its path. Members are destroyed in reverse order,
  // so the driver is gone before the folder is.
  testing::TempDir home;
  Driver app{home.path()};
};

TEST_F(Options, AnOptionFileOnlyCountsInItsOneWrittenForm) {
  // No option file exists yet, so these are the defaults: two switches on, one off, and hour 4.
  EXPECT_EQ(app.ok("settings_day_boundary_hour"), 4);
  EXPECT_EQ(app.ok("settings_auto_open_cards"), true);
  EXPECT_EQ(copy_option("copy_other"), true);
  EXPECT_EQ(copy_option("eject_when_verified"), false);

  // A sign or a leading zero is accepted when the number fits, and white space around it is
  // dropped. "9" parses but exceeds 8, "256" exceeds the type, and the rest are no unsigned whole
  // numbers; all of these give 4.
  const std::pair<std::string_view, int> hours[] = {{"+3", 3}, {"08", 8}, {" 5\n", 5}, {"0", 0},
                                                    {"9", 4},  {"-0", 4}, {"256", 4},  {"3.0", 4},
                                                    {"", 4},   {"+", 4},  {"4 am", 4}};
  for (const auto& [contents, hour] : hours) {
    write("day_boundary_hour", contents);
    EXPECT_EQ(app.ok("settings_day_boundary_hour"), hour) << '"' << contents << '"';
  }

  // Only a plain "0" turns the card prompt off.
  const std::pair<std::string_view, bool> prompts[] = {
      {"", true}, {"1", true}, {"yes", true}, {"off", true}, {"0\n", false}, {" 0", false}};
  for (const auto& [contents, on] : prompts) {
    write("auto_open_import_on_card", contents);
    EXPECT_EQ(app.ok("settings_auto_open_cards"), on) << '"' << contents << '"';
  }

  // Only a plain "1" turns a switch on, whatever its default.
  const std::pair<std::string_view, bool> switches[] = {
      {"1\n", true}, {" 1 ", true}, {"01", false}, {"true", false}, {"on", false}, {"", false}};
  // The same texts go to a switch that is on by default and to one that is off. The empty text is
  // off for both: an empty file is a saved value, a missing file is not.
  for (const auto& [contents, on] : switches) {
    write("copy_other_files", contents);
    write("eject_when_verified", contents);
    EXPECT_EQ(copy_option("copy_other"), on) << '"' << contents << '"';
    EXPECT_EQ(copy_option("eject_when_verified"), on) << '"' << contents << '"';
  }

  // A file that cannot be read as text means the default, and is left alone.
  write("copy_other_files", "\xFF\xFE");
  // A directory in the file's place makes reading fail for every user, root included, which
  // permissions would not. The loop above left "" in both files, so the true for `copy_other` can
  // only come from its default.
  std::filesystem::remove(file("eject_when_verified"));
  std::filesystem::create_directory(file("eject_when_verified"));
  EXPECT_EQ(copy_option("copy_other"), true);
  EXPECT_EQ(copy_option("eject_when_verified"), false);
  EXPECT_TRUE(std::filesystem::is_directory(file("eject_when_verified")));
}

TEST_F(Options, AnOptionIsWrittenWholeInItsOneForm) {
  EXPECT_EQ(app.ok("settings_set_copy_other", R"({"enabled": false})"), false);
  // The whole contents are compared, so a trailing newline would fail this.
  EXPECT_EQ(home.read(file("copy_other_files")), "0");
  EXPECT_EQ(app.ok("settings_set_auto_open_cards", R"({"enabled": false})"), false);
  EXPECT_EQ(home.read(file("auto_open_import_on_card")), "0");

  // A temporary file that a crash left behind is written over.
  write("day_boundary_hour.tmp", "leftover");
  // Hour 0 differs from the default 4, so reading it back shows that the stored value was used.
  EXPECT_EQ(app.ok("settings_set_day_boundary_hour", R"({"hour": 0})"), 0);
  EXPECT_EQ(home.read(file("day_boundary_hour")), "0");
  EXPECT_EQ(app.ok("settings_day_boundary_hour"), 0);

  EXPECT_EQ(
      app.error("settings_set_day_boundary_hour", R"({"hour": 9})"),
      testing::parse_json(R"({"code": "not_allowed", "message": "the hour must be 0 to 8"})"));
  // The refused 9 must not have replaced the stored 0.
  EXPECT_EQ(app.ok("settings_day_boundary_hour"), 0);
}

TEST(OptionsInAFolderThatCannotBeWritten, KeepTheirOldValue) {
  testing::TempDir home;
  // Root obeys permissions only without these capabilities.
  const std::string_view obeying =
      geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search " : "";
  // `exec` lets the program take the place of the shell, and "$@" hands on its arguments. For
  // root, `setpriv` first drops the two capabilities that would let it write regardless of the
  // folder's mode.
  home.write("run-driver", fmt::format("#!/bin/sh\nexec {}{} \"$@\"\n", obeying,
                                       Driver::built_program().native()));
  std::filesystem::permissions(home / "run-driver", std::filesystem::perms::owner_all);
  const Path folder = Driver::data_folder(home.path());
  // The value 6 is neither the default 4 nor the 2 that is tried below, so the later answer shows
  // that the old file survived.
  home.write(folder / "day_boundary_hour", "6");
  home.write(folder / "backup_enabled", "1");

  // Read and enter, but no write: existing options can still be read, while no file can be created
  // or replaced in the folder.
  std::filesystem::permissions(
      folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  {
    Driver app(home.path(), {.program = home / "run-driver"});
    const json::Value not_saved =
        testing::parse_json(R"({"code": "not_saved", "message": "the setting was not saved"})");
    EXPECT_EQ(app.error("settings_set_day_boundary_hour", R"({"hour": 2})"), not_saved);
    EXPECT_EQ(app.error("settings_set_backup_enabled", R"({"enabled": false})"), not_saved);
    EXPECT_EQ(app.ok("settings_day_boundary_hour"), 6);
    EXPECT_EQ(app.ok("settings_import_copy_options")["backup_enabled"], true);
  }
  // Write permission comes back so that the temporary folder can be emptied at the end.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  // A failed write must not leave a temporary file next to the options.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    EXPECT_TRUE(name == "day_boundary_hour" || name == "backup_enabled") << name;
  }
}

}  // namespace
}  // namespace vorlen::settings
