/*
 * Runs the channel store against real files in a temporary folder: the channel a version starts
 * on, the move at 2.0.0, the contents that are refused, and the manifest addresses. The fixture
 * prepares one folder under a fake clock, so each call in a test sees what the call before it
 * wrote.
 */
#include "native/updates/update_channel.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "base/uuid.h"
#include "testing/fake_clock.h"
#include "testing/must.h"
#include "testing/temp_dir.h"

namespace vorlen::update_channel {
namespace {

using testing::must;

class Channel : public ::testing::Test {
 protected:
  // The parsed version is dereferenced unchecked, so pass only text that Version::parse accepts.
  StoredChannel prepared(std::string_view version) {
    return must(prepare(folder.path(), *Version::parse(version), clock));
  }
  std::string stored() const { return folder.read("update-channel.json"); }
  std::vector<std::string> damaged() const {
    std::vector<std::string> names;
    for (const std::string& name : folder.files()) {
      if (name.starts_with("update-channel.json.damaged-")) names.push_back(name);
    }
    return names;
  }

  testing::TempDir folder;
  testing::FakeClock clock{1'767'000'000'123};
};

TEST_F(Channel, StartsOnTheChannelOfThisBuildAndMovesToStableAtTheRelease) {
  EXPECT_EQ(prepared("2.0.0-beta.13").channel, UpdateChannel::beta);
  EXPECT_EQ(
      stored(),
      R"({"schema":1,"channel":"beta","chosen_by":"default","transitions":[],"ga_prompt_shown":false})");
  // A release candidate still comes before 2.0.0, while build metadata, as in 2.0.0+build.5 below,
  // does not keep a version from counting as the release.
  EXPECT_EQ(prepared("2.0.0-rc.1").channel, UpdateChannel::beta);
  const StoredChannel released = prepared("2.0.0+build.5");
  EXPECT_EQ(released.channel, UpdateChannel::stable);
  EXPECT_EQ(released.transitions, std::vector<std::string>{"ga-2.0"});
  EXPECT_FALSE(released.ga_prompt_shown);
  // A downgrade undoes nothing.
  EXPECT_EQ(prepared("2.0.0-beta.13").channel, UpdateChannel::stable);
}

TEST_F(Channel, KeepsTheUsersChoiceAcrossTheRelease) {
  // The seed leaves out ga_prompt_shown, which defaults to false, so the true below comes from
  // prepare.
  folder.write("update-channel.json",
               R"({"schema":1,"channel":"beta","chosen_by":"user","transitions":[]})");
  const StoredChannel stored = prepared("2.1.0");
  EXPECT_EQ(stored.channel, UpdateChannel::beta);
  EXPECT_TRUE(stored.ga_prompt_shown);
  EXPECT_EQ(stored.transitions, std::vector<std::string>{"ga-2.0"});
}

TEST_F(Channel, SetsADamagedFileAsideAndStartsAgain) {
  std::vector<std::string> transitions(33, "\"x\"");
  // Trailing spaces are legal JSON, so padding this changes only its size: 8192 bytes are kept and
  // 8193 are refused.
  const std::string valid =
      R"({"schema":1,"channel":"beta","chosen_by":"user","transitions":[],"ga_prompt_shown":true})";
  const struct {
    std::string name, contents;
    bool kept;
  } cases[] = {
      {"exactly 8192 bytes", valid + std::string(8192 - valid.size(), ' '), true},
      {"8193 bytes", valid + std::string(8193 - valid.size(), ' '), false},
      {"schema 2", R"({"schema":2,"channel":"beta","chosen_by":"user","transitions":[]})", false},
      {"33 transitions",
       R"({"schema":1,"channel":"beta","chosen_by":"user","transitions":[)" +
           text::join(transitions, ",") + "]}",
       false},
      {"an unknown key",
       R"({"schema":1,"channel":"beta","chosen_by":"user","transitions":[],"x":1})", false},
      {"another channel", R"({"schema":1,"channel":"nightly","chosen_by":"user","transitions":[]})",
       false},
      {"a repeated key",
       R"({"schema":1,"channel":"beta","channel":"beta","chosen_by":"user","transitions":[]})",
       false},
      {"text after it", valid + "x", false},
  };
  for (const auto& entry : cases) {
    folder.write("update-channel.json", entry.contents);
    // Files set aside pile up over the cases, so each case is measured against the count before
    // it.
    const std::size_t before = damaged().size();
    // This beta version selects beta by default too, so chosen_by, not the channel, tells a kept
    // file from a fresh start.
    EXPECT_EQ(prepared("2.0.0-beta.13").chosen_by, entry.kept ? ChosenBy::user : ChosenBy::default_)
        << entry.name;
    EXPECT_EQ(damaged().size(), before + (entry.kept ? 0 : 1)) << entry.name;
  }
  const std::string aside = damaged().front();
  // The last 37 characters are a separator and a 36-character UUID; the fake clock's value comes
  // just before them.
  EXPECT_EQ(aside.substr(0, aside.size() - 37), "update-channel.json.damaged-1767000000123");
  EXPECT_TRUE(Uuid::parse(aside.substr(aside.size() - 36)));
}

TEST_F(Channel, FailsWhereTheFileCannotBeWritten) {
  // A regular file stands where a parent folder is needed, which fails whatever the user's
  // permissions are.
  const Path blocked = folder / "file";
  folder.write("file", "");
  const auto result = prepare(blocked / "config", *Version::parse("2.0.0"), clock);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, preferences_unavailable);
}

TEST(ChannelEndpoint, IsTheChannelsManifestOnTheHost) {
  // A bare host gains the https scheme, while one that brings its own scheme and port keeps them.
  EXPECT_EQ(endpoint("updates.vorlen.test", UpdateChannel::stable),
            "https://updates.vorlen.test/stable/k1/latest.json");
  EXPECT_EQ(endpoint("https://updates.vorlen.test:8443", UpdateChannel::beta),
            "https://updates.vorlen.test:8443/beta/k1/latest.json");
  EXPECT_EQ(endpoint("", UpdateChannel::beta), std::nullopt);
}

}  // namespace
}  // namespace vorlen::update_channel
