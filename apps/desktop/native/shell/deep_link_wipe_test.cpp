#include <gtest/gtest.h>

#include "base/secret.h"
#include "base/uuid.h"
#include "native/platform/single_instance.h"
#include "native/shell/deep_link.h"
#include "native/shell/deep_link_dispatch.h"
#include "native/shell/launch.h"
#include "testing/must.h"
#include "testing/temp_dir.h"
#include "testing/wipes/freed_memory.h"

namespace vorlen::deep_link_dispatch {
namespace {

const std::string code(40, 'C');
const std::string url = "vorlen-beta://auth/callback?state=s&code=" + code;

// A call-back that waited may carry an authorization code.
TEST(DeepLink, ACallBackThatWaitedLeavesNoCopyInFreedMemory) {
  for (const bool drained : {true, false}) {
    SCOPED_TRACE(drained);
    const testing::FreedMemoryWatch watch(code);
    {
      CallbackInbox inbox;
      inbox.accept(url);
      if (drained) inbox.drain([](const std::string&) { return "consumed"; });
    }
    EXPECT_EQ(watch.seen(), 0);
  }
}

// Every call-back is read first, to tell whether it is for the sign-in; and a later launch's
// comes in over the socket.
TEST(DeepLink, ACallBackReadOrHeardLeavesNoCopyInFreedMemory) {
  const testing::FreedMemoryWatch watch(code);
  {
    const deep_link::DeepLink link = testing::must(deep_link::parse(url));
    EXPECT_EQ(link.params.back().second, code);
    callback_proxy::Launched launched;
    launched.url = url;
    const callback_proxy::Launched moved = std::move(launched);
  }
  EXPECT_EQ(watch.seen(), 0);
}

// A code short enough to be kept inside its text, first among the parameters, would be copied
// along with them each time their list grew.
TEST(DeepLink, AShortCodeLeavesNoCopyAsTheParametersAreRead) {
  const std::string short_code = "Q7x2Kp9Lw3";
  const std::string link_url =
      "vorlen-beta://auth/callback?code=" + short_code + "&state=s&a=1&b=2&c=3";
  const testing::FreedMemoryWatch watch(short_code);
  {
    const deep_link::DeepLink link = testing::must(deep_link::parse(link_url));
    EXPECT_EQ(link.params.front().second, short_code);
  }
  EXPECT_EQ(watch.seen(), 0);
}

// A cold start by the call-back: the launch hands it on to an instance that runs, or the run
// opens it, and neither keeps a copy of it.
TEST(DeepLink, ACallBackALaunchWasGivenLeavesNoCopyBehind) {
  bridge::BuildSettings settings = testing::must(bridge::BuildSettings::load());
  settings.release_identifier = settings.identifier = "test.vorlen." + Uuid::v4().simple();
  const testing::TempDir runtime;
  shell::Launch running = shell::begin_launch(settings, runtime.path(), {"vorlen"});
  running.listen([](const callback_proxy::Launched&) {});
  // The test's own copies, made before the watch and wiped at its end.
  std::vector<std::string> given{"vorlen", url};
  std::vector<std::string> arguments{"vorlen", url, "--automation"};
  const testing::FreedMemoryWatch watch(code);
  {
    EXPECT_TRUE(shell::begin_launch(settings, runtime.path(), given).handed_over());
    wipe(given[1]);

    shell::Links links = shell::Links::take_from(arguments);
    EXPECT_EQ(arguments, (std::vector<std::string>{"vorlen", "--automation"}));
    std::vector<std::string> opened;
    links.hand_on([&](const std::string& link) { opened.push_back(link.substr(0, 13)); });
    EXPECT_EQ(opened, std::vector<std::string>{"vorlen-beta:/"});
    EXPECT_TRUE(links.all().empty());
  }
  EXPECT_EQ(watch.seen(), 0);
}

}  // namespace
}  // namespace vorlen::deep_link_dispatch
