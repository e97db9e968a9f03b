/*
 * Checks the gates with real threads: who has to wait, who gets through, and who is passed over.
 * One side holds a permit in the test's thread while in_background tries for another, and
 * keeps_waiting tells whether that attempt is blocked. The gates belong to the process, so each
 * test must release what it took before the next one runs.
 */
#include <gtest/gtest.h>

#include <future>
#include <list>

#include "preview/gates/decode_permit.h"
#include "preview/gates/publish_gate.h"
#include "testing/must.h"

namespace vorlen::preview {
namespace {

using namespace std::chrono_literals;
using testing::must;
using testing::must_fail;

const CancellationToken never;

template <class Work>
auto in_background(Work work) {
  // The async policy forces a separate thread. A deferred task would run only at get(), and
  // wait_for would then never report a timeout.
  return std::async(std::launch::async, work);
}

template <class T>
bool keeps_waiting(const std::future<T>& work) {
  // 100 ms are five wait slices of 20 ms, so a blocked waiter has looked at its condition several
  // times by then.
  return work.wait_for(100ms) == std::future_status::timeout;
}

std::list<WorkerPermit> all_worker_permits() {
  std::list<WorkerPermit> permits;
  while (permits.size() < WorkerPermit::limit) {
    permits.push_back(must(WorkerPermit::acquire_cancel(never)));
  }
  return permits;
}

TEST(WorkerPermit, AFifthWaitsWhileVisibleWorkGoesOn) {
  const auto permits = all_worker_permits();
  const CancellationToken cancel;
  auto fifth = in_background([&] { return WorkerPermit::acquire_cancel(cancel).has_value(); });
  EXPECT_TRUE(keeps_waiting(fifth));
  EXPECT_TRUE(VisiblePermit::acquire_cancel(never));
  // Has to precede get(): the permits are held to the end of the test, so only cancelling lets the
  // fifth attempt return.
  cancel.cancel();
  EXPECT_FALSE(fifth.get());
}

TEST(DecodePermit, FreesItsHoldersWorkerPermitsMeanwhile) {
  const auto permits = all_worker_permits();
  const DecodePermit turn = must(DecodePermit::acquire_until(never));
  // Every permit is taken by this thread, but holding the turn suspends them. Without that, get()
  // would block for good.
  EXPECT_TRUE(in_background([] { return WorkerPermit::acquire_cancel(never).has_value(); }).get());
}

TEST(DecodePermit, IsGrantedOneAtATimeAndPassesOverWhoGaveUp) {
  std::optional<DecodePermit> first = must(DecodePermit::acquire_until(never));
  const CancellationToken cancel;
  auto second = in_background([&] { return must_fail(DecodePermit::acquire_until(cancel)); });
  // Also gives the second time to queue before the third asks, so that the third really stands
  // behind a waiter that gives up.
  EXPECT_TRUE(keeps_waiting(second));
  auto third = in_background([] { return DecodePermit::acquire_until(never).has_value(); });

  cancel.cancel();
  EXPECT_EQ(second.get(), NotGranted::cancelled);
  EXPECT_TRUE(keeps_waiting(third));
  first.reset();
  EXPECT_TRUE(third.get());
  // The gate is free by now, but the wait checks for giving up before it looks at the gate, so a
  // deadline that has passed is refused all the same.
  EXPECT_EQ(must_fail(DecodePermit::acquire_until(never, system_clock().now())),
            NotGranted::deadline_passed);
}

TEST(PublishGate, APauseIsNotStarvedByOverlappingPublishers) {
  std::optional<publish_gate::Publishing> early(std::in_place);
  auto pause = in_background([] { const publish_gate::Paused paused; });
  EXPECT_TRUE(keeps_waiting(pause));

  // A publisher gets through only as long as the pause has not yet asked.
  const auto publish = [] { const publish_gate::Publishing publishing; };
  auto late = in_background(publish);
  // A publisher that finished came before the pause had registered, so another is sent. Once one
  // blocks, it is the waiting pause that holds it back, as `early` alone does not stop publishers.
  for (int tries = 0; tries < 100 && !keeps_waiting(late); ++tries) late = in_background(publish);
  EXPECT_TRUE(keeps_waiting(late));
  // Must happen before the end of the scope. The futures are destroyed before `early` and wait for
  // their threads, which in turn wait for this publisher to leave.
  early.reset();
}

}  // namespace
}  // namespace vorlen::preview
