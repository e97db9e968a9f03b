#include "native/library/lifecycle/first_screen.h"

#include <gtest/gtest.h>

#include "testing/fake_clock.h"

namespace vorlen::library {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds settle(500);
constexpr milliseconds ceiling(3000);

struct Waiting : ::testing::Test {
  testing::FakeClock clock;
  FirstScreen screen{clock};
  const Instant began = clock.now();

  milliseconds waited() const {
    return std::chrono::duration_cast<milliseconds>(clock.now() - began);
  }
};

TEST_F(Waiting, TheWorkFollowsTheFirstPageServedByTheSettlingTime) {
  // Served while the work waits: the page asks some time after the library has opened.
  const auto serve_at = [&](milliseconds when) {
    return [&, when] {
      if (clock.now() - began >= when) screen.served();
      return true;
    };
  };
  EXPECT_TRUE(screen.wait(settle, ceiling, serve_at(milliseconds(800))));
  EXPECT_EQ(waited(), milliseconds(1300));

  // A later page changes nothing, nor does a second wait start the settling again.
  screen.served();
  const Instant second = clock.now();
  EXPECT_TRUE(screen.wait(settle, ceiling, [] { return true; }));
  EXPECT_EQ(clock.now(), second);
}

TEST_F(Waiting, APageThatNeverAsksHoldsTheWorkBackOnlyUntilTheCeiling) {
  EXPECT_TRUE(screen.wait(settle, ceiling, [] { return true; }));
  EXPECT_EQ(waited(), ceiling);

  // Nor does one that asks just before it.
  FirstScreen late(clock);
  const Instant from = clock.now();
  EXPECT_TRUE(late.wait(settle, ceiling, [&] {
    if (clock.now() - from >= ceiling - milliseconds(100)) late.served();
    return true;
  }));
  EXPECT_EQ(clock.now() - from, ceiling);
}

TEST_F(Waiting, ALibraryLeftMeanwhileEndsTheWaitWithoutTheWork) {
  int asked = 0;
  EXPECT_FALSE(screen.wait(settle, ceiling, [&] { return ++asked < 3; }));
  EXPECT_LT(waited(), settle);
}

}  // namespace
}  // namespace vorlen::library
