#include "native/telemetry/privacy/identity.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "testing/temp_dir.h"

namespace vorlen::telemetry {
namespace {

constexpr Permissions all_on{true, true, true};

// A withdrawal and a sign-in that end the same epoch at once must leave the withdrawal in force,
// whichever of them is last, and the listeners must hear the epochs in the order they began.
TEST(Identity, ChangesOnTwoThreadsNeverBringBackWithdrawnPermissions) {
  testing::TempDir folder;
  Identity identity(folder.path(), privacy::BuildChannel::beta);
  Guarded<std::string> last_heard;
  identity.on_epoch.add([&](const Epoch& epoch) { last_heard.exchange(epoch.id); });

  for (int round = 0; round < 300; ++round) {
    identity.set_permissions(all_on);
    ASSERT_TRUE(identity.sync_install_id(true));
    std::latch start(3);
    std::jthread sign_in([&] {
      start.arrive_and_wait();
      identity.forget();
    });
    std::jthread install_id([&] {
      start.arrive_and_wait();
      (void)identity.sync_install_id(round % 2 == 0);
    });
    start.arrive_and_wait();
    identity.set_permissions({});
    sign_in.join();
    install_id.join();

    const Epoch now = identity.epoch();
    ASSERT_EQ(now.permissions, Permissions{}) << "round " << round;
    ASSERT_EQ(last_heard.copy(), now.id) << "round " << round;
  }
}

}  // namespace
}  // namespace vorlen::telemetry
