/*
 * Checks the queue's order, capacity and cap per budget on real threads. Latches hold jobs under
 * way while others are submitted, so that the checks meet a known number of running jobs, and the
 * names that the jobs record show which ran and in what order.
 */
#include "native/browse/previews/generate_queue.h"

#include <gmock/gmock.h>

#include <latch>

namespace vorlen::image_protocol {
namespace {

using ::testing::ElementsAre;

TEST(GenerateQueue, ACancelledJobLeavesTheQueueAtOnceAndTheOthersKeepTheirOrder) {
  Guarded<std::vector<std::string>> ran;
  std::vector<std::string> dropped;
  std::latch release(1);
  const auto job = [&](std::string name, const CancellationToken& cancel = {}) {
    return GenerateQueue::Job{cancel, [&, cancel, name] {
                                // `dropped` needs no lock: cancelled jobs run on the test's own
                                // thread, the others on the queue's.
                                cancel.is_cancelled() ? dropped.push_back(name)
                                                      : ran.lock()->push_back(name);
                              }};
  };
  const CancellationToken left_the_screen;
  {
    GenerateQueue queue("test-generate", 1, 1, 3, {});
    std::latch started(1);
    ASSERT_TRUE(queue.submit({{}, [&] {
                                started.count_down();
                                release.wait();
                              }}));
    // Once the holder has started it is out of the queue, so the capacity of 3 is counted from the
    // waiting jobs alone.
    started.wait();
    EXPECT_TRUE(queue.submit(job("first")));
    EXPECT_TRUE(queue.submit(job("left the screen", left_the_screen)));
    EXPECT_TRUE(queue.submit(job("third")));
    // Three jobs wait, as many as the capacity, so a fourth is refused.
    EXPECT_FALSE(queue.submit(job("one too many")));

    queue.drop_cancelled();
    // Nothing was cancelled yet, so the jobs all went back into the queue in their order.
    EXPECT_THAT(dropped, ::testing::IsEmpty());
    left_the_screen.cancel();
    queue.drop_cancelled();
    // On this thread, while the one thread is still busy.
    EXPECT_THAT(dropped, ElementsAre("left the screen"));
    EXPECT_TRUE(queue.submit(job("in its place")));
    // Cancelled between the look at the store and the queue: it waits for no thread, even now
    // that the queue is full again.
    EXPECT_TRUE(queue.submit(job("cancelled before it came", left_the_screen)));
    EXPECT_THAT(dropped, ElementsAre("left the screen", "cancelled before it came"));
    release.count_down();
  }
  EXPECT_THAT(ran.copy(), ElementsAre("first", "third", "in its place"));
}

// A drive that hangs has only its own threads, and the photos of the other drives go ahead of its
// photos that wait.
TEST(GenerateQueue, ADriveWithAllItsThreadsLetsTheOtherDrivesJobsGoFirst) {
  // Two drives with equal mounts still count apart, as the queue tells budgets by their address.
  const auto hung = std::make_shared<files::Drive>(files::Mount{});
  const auto local = std::make_shared<files::Drive>(files::Mount{});
  Guarded<std::vector<std::string>> ran;
  std::latch release(1);
  std::latch both_held(2);
  const auto held = [&](std::string name) {
    return GenerateQueue::Job{{},
                              [&, name] {
                                ran.lock()->push_back(name);
                                both_held.count_down();
                                release.wait();
                              },
                              hung};
  };
  {
    // Three threads with at most 2 per drive leave one that the held drive cannot take.
    GenerateQueue queue("test-generate", 3, 2, 8, {});
    ASSERT_TRUE(queue.submit(held("hung 1")));
    ASSERT_TRUE(queue.submit(held("hung 2")));
    both_held.wait();
    std::latch last_ran(1);
    // Its drive already runs 2 of 2, so a turn passes this job over, and is owed if it finds no
    // other.
    ASSERT_TRUE(queue.submit({{},
                              [&] {
                                ran.lock()->push_back("hung 3");
                                last_ran.count_down();
                              },
                              hung}));
    std::latch local_ran(1);
    ASSERT_TRUE(queue.submit({{},
                              [&] {
                                ran.lock()->push_back("local");
                                local_ran.count_down();
                              },
                              local}));
    local_ran.wait();
    EXPECT_THAT(ran.copy(), ElementsAre("hung 1", "hung 2", "local"));
    // The first held job to end brings its drive's count from 2 to 1, which makes room for the
    // third.
    release.count_down();
    last_ran.wait();  // Once a thread of its drive is free.
  }
  EXPECT_THAT(ran.copy(), ElementsAre("hung 1", "hung 2", "local", "hung 3"));
}

}  // namespace
}  // namespace vorlen::image_protocol
