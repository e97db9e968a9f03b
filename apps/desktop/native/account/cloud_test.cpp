/*
 * Exercises the cloud calls against a loopback server, and the link, browser and reachability
 * helpers on their own. The CloudCalls fixture supplies the server: a test sets answer, makes a
 * call, then looks at the result and at last, the request the server recorded. The browser and
 * reachability tests replace the slow part with one they hold and release themselves, so
 * overlapping calls can be staged in a fixed order.
 */
#include "native/account/cloud.h"

#include <gmock/gmock.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "native/account/cloud_test_support.h"
#include "native/account/reachability.h"
#include "native/net/http.h"
#include "testing/loopback_server.h"

namespace vorlen::account {
namespace {

using testing::LoopbackServer;

TEST_F(CloudCalls, TheExchangeSendsItsRequestAndMapsEveryAnswer) {
  // The two nullable keys are present with null, which is the least a complete user may carry.
  answer = {200, R"({"token":"t","expiresAt":"2030-01-01T00:00:00Z","sessionId":"s",)"
                 R"("user":{"id":"u","email":"e@x","name":null,"avatarUrl":null}})"};
  const auto token = cloud.redeem(config, completed());
  ASSERT_TRUE(token);
  EXPECT_EQ(token->token, "t");
  EXPECT_EQ(last.path, "/api/v1/auth/token");
  // Compared as text, so the order of the fields in the request's JSON record matters too. The
  // last piece needs its own raw string delimiter because "(macos)" followed by a quote would end
  // a plain one.
  EXPECT_EQ(last.body,
            R"({"code":"the-code","codeVerifier":")" + std::string(96, 'b') + R"(","state":")" +
                std::string(64, 'a') +
                R"(","clientId":"ClientIdOf16Char","redirectUri":"vorlen-beta://auth/callback",)"
                R"x("platform":"macos","deviceInfo":"Vorlen Desktop/0.0.0 (macos)"})x");

  // Bodies of 16385 spaces are one byte over the limit: with 502 the status still decides, with
  // 400 and 200 the size does. The last row leaves out "name" altogether, which is refused
  // although null would do.
  const std::pair<LoopbackServer::Response, Failure> failures[] = {
      {{400, R"({"code":"INVALID_CODE"})"}, Failure::invalid_code},
      {{400, R"({"code":"EXPIRED"})"}, Failure::unexpected},
      {{400, "not json"}, Failure::unexpected},
      {{401, ""}, Failure::unexpected},
      {{502, ""}, Failure::network},
      {{502, std::string(16385, ' ')}, Failure::network},
      {{400, std::string(16385, ' ')}, Failure::unexpected},
      {{200, std::string(16385, ' ')}, Failure::unexpected},
      {{200, R"({"token":"t"})"}, Failure::unexpected},
      {{200, R"({"token":"t","expiresAt":"2030-01-01T00:00:00Z","sessionId":"s",)"
             R"("user":{"id":"u","email":"e@x","avatarUrl":null}})"},
       Failure::unexpected},
  };
  for (const auto& [given, failure] : failures) {
    answer = given;
    // The status and body are printed on failure, since the loop gives no other hint of which row
    // broke.
    EXPECT_EQ(cloud.redeem(config, completed()).error(), failure) << given.status << given.body;
  }
}

TEST_F(CloudCalls, TheProfileReadTellsARefusedTokenFromOtherTrouble) {
  answer = {200, R"({"user":{"id":"u","email":"e@x","firstName":null,"lastName":null}})"};
  EXPECT_EQ(cloud.profile(config, "tok")->user.id, "u");
  EXPECT_EQ(last.headers["authorization"], "Bearer tok");
  EXPECT_EQ(last.path, "/api/v1/auth/me");
  // Judged by the status first, however long the body.
  const std::string long_body(16385, ' ');
  // A 401 must stay unauthorized and a 503 network even with an overlong body; only the 200 turns
  // invalid because of its length.
  const std::tuple<int, std::string, ReadFailure> failures[] = {
      {401, "", ReadFailure::unauthorized},   {401, long_body, ReadFailure::unauthorized},
      {404, "", ReadFailure::not_found},      {503, "", ReadFailure::network},
      {503, long_body, ReadFailure::network}, {302, "", ReadFailure::invalid},
      {200, long_body, ReadFailure::invalid}};
  for (const auto& [status, body, failure] : failures) {
    answer = {status, body};
    EXPECT_EQ(cloud.profile(config, "tok").error(), failure) << status << " " << body.size();
  }
  // Revoking returns nothing, so the recorded request is the evidence. The server still gives the
  // last row's long body, which must not matter.
  cloud.revoke(config, "tok");
  EXPECT_EQ(last.method, "DELETE");
  EXPECT_EQ(last.path, "/api/v1/auth/session");
}

