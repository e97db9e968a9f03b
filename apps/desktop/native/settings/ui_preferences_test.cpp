/*
 * Runs the preference commands and checks what they save, refuse, import and report. Most tests go
 * through a driven application whose data folder lies in a temporary home, and put files straight
 * into that folder to play older or damaged contents. Where a read has to fail, an interceptor
 * fails it inside a block, and code in this process, `read_stored`, `store` or the command table,
 * is called there. Once the block ends reads work again, so the test can check that the file kept
 * its text and that the same change is then saved.
 */
#include "native/settings/ui_preferences.h"

#include <gmock/gmock.h>

#include "files/interceptor.h"
#include "native/bridge/app.h"
#include "testing/driver.h"
#include "testing/temp_dir.h"

namespace vorlen::ui_preferences {
namespace {

using testing::Driver;
using testing::parse_json;

class Preferences : public ::testing::Test {
 protected:
  // Tells only whether the command succeeded: a refused value and any other error look the same
  // here.
  bool set(std::string_view key, std::string_view value) {
    return app.invoke("ui_preferences_set", json::Object{{"key", key}, {"value", value}})
        .has_value();
  }
  void write(std::string_view file, ByteView contents) {
    home.write(Driver::data_folder(home.path()) / file, contents);
  }

  // Declared before `app`, which is built from its path and must be gone before the folder is.
  testing::TempDir home;
  Driver app{home.path()};
};

TEST_F(Preferences, OnlyKnownKeysAndCanonicalValuesAreSaved) {
  // Each entry breaks one rule. "+5" and "-0" are whole numbers within the range but not in their
  // one accepted spelling, 101 is one past what the warmth allows, and 65'537 characters are one
  // more than 64 KiB.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"vorlen.appearance", "dark"},
      {"vorlen.details.open:", "1"},
      {"vorlen.details.open:a.b", "1"},
      {"other", "1"},
      {"vorlen.sidebar", std::string(65'537, 'x')},
      {"vorlen.warmth", "+5"},
      {"vorlen.warmth", "-0"},
      {"vorlen.warmth", "101"},
      {"vorlen.interfaceSize", "120"},
      {"vorlen.singleKeyShortcuts", "on\n"},
      {"vorlen.handoff.rating-mapping", "\"one_star\""}};
  for (const auto& [key, value] : refused) EXPECT_FALSE(set(key, value)) << key;
  EXPECT_TRUE(set("vorlen.warmth", "-100"));
  EXPECT_TRUE(set("vorlen.handoff.rating-mapping", "five_stars"));
  EXPECT_TRUE(set("vorlen.details.open:a/1", "x"));
  // Written past the commands, with a line end that must not become part of the value: it reads
  // back as "150".
  write("interface-size", "150\n");
  // A second driver on the same home has only the files to go by. The comparison is exact, so a
  // refused key that had been stored after all would show here.
  EXPECT_EQ(
      Driver(home.path()).ok("ui_preferences_get")["values"],
      parse_json(R"({"vorlen.details.open:a/1": "x", "vorlen.handoff.rating-mapping": "five_stars",
                           "vorlen.interfaceSize": "150", "vorlen.warmth": "-100"})"));
}

TEST_F(Preferences, BrowserStorageIsTakenOverOnceAndNeverWins) {
  ASSERT_TRUE(set("vorlen.sidebar", "kept"));
  // Refused, and without using up the one import: the next call still takes its values over.
  EXPECT_FALSE(app.invoke("ui_preferences_import", R"({"values": {"vorlen.warmth": "1"}})"));
  const json::Value imported = app.ok(
      "ui_preferences_import", R"({"values": {"keybindings": "k", "vorlen.sidebar": "old"}})");
  EXPECT_EQ(imported["values"], parse_json(R"({"keybindings": "k", "vorlen.sidebar": "kept"})"));
  // The second import answers just what the first did, so "p" is not taken in.
  EXPECT_EQ(app.ok("ui_preferences_import", R"({"values": {"vorlen.privacy": "p"}})"), imported);
}

TEST_F(Preferences, TheAppearanceSurvivesOldAndDamagedFiles) {
  write("appearance", " dark\n");
  EXPECT_EQ(app.ok("appearance_get"), "dark");
  write("ui-preferences.json", "{");
  // The damaged shared file gives "system", not the "dark" answered a moment ago.
  EXPECT_EQ(app.ok("appearance_get"), "system");
  app.ok("appearance_set", R"({"appearance": "light"})");
  // No import ran, yet the flag is true, because the file was found damaged. The whole answer is
  // compared, so `unreadable` must be absent too: damaged is not unreadable.
  EXPECT_EQ(
      app.ok("ui_preferences_get"),
      parse_json(
          R"({"version": 1, "local_storage_imported": true, "values": {"vorlen.appearance": "light"}})"));
}

// A damaged file is replaced by the next write, but one that could not be read may hold every key
// binding the user made: it is never written over, and the settings say why the defaults show.
TEST_F(Preferences, AFileThatCannotBeReadIsNeverWrittenOver) {
  const std::string shared = R"({"version": 1, "local_storage_imported": true,
                                 "values": {"keybindings": "mine", "vorlen.sidebar": "narrow"}})";
  write("ui-preferences.json", shared);
  const Path folder = Driver::data_folder(home.path());
  {
    const files::Interceptor failing([&](const files::DiskCall& call) -> IoResult<void> {
      // Fails reads of this one file; every other disk call goes through.
      if (call.op == files::DiskOp::read && call.path().filename() == "ui-preferences.json") {
        return fail(IoError{IoErrorKind::other, "input/output error"});
      }
      return {};
    });
    const UiPreferences seen = read_stored(folder);
    EXPECT_TRUE(seen.values.empty());
    EXPECT_THAT(seen.unreadable.value_or(""), ::testing::HasSubstr("could not read"));
    // A save built on the empty values just seen would drop "keybindings" from the file.
    EXPECT_FALSE(store(folder, "vorlen.sidebar", "wide"));
  }
  EXPECT_EQ(home.read(folder / "ui-preferences.json"), shared);
  EXPECT_EQ(app.ok("ui_preferences_get")["values"]["keybindings"], "mine");
  // The refusal is not remembered: once the file can be read, the same change is saved.
  EXPECT_TRUE(store(folder, "vorlen.sidebar", "wide"));
  EXPECT_EQ(read_stored(folder).values.at("vorlen.sidebar"), "wide");
}

// The values that the native side checks have a file each, and a file of them that could not be
// read is kept as the shared one is: the settings say so, and setting the value writes nothing.
TEST_F(Preferences, ASingleValueFileThatCannotBeReadIsNeverWrittenOver) {
  // File, key, the text it holds, and the value to set. The last two differ, so that a write made
  // despite the failed read would show. The rating mapping is quoted in its file but bare in the
  // command.
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> files = {
      {"interface-warmth", "vorlen.warmth", "40", "-20"},
      {"interface-size", "vorlen.interfaceSize", "130", "150"},
      {"single-key-shortcuts", "vorlen.singleKeyShortcuts", "off", "on"},
      {"handoff-rating-mapping", "vorlen.handoff.rating-mapping", R"("one_star")", "five_stars"}};
  // In this process, so that the failing reads reach the commands, and in a folder of its own,
  // which the driver's clearing of stale temporary files at its start cannot reach.
  const testing::TempDir own;
  const Path folder = own.path();
  bridge::CommandTable table;
  add_commands(table);
  App in_process(App::Config{.data_folder = folder});
  in_process.add_state<PreferencesState>();
  // Calls the command directly, without a dispatcher; the name must be in the table, as the result
  // of `find` is not checked.
  const auto run = [&](std::string_view command, const json::Value& args) {
    return table.find(command)->run(*table.find(command), in_process, args);
  };
  for (const auto& [file, key, stored, changed] : files) {
    own.write(file, stored);
    const json::Value change = json::Object{{"key", key}, {"value", changed}};
    {
      const files::Interceptor failing([&](const files::DiskCall& call) -> IoResult<void> {
        if (call.op == files::DiskOp::read && call.path().filename() == file) {
          return fail(IoError{IoErrorKind::other, "input/output error"});
        }
        return {};
      });
      const json::Value seen = run("ui_preferences_get", json::Object{}).value();
      // A missing `unreadable` becomes an empty text, which fails the match instead of
      // dereferencing nothing. The message must hold the full path, so that each file is told from
      // the others.
      EXPECT_THAT(seen["unreadable"].as_string() ? *seen["unreadable"].as_string() : "",
                  ::testing::HasSubstr((folder / file).native()))
          << file;
      EXPECT_FALSE(run("ui_preferences_set", change)) << file;
    }
    EXPECT_EQ(own.read(file), stored) << file;
    EXPECT_TRUE(run("ui_preferences_set", change)) << file;
    EXPECT_EQ(run("ui_preferences_get", json::Object{}).value()["values"][key], changed) << file;
  }
}

}  // namespace
}  // namespace vorlen::ui_preferences
