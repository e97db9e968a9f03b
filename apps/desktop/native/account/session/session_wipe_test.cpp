#include <gtest/gtest.h>

#include "native/account/session/session.h"
#include "testing/wipes/freed_memory.h"

namespace vorlen::session {
namespace {

Session slot_session(std::string token) {
  Session session;
  session.schema = 2;
  session.user_id = "user-1";
  session.access_token = std::move(token);
  session.expires_at = 1'900'000'000;
  session.auth_generation = 3;
  return session;
}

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
