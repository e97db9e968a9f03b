/*
 * Covers the grammar by itself, then the waiting of links in an App with a fake window. The second
 * test is one long sequence in which each step builds on what the earlier ones left in the inbox
 * and the held events, so its lines cannot be reordered.
 */
#include "native/shell/deep_link.h"

#include <gmock/gmock.h>

#include "native/shell/deep_link_dispatch.h"
#include "testing/fake_window.h"
#include "testing/must.h"

namespace vorlen::deep_link {
namespace {

using namespace deep_link_dispatch;
using ::testing::ElementsAre;
using testing::must;
using ::testing::Pair;

TEST(DeepLink, OnlyItsGrammarIsAccepted) {
  // One link for many rules: the scheme ignores case, trailing slashes go, a value keeps its
  // escape and second "=", the empty piece is skipped, "b" gets an empty value, and the fragment
  // vanishes with its question mark.
  const DeepLink link = must(parse("VORLEN-Beta://image/ab_c-9//?a=%2F=&&b#c?d=1"));
  EXPECT_EQ(link.id, "ab_c-9");
  EXPECT_THAT(link.params, ElementsAre(Pair("a", "%2F="), Pair("b", "")));

  using enum DeepLinkError;
  const std::string callback = "vorlen://auth/callback";
  // Several entries lie one past a limit: 2049 bytes, a 129-character id, a 513-character value,
  // nine parameters. The 2049 spaces also show that length is tested before characters.
  const std::pair<std::string, DeepLinkError> refused[] = {
      {std::string(2049, ' '), too_long},
      {"vorlen:auth/callback", malformed},
      {callback + " ", malformed},
      {callback + "?a=%2", malformed},
      {callback + "?a=%zz", malformed},
      {"vorlen2-dev://auth/callback", unknown_scheme},
      {"vorlen://Auth/callback", unknown_route},
      {"vorlen:///auth/callback", unknown_route},
      {"vorlen://image/", unknown_route},
      {"vorlen://image/..", bad_segment},
      {"vorlen://gallery/" + std::string(129, 'a'), bad_segment},
      {callback + "?=1", bad_params},
      {callback + "?a-b", bad_params},
      {callback + "?a=é", bad_params},
      {callback + "?a=" + std::string(513, 'x'), bad_params},
      {callback + "?a&b&c&d&e&f&g&h&i", bad_params}};
  for (const auto& [url, error] : refused) EXPECT_EQ(testing::must_fail(parse(url)), error) << url;
  EXPECT_TRUE(check_registered_schemes());
  // A build that registered a scheme of which the grammar knows nothing could never sign in.
  const std::string_view unknown[] = {"vorlen-beta", "vorlen-next"};
  EXPECT_EQ(testing::must_fail(check_registered_schemes(unknown)), unknown_scheme);
  // The space fails the character check, which precedes the scheme lookup, hence malformed and not
  // unknown_scheme.
  const std::string_view malformed_scheme[] = {"vorlen beta"};
  EXPECT_EQ(testing::must_fail(check_registered_schemes(malformed_scheme)), malformed);
}

TEST(DeepLink, LinksWaitUntilTheirTakerIsThere) {
  const auto window = std::make_shared<testing::FakeWindow>();
  App app({.settings = {.release_identifier = "id", .identifier = "id.dev"},
           .platform = {.window = window}});
  auto& held = app.add_state<bridge::HeldEvents>(app);
  auto& inbox = app.add_state<CallbackInbox>();
  app.add_state<DeepLinkDispatcher>(app);
  const auto release = [&] { held.listen(bridge::Listener::links); };

  // Five call-backs arrive with no receiver; the inbox holds four, so the fifth is lost.
  for (const char code : std::string("12345"))
    receive_deep_link(app, std::string("vorlen://auth/callback?c=") + code);
  std::string codes;
  inbox.drain([&](const std::string& url) {
    codes += url.back();
    return "consumed";
  });
  EXPECT_EQ(codes, "1234");

  // Seventeen outcomes are sent and sixteen are held, so this oldest one gives way. The
  // unregistered link below is refused and adds none.
  receive_deep_link(app, "vorlen-beta://image/dropped");
  for (int i = 0; i < 16; ++i) receive_deep_link(app, "vorlen-beta://gallery/kept");
  receive_deep_link(app, "vorlen://image/unregistered");
  EXPECT_TRUE(window->take().empty());
  release();
  EXPECT_EQ(window->take(),
            std::vector<std::string>(16, R"({"route":"gallery","status":"not_supported"})"));
  Task reloaded = held.hold();
  receive_deep_link(app, "vorlen-beta://phone-sync/connect");
  EXPECT_TRUE(window->take().empty());
  // Listening has no effect while the hold lasts. Both outcomes arrive only after `reloaded` ends
  // it and the new page listens.
  release();  // The old page said it listens just before it went.
  receive_deep_link(app, "vorlen-beta://gallery/kept");
  EXPECT_TRUE(window->take().empty());
  reloaded();
  release();
  EXPECT_EQ(window->take().size(), 2U);
}

}  // namespace
}  // namespace vorlen::deep_link
