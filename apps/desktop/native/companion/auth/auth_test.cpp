#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/base64.h"
#include "base/json/value.h"
#include "native/companion/auth/connect.h"
#include "testing/cloud_stand_in.h"
#include "testing/companion_fakes.h"
#include "testing/fake_clock.h"
#include "testing/held_keyring.h"
#include "testing/keyring_beside.h"
#include "testing/memory_keyring.h"
#include "testing/must.h"

namespace vorlen::companion_auth {
namespace {

using testing::CloudStandIn;
using testing::FakeIdentity;
using testing::LoopbackServer;
using testing::MemoryKeyring;
using testing::must;
using testing::must_fail;

bridge::BuildSettings cloud_settings(const json::Object& more = {}) {
  json::Object settings = CloudStandIn().settings();
  settings.insert(settings.end(), more.begin(), more.end());
  return must(bridge::BuildSettings::load(settings));
}

std::string browse(const std::string& url, const std::string& request) {
  return CloudStandIn::send_to_loopback(url, request);
}

std::string get(const std::string& callback, std::string_view extra_headers = "") {
  return CloudStandIn::visit_loopback(callback, extra_headers);
}

// Every test gets its own cloud, server and keyring. The constructor's body runs once all members
// exist, so the server already has its port when the route is set.
class Connect : public ::testing::Test {
 protected:
  Connect() { net::route_to_loopback(server.port(), server.authority()); }

  Result<void, Error> run(const std::function<void(const std::string& page)>& browser) {
    const ConnectEnv env{config(settings),
                         companion_cloud::base(settings),
                         identity,
                         vault,
                         system_clock(),
                         [&](const std::string& page) {
                           pages.push_back(page);
                           // connect has to go on listening while the browser visits the callback,
                           // so the browser cannot run inside this call. The thread takes copies
                           // of the function and the page, but what the test's lambda captured by
                           // reference must outlive the visit.
                           std::thread(browser, page).detach();
                           return true;
                         }};
    // The attempt is made for 7 and "user-1", the pair that `identity` starts with. A test that
    // changes either during the attempt makes it end without tokens.
    return connect(env, 7, "user-1");
  }

