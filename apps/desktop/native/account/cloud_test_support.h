#pragma once

#include <gtest/gtest.h>

#include <string>

#include "native/account/cloud.h"
#include "native/net/http.h"
#include "testing/loopback_server.h"

// What the tests of the cloud calls share: one configuration, a finished sign-in to redeem, and a
// cloud whose every request goes to a loopback server that records it and gives `answer`.
namespace vorlen::account {

inline const auth_config::AuthConfig config{
    .api_base = "https://api.vorlen.test",
    .web_callback = "https://www.vorlen.test/auth/callback?from=app",
    .client_id = "ClientIdOf16Char",
    .sign_in_page = "https://accounts.vorlen.test/sign-in"};

inline auth_callback::CompletedSignIn completed() {
  auth_callback::PendingSignIn pending;
  pending.state = std::string(64, 'a');
  pending.verifier = std::string(96, 'b');
  pending.redirect = std::string(auth_callback::standard_redirect);
  return {pending, "the-code"};
}

class CloudCalls : public ::testing::Test {
 protected:
  CloudCalls() { net::route_to_loopback(server.port(), server.authority()); }

  testing::LoopbackServer::Response answer = {200, ""};
  testing::LoopbackServer::Request last;
  // After what its handler writes, so that it stops before that goes.
  testing::LoopbackServer server{[this](const testing::LoopbackServer::Request& request) {
    last = request;
    return answer;
  }};
  HttpCloud cloud;
};

}  // namespace vorlen::account
