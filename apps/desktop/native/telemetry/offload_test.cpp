#include "native/telemetry/offload.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/cancellation.h"

namespace vorlen::telemetry {
namespace {

TEST(Offload, DropsWhatWouldExceedItsLimitUntilSomethingIsDone) {
  const CancellationToken release;
  std::atomic<int> done = 0;
  const auto held = [&] {
    release.wait_for(std::chrono::minutes(1));
    ++done;
  };
  {
    Offload offload("offload-test", 3);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(offload.submit(held));
    EXPECT_FALSE(offload.submit([&] { done += 100; }));
    release.cancel();
    // A place is free again once a held task has returned, which is a moment after it counted.
    bool taken = false;
    for (int tries = 0; tries < 10'000 && !taken; ++tries) {
      taken = offload.submit([&] { ++done; });
      if (!taken) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    EXPECT_TRUE(taken);
  }
  EXPECT_EQ(done, 4);
}

}  // namespace
}  // namespace vorlen::telemetry
