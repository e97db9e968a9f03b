/*
 * Holds the pool's tasks at latches, so that its queue limit, order, growth and thread names can
 * be checked without depending on timing.
 */
#include "base/worker_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <latch>
#include <set>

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
    // Once the first task runs it has left the queue, so tasks 1 and 2 fill both waiting places
    // and 3 is refused.
    started.wait();
    EXPECT_TRUE(pool.submit([&] { done.push_back(1); }));
    EXPECT_TRUE(pool.submit([&] { done.push_back(2); }));
    EXPECT_FALSE(pool.submit([&] { done.push_back(3); }));
    release.count_down();
  }
  EXPECT_EQ(done, (std::vector{1, 2}));
}

TEST(WorkerPool, GrowsWhileAllItsThreadsAreBusyAndCanNumberThem) {
  std::latch together(3);
  Guarded<std::set<std::string>> names;
  {
    WorkerPool pool("test", 3, WorkerPool::unbounded, {.numbered = true});
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(pool.submit([&] {
        std::array<char, 16> name{};
        pthread_getname_np(pthread_self(), name.data(), name.size());
        names.lock()->insert(name.data());
        // Holds each thread until three tasks have arrived, so no thread can run two; with fewer
        // threads this would hang.
        together.arrive_and_wait();
      }));
    }
  }
  EXPECT_EQ(names.copy(), (std::set<std::string>{"test-0", "test-1", "test-2"}));
}

}  // namespace
}  // namespace vorlen
