#include <gmock/gmock.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "native/account/cloud.h"
#include "native/account/reachability.h"
#include "native/net/http.h"
#include "testing/loopback_server.h"
#include "testing/wipes/freed_memory.h"

namespace vorlen::account {
namespace {

using testing::LoopbackServer;

const auth_config::AuthConfig config{
    .api_base = "https://api.vorlen.test",
    .web_callback = "https://www.vorlen.test/auth/callback?from=app",
    .client_id = "ClientIdOf16Char",
    .sign_in_page = "https://accounts.vorlen.test/sign-in"};

auth_callback::CompletedSignIn completed() {
  auth_callback::PendingSignIn pending;
  pending.state = std::string(64, 'a');
  pending.verifier = std::string(96, 'b');
  pending.redirect = std::string(auth_callback::standard_redirect);
  return {pending, "the-code"};
}

class CloudCalls : public ::testing::Test {
 protected:
  CloudCalls() { net::route_to_loopback(server.port(), server.authority()); }

  LoopbackServer::Response answer = {200, ""};
  LoopbackServer::Request last;
  // After what its handler writes, so that it stops before that goes.
  LoopbackServer server{[this](const LoopbackServer::Request& request) {
    last = request;
    return answer;
  }};
  HttpCloud cloud;
};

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
