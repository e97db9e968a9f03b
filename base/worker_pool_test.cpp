#include "base/worker_pool.h"

#include <gtest/gtest.h>

#include <latch>

namespace vorlen {
namespace {

TEST(WorkerPool, KeepsOrderRefusesWhenFullAndFinishesItsWork) {
  std::vector<int> done;
  std::latch started(1);
  std::latch release(1);
  {
    WorkerPool pool("test", 1, 2);
    ASSERT_TRUE(pool.submit([&] {
      started.count_down();
      release.wait();
    }));
    started.wait();
    EXPECT_TRUE(pool.submit([&] { done.push_back(1); }));
    EXPECT_TRUE(pool.submit([&] { done.push_back(2); }));
    EXPECT_FALSE(pool.submit([&] { done.push_back(3); }));
    release.count_down();
  }
  EXPECT_EQ(done, (std::vector{1, 2}));
}

TEST(WorkerPool, GrowsWhileAllItsThreadsAreBusy) {
  std::latch together(3);
  WorkerPool pool("test", 3);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.submit([&] { together.arrive_and_wait(); }));
}

}  // namespace
}  // namespace vorlen