TEST(TokenResponse, IsUsableOnlyForAMinuteMoreAndWhole) {
  TokenResponse token;
  token.token = "t";
  token.session_id = "s";
  token.user = {"u", "e@x", std::nullopt, std::nullopt};
  token.expires_at = "2023-11-14T22:14:20Z";  // 1700000060
  // The margin is exclusive: 1700000000 plus 60 equals the expiry and is refused, while one second
  // earlier gives 1700000059 and passes.
  EXPECT_EQ(token.expiry(1'700'000'000).error(), Failure::unexpected);
  EXPECT_EQ(token.expiry(1'699'999'999), 1'700'000'060U);
  // One byte over the limit of 2048. With now at 0 the expiry cannot be the reason for the
  // refusal.
  token.token = std::string(2049, 't');
  EXPECT_EQ(token.expiry(0).error(), Failure::unexpected);
}

TEST(SignInLink, CarriesTheChallengeInsideTheCallBackPage) {
  // This pair is the worked example of the PKCE standard, RFC 7636, so it checks the hash and the
  // alphabet against an outside source.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  auth_callback::PendingSignIn pending = completed().sign_in;
  // The callback page already has a query, so the added pairs start with "&" and from=app stays in
  // front.
  const std::string inner =
      "https://www.vorlen.test/auth/callback?from=app&state=" + pending.state +
      "&code_challenge=" + pkce_challenge(pending.verifier) +
      "&code_challenge_method=S256&client_id=ClientIdOf16Char"
      "&redirect_uri=vorlen-beta%3A%2F%2Fauth%2Fcallback&platform=macos";
  const std::optional<std::string> url = browser_url(config, pending);
  ASSERT_TRUE(url);
  EXPECT_THAT(*url, ::testing::StartsWith("https://accounts.vorlen.test/sign-in?redirect_url="));
  // The first "=" belongs to redirect_url, as those of the inner link are percent-encoded, so what
  // follows it is the whole inner link.
  EXPECT_EQ(net::percent_decoded(url->substr(url->find('=') + 1)), inner);
  EXPECT_EQ(browser_url(config, pending), url) << "the same attempt gives the same link";

  auth_config::AuthConfig without = config;
  // Without a sign-in page there is nowhere to send the user, so no link is made.
  without.sign_in_page.reset();
  EXPECT_FALSE(browser_url(without, pending));
}

// A desktop whose opening lasts until the test lets it end, with the outcome it is given.
class HeldDesktop final : public platform::Desktop {
 public:
  IoResult<void> open_url(std::string_view) override {
    std::unique_lock lock(mutex_);
    ++opened_;
    changed_.notify_all();
    // Waits on a count rather than a flag, so a release given before the wait begins is not lost.
    changed_.wait(lock, [&] { return released_ > 0; });
    // Each release lets one opening end; without this the next opening would run straight through.
    --released_;
    if (failing_) return fail(IoError{IoErrorKind::other, "nothing opens it"});
    return {};
  }
  IoResult<void> reveal(const Path&) override { return {}; }
  IoResult<void> copy_text(std::string_view) override { return {}; }

  // Returns once the browser's thread is really inside open_url, so the test does not depend on
  // how fast that thread starts.
  void wait_for_openings(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return opened_ >= count; });
  }
  void release(bool failing) {
    const std::scoped_lock lock(mutex_);
    failing_ = failing;
    ++released_;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int opened_ = 0;
  int released_ = 0;
  bool failing_ = false;
};

TEST(SystemBrowser, OpensOnceAtATimeWithoutWaitingForTheDesktop) {
  const auto desktop = std::make_shared<HeldDesktop>();
  SystemBrowser browser(desktop);
  // Polls by trying to open again, for about a second at most. A true result has therefore started
  // the next opening, which is why the count awaited below rises to 2 and then 3.
  const auto ended = [&] {
    // The flag is cleared just after the desktop answers.
    for (int tries = 0; tries < 500; ++tries) {
      if (browser.open("https://accounts.vorlen.test/b")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  };
  EXPECT_TRUE(browser.open("https://accounts.vorlen.test/a"));
  desktop->wait_for_openings(1);
  EXPECT_FALSE(browser.open("https://accounts.vorlen.test/b")) << "refused while the first lasts";
  desktop->release(true);  // A failed opening frees the flag too.
  EXPECT_TRUE(ended());
  desktop->wait_for_openings(2);
  desktop->release(false);
  EXPECT_TRUE(ended());
  desktop->wait_for_openings(3);
  // The third opening is let go as well, so that its thread does not wait forever.
  desktop->release(false);
  // Without a desktop the opening is refused at once.
  EXPECT_FALSE(SystemBrowser(nullptr).open("https://accounts.vorlen.test/a"));
}

TEST(Reachability, AnswersInTimeAndNeverQueuesASecondProbe) {
  std::atomic<int> probes = 0;
  std::atomic<bool> release = false;
  reachability::Reachability slow(
      [&](const std::string&, std::uint16_t port, auto) {
        ++probes;
        EXPECT_EQ(port, 8443);
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
      },
      std::chrono::milliseconds(100));
  EXPECT_FALSE(slow.online("not a url"));
  EXPECT_EQ(probes, 0);
  // The first call gives up after its 100 milliseconds and leaves the probe running; the second
  // sees it unfinished and returns without starting another.
  EXPECT_FALSE(slow.online("https://host.test:8443/"));
  EXPECT_FALSE(slow.online("https://host.test:8443/"));
  EXPECT_EQ(probes, 1) << "no second probe while the first still runs";
  release = true;
  // The probe looks at release every 5 milliseconds, so this leaves it time to finish and hand in
  // its answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The late answer is dropped and a second probe starts, which now returns at once.
  EXPECT_TRUE(slow.online("https://host.test:8443/"));
  EXPECT_EQ(probes, 2);

  // Nothing listens on port 1 here, so the refusal comes well before the limit.
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(reachability::connect_probe("127.0.0.1", 1, began + std::chrono::seconds(2)));
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
}

}  // namespace
}  // namespace vorlen::account
