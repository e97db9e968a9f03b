#include "native/shell/launch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "base/uuid.h"
#include "native/platform/single_instance.h"
#include "testing/must.h"
#include "testing/temp_dir.h"

namespace vorlen::shell {
namespace {

using namespace std::chrono_literals;

// An instance that runs already, and what later launches told it.
class Running {
 public:
  Running(const Path& runtime, std::string_view identifier) {
    testing::must(callback_proxy::listen(callback_proxy::socket(runtime, identifier),
                                         [heard = heard_](std::optional<std::string> link) {
                                           const std::scoped_lock lock(heard->mutex);
                                           heard->launches.push_back(std::move(link));
                                           heard->changed.notify_all();
                                         }));
  }

  // What it was told once `count` launches or links have reached it.
  std::vector<std::optional<std::string>> told(std::size_t count) const {
    std::unique_lock lock(heard_->mutex);
    heard_->changed.wait_for(lock, 10s, [&] { return heard_->launches.size() >= count; });
    return heard_->launches;
  }

 private:
  struct Heard {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<std::string>> launches;
  };
  // The listening thread outlives the test, so it shares what it hears.
  std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
};

bridge::BuildSettings settings_of(bool own) {
  bridge::BuildSettings settings = testing::must(bridge::BuildSettings::load());
  settings.release_identifier = "test.vorlen." + Uuid::v4().simple();
  settings.identifier = own ? settings.release_identifier : "org.example.rebuilt";
  return settings;
}

TEST(Launch, EveryBuildHandsASecondLaunchToTheRunningInstance) {
  const std::vector<std::string> arguments{"vorlen", "--automation", "vorlen-beta://image/1"};
  for (const bool own : {true, false}) {
    const testing::TempDir runtime;
    const bridge::BuildSettings settings = settings_of(own);

    Launch first = begin_launch(settings, runtime.path(), arguments);
    EXPECT_FALSE(first.handed_over) << own;
    ASSERT_TRUE(first.socket) << own;
    EXPECT_TRUE(first.startup_lock) << own;
    first.startup_lock.reset();
    const Running running(runtime.path(), settings.identifier);

    const Launch second = begin_launch(settings, runtime.path(), arguments);
    EXPECT_TRUE(second.handed_over) << own;
    // Only a build of our own takes the link; the other is shown and focused all the same.
    using Told = std::vector<std::optional<std::string>>;
    const Told expected = own ? Told{std::nullopt, "vorlen-beta://image/1"} : Told{std::nullopt};
    EXPECT_EQ(running.told(expected.size()), expected) << own;
  }
}

TEST(Launch, OnlyABuildForTestsCanBeDrivenByWebDriver) {
  bridge::BuildSettings settings = testing::must(bridge::BuildSettings::load());
  EXPECT_TRUE(automated(settings, {"vorlen", "--automation"}));
  EXPECT_FALSE(automated(settings, {"vorlen"}));
  settings.automation = "";  // As the packaged build has it.
  EXPECT_FALSE(automated(settings, {"vorlen", "--automation"}));
}

TEST(Launch, WithoutARuntimeFolderALaunchRunsAlone) {
  const Launch launch = begin_launch(settings_of(false), std::nullopt, {"vorlen"});
  EXPECT_FALSE(launch.handed_over);
  EXPECT_FALSE(launch.socket);
}

}  // namespace
}  // namespace vorlen::shell
