#include <gtest/gtest.h>

#include "native/account/session/session_test_support.h"
#include "testing/wipes/freed_memory.h"

namespace vorlen::session {
namespace {

TEST(Session, AnEncodedTokenLeavesNoCopyInFreedMemory) {
  // Made in place, so that no freed temporary holds it before the watch.
  std::string token(64, 'S');
  const std::string needle(24, 'S');
  const Session session = slot_session(std::move(token));
  const testing::FreedMemoryWatch watch(needle);
  EXPECT_TRUE(session.encode());
  EXPECT_EQ(watch.seen(), 0);
}

}  // namespace
}  // namespace vorlen::session
