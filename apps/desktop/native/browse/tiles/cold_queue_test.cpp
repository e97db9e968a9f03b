/*
 * Holds the worker in one prefetch while the queue fills, then asks for a photo already waiting
 * and checks what is cancelled, what runs and in which order.
 */
#include "native/browse/tiles/cold_queue.h"

#include <gmock/gmock.h>

#include <latch>

namespace vorlen::tile_protocol {
namespace {

TEST(ColdQueue, WhatTheUserAsksForGoesFirstAndCancelsOtherPrefetching) {
  Guarded<std::vector<std::string>> ran;
  std::size_t cancelled = 0;
  std::latch started(1);
  std::latch release(1);
  const auto job = [&](std::int64_t image_id, bool prefetch, std::string name) {
    const CancellationToken cancel;
    return ColdJob{image_id, prefetch, cancel, [&, cancel, name] {
                     cancel.is_cancelled() ? void(++cancelled) : ran.lock()->push_back(name);
                   }};
  };
  const CancellationToken running;
  {
    ColdQueue queue;
    ASSERT_TRUE(queue.submit({1, true, running, [&] {
                                started.count_down();
                                release.wait();
                              }}));
    started.wait();
    EXPECT_TRUE(queue.submit(job(2, true, "prefetch of the same photo")));
    // From 1, since the prefetch of photo 2 has a place already: 31 more fill the 32, and the
    // running job takes none.
    for (std::size_t i = 1; i < ColdQueue::capacity; ++i)
      EXPECT_TRUE(queue.submit(job(3, true, "")));
    EXPECT_FALSE(queue.submit(job(4, true, "one too many")));
    EXPECT_FALSE(running.is_cancelled());

    EXPECT_TRUE(queue.submit(job(2, false, "asked for")));
    EXPECT_TRUE(running.is_cancelled());
    // The 31 prefetches of photo 3 ran on this thread within `submit`, so the count is complete
    // here, though the worker is still held.
    EXPECT_EQ(cancelled, ColdQueue::capacity - 1);
    release.count_down();
  }
  EXPECT_THAT(ran.copy(), ::testing::ElementsAre("asked for", "prefetch of the same photo"));
}

}  // namespace
}  // namespace vorlen::tile_protocol
