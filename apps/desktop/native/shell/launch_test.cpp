#include "native/shell/launch.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
  explicit Running(Launch& launch) {
    launch.listen([heard = heard_](callback_proxy::Launched launched) {
      const std::scoped_lock lock(heard->mutex);
      heard->launches.push_back(std::move(launched.url));
      heard->activations.push_back(std::move(launched.activation));
      heard->changed.notify_all();
    });
  }

  // What it was told once `count` launches or links have reached it.
  std::vector<std::optional<std::string>> told(std::size_t count) const {
    std::unique_lock lock(heard_->mutex);
    heard_->changed.wait_for(lock, 10s, [&] { return heard_->launches.size() >= count; });
    return heard_->launches;
  }
  std::vector<std::optional<std::string>> activations(std::size_t count) const {
    std::unique_lock lock(heard_->mutex);
    heard_->changed.wait_for(lock, 10s, [&] { return heard_->activations.size() >= count; });
    return heard_->activations;
  }

 private:
  struct Heard {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<std::string>> launches;
    std::vector<std::optional<std::string>> activations;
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
    EXPECT_FALSE(first.handed_over()) << own;
    ASSERT_TRUE(first.socket()) << own;
    EXPECT_TRUE(first.startup_lock()) << own;
    const Running running(first);

    const Launch second = begin_launch(settings, runtime.path(), arguments);
    EXPECT_TRUE(second.handed_over()) << own;
    // Only a build of our own takes the link; the other is shown and focused all the same.
    using Told = std::vector<std::optional<std::string>>;
    const Told expected = own ? Told{std::nullopt, "vorlen-beta://image/1"} : Told{std::nullopt};
    EXPECT_EQ(running.told(expected.size()), expected) << own;
  }
}

// Its window has gone, and it would take the launch and then end without showing anything.
TEST(Launch, ALaunchOnceTheInstanceEndsWaitsForItAndThenBecomesTheInstance) {
  const testing::TempDir runtime;
  const bridge::BuildSettings settings = settings_of(true);
  {
    Launch ending = begin_launch(settings, runtime.path(), {"vorlen"});
    const Running running(ending);
    ending.end();
    EXPECT_TRUE(ending.startup_lock());
    EXPECT_FALSE(callback_proxy::lock_startup(runtime.path(), settings.identifier, 0ms))
        << "a launch waits while it ends";
  }
  const Launch next = begin_launch(settings, runtime.path(), {"vorlen", "vorlen-beta://image/1"});
  EXPECT_FALSE(next.handed_over());
  EXPECT_TRUE(next.startup_lock());
}

// As at the restart after an update: the program started in its place holds the lock already,
// so that no launch can come between, and takes it without waiting for the one that passed it on.
TEST(Launch, TheStartupLockPassedOnIsHeldWithoutWaiting) {
  const testing::TempDir runtime;
  const bridge::BuildSettings settings = settings_of(true);
  Launch ending = begin_launch(settings, runtime.path(), {"vorlen"});
  ending.listen([](const callback_proxy::Launched&) {});
  ending.end();
  ASSERT_TRUE(ending.startup_lock());
  // The same open file under another number, as a program started with it open has it; the
  // launch that takes it owns it then.
  const std::string entry = callback_proxy::passed_on(*ending.startup_lock());
  const std::string name = entry.substr(0, entry.find('='));
  ASSERT_EQ(::setenv(name.c_str(), std::to_string(::dup(ending.startup_lock()->fd())).c_str(), 1),
            0);

  const Launch started = begin_launch(settings, runtime.path(), {"vorlen"});
  EXPECT_FALSE(started.handed_over()) << "the one that passed it on listens no more";
  ASSERT_TRUE(started.startup_lock());
  EXPECT_FALSE(callback_proxy::lock_startup(runtime.path(), settings.identifier, 0ms))
      << "nobody else can take it meanwhile";
}

// The desktop keeps a window that was not asked for from taking the focus, and shows the launch's
// notice until a window of that launch appears.
TEST(Launch, ASecondLaunchHandsOnTheDesktopsTokenWithItsLink) {
  const testing::TempDir runtime;
  const bridge::BuildSettings settings = settings_of(true);
  Launch first = begin_launch(settings, runtime.path(), {"vorlen"});
  const Running running(first);
  ASSERT_EQ(::setenv("DESKTOP_STARTUP_ID", "vorlen-1234_TIME5678", 1), 0);
  const Launch second = begin_launch(settings, runtime.path(), {"vorlen", "vorlen-beta://image/1"});
  ::unsetenv("DESKTOP_STARTUP_ID");
  EXPECT_TRUE(second.handed_over());
  using Told = std::vector<std::optional<std::string>>;
  EXPECT_EQ(running.told(2), (Told{std::nullopt, "vorlen-beta://image/1"}));
  EXPECT_EQ(running.activations(2), (Told{"vorlen-1234_TIME5678", "vorlen-1234_TIME5678"}));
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
  EXPECT_FALSE(launch.handed_over());
  EXPECT_FALSE(launch.socket());
}

}  // namespace
}  // namespace vorlen::shell
