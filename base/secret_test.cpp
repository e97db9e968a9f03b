/*
 * Checks that a Secret keeps its content through growth and moves, and that a copy survives the
 * clearing of its source.
 */
#include "base/secret.h"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

TEST(Secret, GrowsMovesAndClears) {
  Secret secret(ByteView("abc"));
  for (int i = 0; i < 100; ++i) secret.append("0123456789");
  // 3 bytes, then 100 times 10.
  EXPECT_EQ(secret.size(), 1003U);
  EXPECT_TRUE(secret.text().starts_with("abc0123"));

  Secret moved = std::move(secret);
  EXPECT_EQ(moved.size(), 1003U);
  EXPECT_TRUE(secret.empty());  // NOLINT(bugprone-use-after-move): a moved secret is empty.

  Secret copy = moved.copy();
  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(copy.size(), 1003U);
}

}  // namespace
}  // namespace vorlen
