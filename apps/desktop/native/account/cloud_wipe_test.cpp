#include <gtest/gtest.h>

#include <string>

#include "native/account/cloud_test_support.h"
#include "testing/wipes/freed_memory.h"

namespace vorlen::account {
namespace {

TEST_F(CloudCalls, ATokenSentLeavesNoCopyInFreedMemory) {
  // Longer than a string keeps in itself, so that every copy of it is on the heap.
  const std::string token = "token-" + std::string(40, 'T');
  answer = {200, R"({"user":{"id":"u","email":"e@x","firstName":null,"lastName":null}})"};
  {
    const testing::FreedMemoryWatch watch(token);
    EXPECT_TRUE(cloud.profile(config, token));
    cloud.revoke(config, token);
    EXPECT_EQ(watch.seen(), 0);
  }
  EXPECT_EQ(last.headers["authorization"], "Bearer " + token);
}

TEST_F(CloudCalls, ACodeRedeemedLeavesNoCopyInFreedMemory) {
  auth_callback::CompletedSignIn sign_in = completed();
  // Made in place: a temporary freed now could come back unwiped in a block that the watch sees.
  sign_in.code.assign(64, 'K');
  const std::string needle(24, 'K');
  answer = {400, R"({"code":"INVALID_CODE"})"};
  {
    const testing::FreedMemoryWatch watch(needle);
    EXPECT_EQ(cloud.redeem(config, sign_in).error(), Failure::invalid_code);
    EXPECT_EQ(watch.seen(), 0);
  }
}

}  // namespace
}  // namespace vorlen::account
