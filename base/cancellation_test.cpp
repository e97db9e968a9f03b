/*
 * Covers forwarding before and after a cancel, and that it never runs backwards.
 */
#include "base/cancellation.h"

#include <gtest/gtest.h>

#include <optional>

namespace vorlen {
namespace {

TEST(CancellationToken, ACancelIsForwardedOneWayEvenWhenItCameFirst) {
  const CancellationToken quit;
  const CancellationToken left;
  const CancellationToken either;
  quit.forward_to(either);
  left.forward_to(either);
  std::optional<CancellationToken> gone(std::in_place);
  left.forward_to(*gone);
  // Leaves a follower whose state is gone, which `cancel` has to pass over.
  gone.reset();

  left.cancel();
  EXPECT_TRUE(either.is_cancelled());
  EXPECT_FALSE(quit.is_cancelled());
  // Joins after the cancel, so `forward_to` must cancel it directly.
  const CancellationToken next;
  left.forward_to(next);
  EXPECT_TRUE(next.is_cancelled());
}

}  // namespace
}  // namespace vorlen