  CloudStandIn cloud;
  LoopbackServer server{cloud.handler()};
  bridge::BuildSettings settings = cloud_settings();
  FakeIdentity identity{SignedIn{7, "user-1", 4'000'000'000}};
  std::shared_ptr<MemoryKeyring> secrets = std::make_shared<MemoryKeyring>();
  // Looks at what is kept underneath the vault, also after a test has put a holding keyring in
  // between.
  MemoryKeyring& store = *secrets;
  Vault vault{secrets, "test.companion"};
  std::vector<std::string> pages;
};

TEST_F(Connect, StoresTheTokensOfTheSignedInAccountAfterTheBrowserComesBack) {
  // Carries the answers from the browser's thread to the test's own, where they are checked.
  std::promise<std::vector<std::string>> rejected;
  ASSERT_TRUE(run([&](const std::string& page) {
    const std::string callback = cloud.authorize(page);
    const std::string state =
        callback.substr(callback.find('?'), callback.find("&code") - callback.find('?'));
    const std::string listener = callback.substr(0, callback.find("/companion"));
    // Each of these is turned away, and the attempt goes on waiting.
    std::vector<std::string> answers{
        get(listener + "/favicon.ico"),
        browse(callback, "POST /companion/callback HTTP/1.1\r\nHost: " + listener.substr(7) +
                             "\r\nContent-Length: 0\r\n\r\n"),
        browse(callback, "GET " + callback.substr(callback.find("/companion")) +
                             " HTTP/1.0\r\nHost: " + listener.substr(7) + "\r\n\r\n"),
        browse(callback, "GET " + callback.substr(callback.find("/companion")) +
                             " HTTP/1.1\r\nHost: localhost" + listener.substr(16) + "\r\n\r\n"),
        get(callback, "Host: " + listener.substr(7) + "\r\n"),
        get(callback.substr(0, callback.find("&iss"))),
        get(callback + "&extra=1"),
        get(listener + "/companion/callback" + state + "&code=a&error=b"),
    };
    // Set before the good callback is sent, since that one lets connect return and the test go on
    // to read the answers.
    rejected.set_value(answers);
    get(callback);
  }));
  for (const std::string& answer : rejected.get_future().get()) {
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << answer;
    EXPECT_TRUE(answer.ends_with("<p>Return to Vorlen and try again.</p>"));
  }

  // The first page opened is the sign-in address. Its redirect points to the numeric loopback
  // address, and it ends with an S256 code challenge, so the exchange of the code is bound to this
  // attempt.
  const std::string page = pages.at(0);
  EXPECT_TRUE(
      page.starts_with("https://sign-in.vorlen.test/oauth/authorize?response_type=code&"
                       "client_id=vorlenTestClient&redirect_uri=http%3A%2F%2F127.0.0.1%3A"))
      << page;
  EXPECT_TRUE(page.contains("&scope=openid+profile+email+offline_access&state="));
  EXPECT_TRUE(page.ends_with("&code_challenge_method=S256"));

  const std::optional<Credential> stored = must(read(vault, "user-1"));  // NOLINT
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->sub, "user-1");
  // The subject is read from the access token itself, which shows that the token and the stored
  // `sub` name the same account.
  EXPECT_EQ(must(bound_subject(stored->access_token.text(), "user-1")), "user-1");
  // A bound this high shows that a point in Unix time was stored, not the lifetime in seconds that
  // the issuer answers with.
  EXPECT_GT(stored->expires_at, 1'700'000'000u);
}

TEST_F(Connect, EndsWithoutStoringWhenDeniedCancelledOrSignedOut) {
  // A refusal by the user counts as cancelled, whereas another error from the issuer is an invalid
  // response.
  EXPECT_EQ(
      must_fail(run([&](const std::string& page) { get(cloud.authorize(page, "access_denied")); })),
      Error::cancelled);
  EXPECT_EQ(
      must_fail(run([&](const std::string& page) { get(cloud.authorize(page, "server_error")); })),
      Error::invalid_response);
  EXPECT_EQ(must_fail(run([&](const std::string&) {
              // The pause gives the attempt time to begin waiting, so that the cancel finds one to
              // end.
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
              cancel_connect();
            })),
            Error::cancelled);
  EXPECT_EQ(must_fail(run([&](const std::string& page) {
              const std::string callback = cloud.authorize(page);
              // The user is the same but the number has changed from 7 to 8 between the
              // authorization and the callback. That is enough for the attempt to count as
              // cancelled.
              identity.set(SignedIn{8, "user-1", 4'000'000'000});
              get(callback);
            })),
            Error::cancelled);
  EXPECT_FALSE(store.get(credential_name("user-1")));

  // This cloud signs in "user-2" while the attempt is for "user-1". The identity is set back to 7
  // first, so that the mismatch of the accounts is what ends the attempt.
  CloudStandIn someone_else("user-2");
  LoopbackServer other{someone_else.handler()};
  net::route_to_loopback(other.port(), other.authority());
  identity.set(SignedIn{7, "user-1", 4'000'000'000});
  EXPECT_EQ(must_fail(run([&](const std::string& page) { get(someone_else.authorize(page)); })),
            Error::account_mismatch);
  EXPECT_FALSE(store.get(credential_name("user-1")));
}

// Connecting stores its tokens in a keyring that may wait for the user to unlock it: the sign-in
// is not held meanwhile, and a sign-out then leaves no tokens behind.
TEST_F(Connect, StoresWithTheSignInFreeAndLeavesNothingOfASignInThatEndedMeanwhile) {
  // Only writes are held, so the attempt gets through the browser and the exchange and stops at
  // storing its tokens.
  const auto held =
      std::make_shared<testing::HeldKeyring>(secrets, testing::HeldKeyring::Holds::writes);
  vault = Vault{held, vault.service};
  std::future<Result<void, Error>> connected = std::async(std::launch::async, [&] {
    return run([&](const std::string& page) { get(cloud.authorize(page)); });
  });
  while (held->waiting() == 0) std::this_thread::yield();
  // Runs on its own thread because it may block if the sign-in is still held; the test can then
  // fail after five seconds where it would otherwise hang.
  std::future<void> signed_out =
      std::async(std::launch::async, [&] { identity.set(std::nullopt); });
  const bool went_on = signed_out.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // Let go before the assertion. A future from std::async waits in its destructor, so leaving the
  // test early with the keyring still held would never end.
  held->let_go();
  ASSERT_TRUE(went_on) << "the sign-out waited for the keyring";
  // The keyring took the write only after the sign-out, so the attempt must answer cancelled and
  // whatever it wrote must be gone again.
  EXPECT_EQ(must_fail(connected.get()), Error::cancelled);
  EXPECT_FALSE(store.get(credential_name("user-1")));
}

// A new attempt begins while one stores its tokens in a keyring that waits: the one storing still
// stores, and the new one is the attempt that Cancel ends.
TEST_F(Connect, ANewAttemptBeginsWhileOneStoresItsTokens) {
  const auto held =
      std::make_shared<testing::HeldKeyring>(secrets, testing::HeldKeyring::Holds::writes);
  vault = Vault{held, vault.service};
  std::future<Result<void, Error>> storing = std::async(std::launch::async, [&] {
    return run([&](const std::string& page) { get(cloud.authorize(page)); });
  });
  while (held->waiting() == 0) std::this_thread::yield();
  std::promise<void> open;
  std::future<void> opened = open.get_future();
  // The second attempt's browser never visits the callback. It only reports that the page was
  // opened, which shows that the attempt got that far while the first was still storing.
  std::future<Result<void, Error>> next = std::async(
      std::launch::async, [&] { return run([&](const std::string&) { open.set_value(); }); });
  const bool began = opened.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  held->let_go();
  EXPECT_TRUE(began) << "the new attempt waited for the keyring";
  EXPECT_TRUE(storing.get());
  // cancel_connect names no attempt, so the test makes sure that the second one has begun before
  // calling it. The first has already ended well by then.
  opened.wait();
  cancel_connect();
  EXPECT_EQ(must_fail(next.get()), Error::cancelled);
  EXPECT_TRUE(store.get(credential_name("user-1")));
}

TEST_F(Connect, GivesUpAfterFiveMinutesAndNeedsACloud) {
  const testing::FakeClock clock;
  // The browser accepts the page but nobody comes back, so the wait can end only by time. It is
  // the fake clock's time, which spares the test the real wait.
  const ConnectEnv env{config(settings),
                       companion_cloud::base(settings),
                       identity,
                       vault,
                       clock,
                       [](const std::string&) { return true; }};
  EXPECT_EQ(must_fail(connect(env, 7, "user-1")), Error::timed_out);
  // A second clock made with the defaults still stands where the first began, so the difference is
  // the time that the attempt let pass.
  EXPECT_GE(clock.now() - testing::FakeClock().now(), callback_wait);

  // Stays false if connect gives up before it opens a page. With the development identifier there
  // is no cloud to connect to, and the user should not see a browser window for it.
  bool opened = false;
  const bridge::BuildSettings development =
      cloud_settings({{"identifier", "app.vorlen.desktop-v2.dev"}});
  const ConnectEnv none{config(development),
                        companion_cloud::base(development),
                        identity,
                        vault,
                        clock,
                        [&](const std::string&) { return opened = true; }};
  EXPECT_EQ(must_fail(connect(none, 7, "user-1")), Error::unavailable);
  EXPECT_FALSE(opened);
  // A client id that is too short and a host that carries a port both leave no configuration at
  // all, rather than one that fails later.
  EXPECT_FALSE(config(cloud_settings({{"sign_in_client_id", "short"}})));
  EXPECT_FALSE(config(cloud_settings({{"sign_in_host", "sign-in.vorlen.test:8443"}})));
  EXPECT_FALSE(companion_cloud::base(cloud_settings({{"cloud_host", ""}})));
}

TEST(CallbackRequest, NeedsTheStateOfTheAttemptAndTheIssuer) {
  const std::array<std::uint8_t, 32> state{1, 2, 3};
  const net::Url issuer = *net::Url::parse("https://sign-in.vorlen.test/");
  const std::string good_state = base64::encode(state, base64::Alphabet::url);
  // Hands over the raw text of a request, so no listener is needed. The port 5 in the Host header
  // matches the port passed beside it, which leaves the query as the one thing that varies.
  const auto judge = [&](const std::string& query) {
    return judge_callback(
               "GET /companion/callback?" + query + " HTTP/1.1\r\nHost: 127.0.0.1:5\r\n\r\n", 5,
               state, issuer)
        .kind;
  };
  using Kind = CallbackVerdict::Kind;
  // The issuer is accepted with and without its closing slash, although the expected address is
  // written with one.
  EXPECT_EQ(judge("code=c&state=" + good_state + "&iss=https%3A%2F%2Fsign-in.vorlen.test"),
            Kind::code);
  EXPECT_EQ(judge("code=c&state=" + good_state + "&iss=https%3A%2F%2Fsign-in.vorlen.test%2F"),
            Kind::code);
  // An error needs the state but no issuer. Only access_denied counts as the user's refusal;
  // another error word is a failure.
  EXPECT_EQ(judge("error=access_denied&state=" + good_state), Kind::denied);
  EXPECT_EQ(judge("error=nope&state=" + good_state), Kind::failed);
  // In turn: no issuer, a code given twice, an empty error, a state one character short, another
  // issuer, and a code of 2049 characters. A bad request differs from a failure in that the
  // attempt goes on waiting for the real callback.
  for (const std::string& bad :
       {"code=c&state=" + good_state, "code=c&code=d&state=" + good_state + "&iss=x",
        "error=&state=" + good_state,
        "code=c&state=" + good_state.substr(1) + "&iss=https%3A%2F%2Fsign-in.vorlen.test",
        "code=c&state=" + good_state + "&iss=https%3A%2F%2Fevil.test",
        "code=" + std::string(2049, 'c') + "&state=" + good_state +
            "&iss=https%3A%2F%2Fsign-in.vorlen.test"}) {
    EXPECT_EQ(judge(bad), Kind::bad_request) << bad;
  }
}

TEST(Credential, IsStoredInAFixedShapeAndRefusedWhenItIsNotItsAccounts) {
  const auto secrets = std::make_shared<MemoryKeyring>();
  MemoryKeyring& store = *secrets;
  const Vault vault{secrets, "test.companion"};
  const Credential credential{1, "user-1", Secret(ByteView("a.b.c")), 99, Secret(ByteView("r"))};
  must(write(vault, "user-1", credential));
  // Compared as text, so the names, their order and the absence of spaces are all part of the
  // shape.
  EXPECT_EQ(
      store.get("companion-user-1"),
      R"({"schema":1,"sub":"user-1","access_token":"a.b.c","expires_at":99,"refresh_token":"r"})");
  EXPECT_EQ(must(read(vault, "user-1"))->refresh_token.text(), "r");
  // An account without a credential is an ordinary empty answer, not an error; callers have to
  // look at both.
  EXPECT_FALSE(must(read(vault, "user-2")));

  // In turn: another account's subject, an unknown schema, a field too many, an empty access
  // token, no refresh token, and text that is not JSON. They are written past the vault, since its
  // own write would not produce them.
  for (
      const char* damaged :
      {R"({"schema":1,"sub":"user-2","access_token":"a","expires_at":9,"refresh_token":"r"})",
       R"({"schema":2,"sub":"user-1","access_token":"a","expires_at":9,"refresh_token":"r"})",
       R"({"schema":1,"sub":"user-1","access_token":"a","expires_at":9,"refresh_token":"r","x":1})",
       R"({"schema":1,"sub":"user-1","access_token":"","expires_at":9,"refresh_token":"r"})",
       R"({"schema":1,"sub":"user-1","access_token":"a","expires_at":9})", "not json"}) {
    must(store.write("", "companion-user-1", Secret(ByteView(damaged))));
    EXPECT_EQ(must_fail(read(vault, "user-1")), Error::storage) << damaged;
  }
  // Refused when it is written, so a credential of this size never reaches the keyring.
  const Credential huge{1, "user-1", Secret(ByteView(std::string(70'000, 'a'))), 1,
                        Secret(ByteView("r"))};
  EXPECT_EQ(must_fail(write(vault, "user-1", huge)), Error::storage);
}

class TokenRefresh : public Connect {
 protected:
  const testing::FakeClock clock{1'800'000'000'000};
  Refresher refresher{config(settings), vault, clock};

  // The cloud never issued the refresh token "unknown", so a refresh that does reach the issuer is
  // refused. A test can tell from the answer whether the stored token was used or a new one was
  // asked for.
  void store_tokens(std::uint64_t expires_at) {
    const Credential credential{1, "user-1", Secret(ByteView(cloud.access_token("user-1"))),
                                expires_at, Secret(ByteView("unknown"))};
    must(write(vault, "user-1", credential));
  }
};

TEST_F(TokenRefresh, KeepsATokenGoodForMoreThanAMinuteAndDropsOneTheIssuerRefuses) {
  // With 61 seconds left the stored token is returned and no request goes out. With 60 left,
  // below, the refresh is tried, the issuer refuses it and the credential is dropped, so the call
  // after that finds nothing to refresh.
  store_tokens(clock.unix_seconds() + 61);
  const std::string before(must(read(vault, "user-1"))->access_token.text());
  EXPECT_EQ(must(refresher.refresh("user-1")).text(), before);
  EXPECT_TRUE(server.requests().empty());

  store_tokens(clock.unix_seconds() + 60);
  EXPECT_EQ(must_fail(refresher.refresh("user-1")), Error::invalid_grant);
  EXPECT_FALSE(store.get(credential_name("user-1")));
  EXPECT_EQ(must_fail(refresher.refresh("user-1")), Error::unavailable);

  store_tokens(clock.unix_seconds() + 600);
  // Without a configuration the removal is refused and the credential stays. With one it succeeds,
  // and a second removal of what is already gone succeeds too.
  EXPECT_EQ(must_fail(remove(vault, std::nullopt, "user-1")), Error::unavailable);
  EXPECT_TRUE(store.get(credential_name("user-1")));
  must(remove(vault, config(settings), "user-1"));
  must(remove(vault, config(settings), "user-1"));
  EXPECT_FALSE(store.get(credential_name("user-1")));
}

TEST_F(TokenRefresh, StoresTheNewTokensOfARefresh) {
  must(run([&](const std::string& page) { get(cloud.authorize(page)); }));
  Credential stored = std::move(*must(read(vault, "user-1")));
  // An expiry of 0 is long past, which forces the next refresh to go to the issuer. The tests
  // below prepare their credential in the same way.
  stored.expires_at = 0;
  must(write(vault, "user-1", stored));
  const Secret token = must(refresher.refresh("user-1"));
  const Credential refreshed = std::move(*must(read(vault, "user-1")));
  EXPECT_EQ(refreshed.access_token.text(), token.text());
  // The issuer hands out a new refresh token with each refresh, so the old one must be replaced
  // along with the access token.
  EXPECT_NE(refreshed.refresh_token.text(), stored.refresh_token.text());
  // The lifetime of 3600 seconds is added to the time of the Refresher's own clock, which the test
  // controls.
  EXPECT_EQ(refreshed.expires_at, static_cast<std::uint64_t>(clock.unix_seconds() + 3600));
  // Adding 10 to 5 below the largest value would wrap round to 4, long expired; the sum stops at
  // the largest value.
  EXPECT_EQ(expiry_after(10, std::numeric_limits<std::uint64_t>::max() - 5),
            std::numeric_limits<std::uint64_t>::max());
}

// The issuer may have let the old refresh token go, so a refresh whose tokens the keyring would not
// take must not cost the user the phone's connection.
TEST_F(TokenRefresh, KeepsRefreshedTokensThatTheKeyringRefusesAndStoresThemLater) {
  must(run([&](const std::string& page) { get(cloud.authorize(page)); }));
  Credential stored = std::move(*must(read(vault, "user-1")));
  stored.expires_at = 0;
  must(write(vault, "user-1", stored));
  const std::string before = *store.get(credential_name("user-1"));

  // From here the issuer answers but the keyring takes nothing, so the new tokens exist only in
  // memory.
  store.writes_fail = true;
  const Secret token = must(refresher.refresh("user-1"));
  EXPECT_EQ(*store.get(credential_name("user-1")), before);
  // The keyring still holds the old text, yet reading through the vault gives the refreshed
  // credential. What is kept in memory therefore goes before what is stored.
  const Credential kept = std::move(*must(read(vault, "user-1")));
  EXPECT_EQ(kept.access_token.text(), token.text());
  EXPECT_EQ(must(refresher.refresh("user-1")).text(), token.text());

  store.writes_fail = false;
  // The token is still good, so nothing new is needed from the issuer. The call nevertheless
  // stores what was kept, as the refresh token found in the keyring shows.
  EXPECT_EQ(must(refresher.refresh("user-1")).text(), token.text());
  EXPECT_NE(store.get(credential_name("user-1"))->find(kept.refresh_token.text()),
            std::string::npos);
  // A removal has to forget the copy in memory as well, or the next read would bring the account
  // back.
  must(remove(vault, config(settings), "user-1"));
  EXPECT_FALSE(must(read(vault, "user-1")));
}

// A keyring whose first read runs `then` once it has its answer, as a sign-out that comes while
// the refresh that read waits on the issuer.
class ReadThen final : public testing::KeyringBeside {
 public:
  ReadThen(std::shared_ptr<platform::Keyring> kept, std::function<void()> then)
      : KeyringBeside(std::move(kept)), then_(std::move(then)) {}

  platform::KeyringResult<std::optional<Secret>> read(std::string_view service,
                                                      std::string_view name) override {
    platform::KeyringResult<std::optional<Secret>> answer = KeyringBeside::read(service, name);
    // `then_` is emptied before it is called, so it runs once even if the call leads to another
    // read. The answer was taken earlier, so the refresh goes on with the credential as it was
    // before the sign-out.
    if (then_) std::exchange(then_, nullptr)();
    return answer;
  }

 private:
  std::function<void()> then_;
};

template <class T>
bool within_seconds(std::future<T>& future, int seconds) {
  // Only waits, and leaves the result in the future for a later get.
  return future.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
}

int token_requests(const LoopbackServer& server) {
  int count = 0;
  for (const LoopbackServer::Request& request : server.requests()) {
    // Connecting also posts to /oauth/token, but with a code. The parameter singles out the
    // refreshes.
    if (request.path == "/oauth/token" && request.params.contains("refresh_token")) ++count;
  }
  return count;
}

// Every phone preview, the round and the lane calls ask for a token: a refresh that waits on the
// keyring holds up none whose token is good, and one refresh answers all who wait for the same
// account, each waiting no longer than it may.
TEST_F(TokenRefresh, ARefreshThatWaitsOnTheKeyringHoldsUpNoOther) {
  must(run([&](const std::string& page) { get(cloud.authorize(page)); }));
  Credential stored = std::move(*must(read(vault, "user-1")));
  stored.expires_at = 0;
  must(write(vault, "user-1", stored));
  const Credential other{1, "user-2", Secret(ByteView(cloud.access_token("user-2"))),
                         static_cast<std::uint64_t>(clock.unix_seconds() + 3600),
                         Secret(ByteView("r"))};
  store.put(credential_name("user-2"), credential_text(other).text());  // Not yet read.

  const auto held = std::make_shared<testing::HeldKeyring>(secrets);
  // The same service name over the holding keyring, so work on an account through this vault is
  // shared with work through `vault`.
  const Vault held_vault{held, vault.service};
  const Refresher waiting{config(settings), held_vault, clock};
  std::future<Result<Secret, Error>> refreshed =
      std::async(std::launch::async, [&] { return waiting.refresh("user-1"); });
  while (held->reads() == 0) std::this_thread::yield();

  std::future<Result<Secret, Error>> good =
      std::async(std::launch::async, [&] { return refresher.refresh("user-2"); });
  CancellationToken stopped;
  // Cancelled before it is used, so the caller below must give up at once although the refresh it
  // would join is still waiting.
  stopped.cancel();
  const Refresher given_up{config(settings), held_vault, clock, stopped};
  std::future<Result<Secret, Error>> cancelled =
      std::async(std::launch::async, [&] { return given_up.refresh("user-1"); });
  // Asks through the plain vault for the account whose refresh is already under way. It should
  // wait for that one's answer and not send a request of its own.
  std::future<Result<Secret, Error>> beside =
      std::async(std::launch::async, [&] { return refresher.refresh("user-1"); });
  const bool good_went_on = within_seconds(good, 5);
  const bool cancelled_went_on = within_seconds(cancelled, 5);
  // All the waiting is measured by now. Letting go before the assertions keeps the futures'
  // destructors from blocking on the keyring if one of them fails.
  held->let_go();
  ASSERT_TRUE(good_went_on) << "a good token waited for another account's refresh";
  ASSERT_TRUE(cancelled_went_on) << "a stopped caller waited for the refresh";
  EXPECT_EQ(must(good.get()).text(), other.access_token.text());
  EXPECT_EQ(must_fail(cancelled.get()), Error::cancelled);
  const Secret token = must(refreshed.get());
  EXPECT_EQ(must(beside.get()).text(), token.text());
  // Three callers asked for "user-1", yet the issuer saw one refresh, and the held keyring was
  // read once: the stopped caller did not touch it.
  EXPECT_EQ(token_requests(server), 1);
  EXPECT_EQ(held->reads(), 1);
}

// A sign-out while a refresh waits on the issuer goes on at once, and what the refresh learnt
// brings back neither the credential nor its token.
TEST_F(TokenRefresh, ASignOutDuringARefreshStays) {
  must(run([&](const std::string& page) { get(cloud.authorize(page)); }));
  Credential stored = std::move(*must(read(vault, "user-1")));
  stored.expires_at = 0;
  must(write(vault, "user-1", stored));
  // Declared out here because a future from std::async that ended with the lambda would wait for
  // the removal there, beyond the five seconds allowed.
  std::future<Result<void, Error>> signed_out;
  bool went_on = false;
  const Vault racing{std::make_shared<ReadThen>(secrets,
                                                [&] {
                                                  // On a thread of its own, since this runs inside the
                                                  // refresh's read. If the removal did wait for the
                                                  // refresh, calling it directly would block both for
                                                  // good.
                                                  signed_out = std::async(std::launch::async, [&] {
                                                    return remove(vault, config(settings),
                                                                  "user-1");
                                                  });
                                                  went_on = within_seconds(signed_out, 5);
                                                }),
                     vault.service};
  const Refresher refreshing{config(settings), racing, clock};
  Result<Secret, Error> answer = refreshing.refresh("user-1");
  ASSERT_TRUE(went_on) << "the sign-out waited for the refresh";
  // The refresh had read a credential, but by the time it could store the result the account was
  // signed out, so its caller gets no token.
  EXPECT_EQ(must_fail(std::move(answer)), Error::unavailable);
  must(signed_out.get());
  EXPECT_FALSE(store.get(credential_name("user-1")));
  EXPECT_FALSE(remembered_token(vault, "user-1", 0));
}

// A refresh's store that the keyring keeps holds up no sign-out, and once the keyring takes it,
// the sign-out is what stays: neither the refreshed credential nor its token comes back.
TEST_F(TokenRefresh, ASignOutAnswersWhileARefreshsStoreWaitsOnTheKeyringAndStays) {
  must(run([&](const std::string& page) { get(cloud.authorize(page)); }));
  Credential stored = std::move(*must(read(vault, "user-1")));
  stored.expires_at = 0;
  must(write(vault, "user-1", stored));
  // Reads go through, so the refresh has its new tokens and is stopped at the very last step,
  // storing them.
  const auto held =
      std::make_shared<testing::HeldKeyring>(secrets, testing::HeldKeyring::Holds::writes);
  const Vault held_vault{held, vault.service};
  const Refresher refreshing{config(settings), held_vault, clock};
  std::future<Result<Secret, Error>> refreshed =
      std::async(std::launch::async, [&] { return refreshing.refresh("user-1"); });
  while (held->waiting() == 0) std::this_thread::yield();

  std::future<Result<void, Error>> signed_out = std::async(
      std::launch::async, [&] { return remove(held_vault, config(settings), "user-1"); });
  const bool went_on = within_seconds(signed_out, 5);
  // Read while the store still waits, and only if the sign-out has ended. The refreshed credential
  // is in memory then, and must already be hidden.
  const bool seen_signed_out = went_on && !must(read(held_vault, "user-1"));
  held->let_go();
  ASSERT_TRUE(went_on) << "the sign-out waited for the refresh's store";
  EXPECT_TRUE(seen_signed_out) << "a read while the store waited found the refreshed credential";
  must(signed_out.get());
  // The held write goes ahead after the sign-out, so the refresh has to answer unavailable and
  // leave the keyring, the remembered token and later reads empty.
  EXPECT_EQ(must_fail(refreshed.get()), Error::unavailable);
  EXPECT_FALSE(store.get(credential_name("user-1")));
  EXPECT_FALSE(remembered_token(vault, "user-1", 0));
  EXPECT_FALSE(must(read(vault, "user-1")));
}

// A round that stops, as at a quit or when its library is left, ends its own refresh at once, and
// one that waited for that refresh is told it failed rather than waiting on or being let in.
TEST_F(TokenRefresh, AStopEndsTheRefreshersOwnRequestAndTellsThoseWhoWait) {
  must(run([&](const std::string& page) { get(cloud.authorize(page)); }));
  Credential stored = std::move(*must(read(vault, "user-1")));
  stored.expires_at = 0;
  must(write(vault, "user-1", stored));
  std::promise<void> answer;
  // Shared, so that more than one request to the token path can wait on the same signal.
  const std::shared_future<void> answered = answer.get_future().share();
  LoopbackServer issuer([&, handler = cloud.handler()](const LoopbackServer::Request& request) {
    if (request.path == "/oauth/token") answered.wait();
    return handler(request);
  });
  // The account was connected through the first server; from here on the refresh goes to the one
  // that withholds its answer.
  net::route_to_loopback(issuer.port(), issuer.authority());

  CancellationToken stop;
  const Refresher stopping{config(settings), vault, clock, stop};
  std::future<Result<Secret, Error>> refreshed =
      std::async(std::launch::async, [&] { return stopping.refresh("user-1"); });
  (void)issuer.await([](const LoopbackServer::Request& r) { return r.path == "/oauth/token"; });
  std::future<Result<Secret, Error>> waiting =
      std::async(std::launch::async, [&] { return refresher.refresh("user-1"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // Until it waits for the refresh.
  stop.cancel();
  const bool ended = within_seconds(refreshed, 3);
  const bool told = within_seconds(waiting, 3);
  // Releases the server's handler before the assertions, so that a failing test can still shut the
  // server down.
  answer.set_value();
  ASSERT_TRUE(ended) << "the stopped refresh waited for the issuer";
  ASSERT_TRUE(told) << "the one waiting for it went on waiting";
  EXPECT_EQ(must_fail(refreshed.get()), Error::cancelled);
  // Its own token was never cancelled. It is told so because the refresh that it waited for was,
  // and it may ask again.
  EXPECT_EQ(must_fail(waiting.get()), Error::cancelled);
  // Stopping is no refusal by the issuer, so the credential stays and a later refresh can use it.
  EXPECT_EQ(must(read(vault, "user-1"))->refresh_token.text(), stored.refresh_token.text());
}

TEST(Tokens, NameTheirAccount) {
  // Three parts with dots between them, of which the middle one carries the account as encoded
  // JSON.
  const auto token = [](std::string_view payload) {
    return "h." + base64::encode(payload, base64::Alphabet::url) + ".s";
  };
  EXPECT_EQ(must(bound_subject(token(R"({"sub":"u"})"), "u")), "u");
  EXPECT_EQ(must_fail(bound_subject(token(R"({"sub":"v"})"), "u")), Error::account_mismatch);
  // In turn: two parts, four parts, a subject that is a number, an empty one, and one of 257
  // characters.
  for (const std::string& bad :
       {std::string("a.b"), token(R"({"sub":"u"})") + ".x", token(R"({"sub":7})"),
        token(R"({"sub":""})"), token(R"({"sub":")" + std::string(257, 'u') + "\"}")}) {
    EXPECT_EQ(must_fail(bound_subject(bad, "u")), Error::invalid_response) << bad;
  }
  // Here 201 is accepted and the unknown field is passed over, whereas the stored credential is
  // refused for a field too many: the issuer may add to its answers, while the stored shape is
  // fixed.
  net::Response answer{
      201,
      {},
      ByteView(R"({"access_token":"a","expires_in":5,"refresh_token":"r","x":1})").to_bytes()};
  EXPECT_EQ(must(parse_token(answer)).expires_in, 5u);
  // A lifetime of 0, an empty refresh token and a name given twice are each refused, the last
  // because it leaves open which token is meant.
  for (const char* bad :
       {R"({"access_token":"a","expires_in":0,"refresh_token":"r"})",
        R"({"access_token":"a","expires_in":5,"refresh_token":""})",
        R"({"access_token":"a","access_token":"b","expires_in":5,"refresh_token":"r"})"}) {
    net::Response response{200, {}, ByteView(bad).to_bytes()};
    EXPECT_EQ(must_fail(parse_token(response)), Error::invalid_response) << bad;
  }
  // A redirect is no token answer and is refused by its status.
  net::Response moved{302, {}, {}};
  EXPECT_EQ(must_fail(parse_token(moved)), Error::invalid_response);
}

}  // namespace
}  // namespace vorlen::companion_auth
