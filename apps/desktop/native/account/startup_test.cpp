#include "native/account/startup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vorlen::account::startup {
namespace {

// Readers that look at once are each told what the making came to, never `busy` for having met
// one another: a phone-sync round that took a look for a sign-out would pause its shoots.
TEST(AccountStartup, ReadersThatLookAtOnceAreAllToldTheSameAnswer) {
  App app({});  // No data folder, so the account can't be made.
  Startup startup;
  ASSERT_EQ(startup.retry(app).status, Status::failed);
  std::atomic<int> told_busy = 0;
  std::vector<std::jthread> readers;
  for (int reader = 0; reader < 8; ++reader) {
    readers.emplace_back([&] {
      for (int look = 0; look < 20'000; ++look) {
        if (startup.status().status == Status::busy) ++told_busy;
      }
    });
  }
  readers.clear();
  EXPECT_EQ(told_busy, 0);
}

}  // namespace
}  // namespace vorlen::account::startup
