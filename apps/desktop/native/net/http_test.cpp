/*
 * Runs the client against a TLS server on this computer, and checks host settings and form
 * encoding without one. The fixture points all requests at that server's port, and the handler
 * chooses its answer by path. A shared token holds back the slow answer, so that cancelling and
 * timing out happen during an exchange.
 */
#include "native/net/http.h"

#include <gtest/gtest.h>

#include <future>

#include "base/text.h"
#include "testing/loopback_server.h"
#include "testing/must.h"

namespace vorlen::net {
namespace {

using testing::LoopbackServer;
using testing::must;
using testing::must_fail;

class Http : public ::testing::Test {
 protected:
  Http() { route_to_loopback(server.port(), server.authority()); }
  // This body runs before the members are destroyed, so a handler still held on "/slow" is let go
  // first.
  ~Http() override { release.cancel(); }

  const std::string host = "https://updates.vorlen.test";
  // Declared before the server, whose handler waits on it, so it is destroyed after the server.
  CancellationToken release;
  LoopbackServer server{[this](const LoopbackServer::Request& request) -> LoopbackServer::Response {
    if (request.path == "/moved") return {302, "", {{"Location", "/here"}}};
    if (request.path == "/slow") release.wait_for(std::chrono::minutes(1));
    return {201, request.method + request.body, {{"X-Seen", request.host}}};
  }};
};

TEST_F(Http, ExchangesOverTlsAndFollowsRedirectsOnlyWhenAsked) {
  const Response answer = must(send({.method = "POST", .url = host + "/a", .body = "+body"}));
  EXPECT_EQ(answer.status, 201);
  EXPECT_EQ(ByteView(answer.body).text(), "POST+body");
  EXPECT_EQ(answer.headers.at("x-seen"), "updates.vorlen.test");
  EXPECT_EQ(must(send({.url = host + "/moved"})).status, 302);
  EXPECT_EQ(must(send({.url = host + "/moved", .follow_redirects = true})).status, 201);
}

TEST_F(Http, SendsNothingToAPeerItCannotTrust) {
  EXPECT_EQ(must_fail(send({.url = "https://other.example/"})), HttpError::unreachable);
  EXPECT_FALSE(send({.url = "http://updates.vorlen.test/"}));
  EXPECT_FALSE(send({.url = host, .headers = {{"A", "1\r\nB: 2"}}}));
  const LoopbackServer impostor;
  // The port stays the same and only the trusted authority changes, so the refusal comes from the
  // certificate check.
  route_to_loopback(server.port(), impostor.authority());
  EXPECT_EQ(must_fail(send({.url = host})), HttpError::unreachable);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Http, KeepsItsLimits) {
  // The answer's body is "GET", three bytes against a limit of two.
  EXPECT_EQ(must_fail(send({.url = host, .max_body_bytes = 2})), HttpError::too_large);
  EXPECT_EQ(must_fail(send({.url = host, .receive = [](auto&&...) { return false; }})),
            HttpError::stopped);

  const Request slow{.url = host + "/slow"};
  auto answer = std::async(std::launch::async, [&] { return send(slow); });
  // Without this wait the token could be cancelled before the request had left.
  server.await([](const auto& request) { return request.path == "/slow"; });
  slow.cancellation.cancel();
  EXPECT_EQ(must_fail(answer.get()), HttpError::cancelled);
  EXPECT_EQ(must_fail(send({.url = slow.url, .timeout = std::chrono::milliseconds(50)})),
            HttpError::timed_out);
}

TEST(Url, AHostSettingIsPlainHttpsOrNothing) {
  EXPECT_EQ(must(must(Url::of_host(" a.example ")).join("beta/k1/latest.json")).text,
            "https://a.example/beta/k1/latest.json");
  for (const char* host :
       {"", " ", "/beta", "http://a.example", "u@a.example", "a.example/?q", "a.example/#f"}) {
    EXPECT_FALSE(Url::of_host(host)) << host;
  }
  // "é" is two bytes in UTF-8, C3 and A9, and each is escaped by itself.
  EXPECT_EQ(form_encoded({{"a b", "é&"}, {"c", ""}}), "a+b=%C3%A9%26&c=");
}

}  // namespace
}  // namespace vorlen::net
