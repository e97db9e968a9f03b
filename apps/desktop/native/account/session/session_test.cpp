/*
 * Pins down the session's exact JSON, its byte limit, the rules it refuses to break and the
 * identifiers a store accepts. Most cases start from `slot_session`, a valid schema-2 session with
 * the given token, and change one thing, so that the error can be traced to that change.
 */
#include "native/account/session/session.h"

#include <gtest/gtest.h>

#include "native/account/session/session_test_support.h"

namespace vorlen::session {
namespace {

TEST(Session, EncodesEachSchemaInItsLayout) {
  EXPECT_EQ(slot_session("tok").encode()->text(),
            R"({"schema":2,"user_id":"user-1","access_token":"tok","refresh_token":null,)"
            R"("expires_at":1900000000,"auth_generation":3})");
  // All three changes are needed together: schema 1 with a generation, or without a refresh token,
  // would not encode.
  Session legacy = slot_session("tok");
  legacy.schema = 1;
  legacy.auth_generation.reset();
  legacy.refresh_token = "refresh";
  EXPECT_EQ(legacy.encode()->text(),
            R"({"schema":1,"user_id":"user-1","access_token":"tok","refresh_token":"refresh",)"
            R"("expires_at":1900000000})");
  const Session back = *Session::decode(legacy.encode()->bytes());
  EXPECT_EQ(back.refresh_token, "refresh");
  EXPECT_FALSE(back.auth_generation);
}

TEST(Session, HoldsToItsLimitOfBytes) {
  // The bytes around the token: 115 with a one-letter token, less 1, make 114. A "t" needs no
  // escape, so 2048 - 114 = 1934 letters fill the limit exactly.
  const std::size_t overhead = slot_session("x").encode()->size() - 1;
  const Session exact = slot_session(std::string(max_session_bytes - overhead, 't'));
  const auto encoded = exact.encode();
  ASSERT_TRUE(encoded.has_value());
  EXPECT_EQ(encoded->size(), max_session_bytes);
  EXPECT_EQ(Session::decode(encoded->bytes())->access_token, exact.access_token);

  EXPECT_EQ(slot_session(std::string(max_session_bytes - overhead + 1, 't')).encode().error(),
            SessionError::too_large);
  // A space before the closing brace keeps the JSON valid and makes it 2049 bytes, so only the
  // size can be at fault.
  std::string longer(encoded->text());
  longer.insert(longer.size() - 1, " ");
  EXPECT_EQ(Session::decode(longer).error(), SessionError::too_large);
}

TEST(Session, RefusesBrokenRulesAndDamage) {
  Session zero = slot_session("t");
  zero.auth_generation = 0;
  EXPECT_EQ(zero.encode().error(), SessionError::invalid_format);
  Session refreshing = slot_session("t");
  refreshing.refresh_token = "r";
  EXPECT_EQ(refreshing.encode().error(), SessionError::invalid_format);
  Session legacy_with_slot = slot_session("t");
  legacy_with_slot.schema = 1;
  legacy_with_slot.refresh_token = "r";
  EXPECT_EQ(legacy_with_slot.encode().error(), SessionError::invalid_format);

  const std::string valid(slot_session("t").encode()->text());
  // The first text lacks every other field and is still reported by its schema; in the second the
  // schema is a string, so it can't be read at all.
  const std::pair<std::string, SessionError> cases[] = {
      {R"({"schema":3})", SessionError::unsupported_schema},
      {R"({"schema":"2"})", SessionError::invalid_format},
      {"not json", SessionError::invalid_format},
      {valid.substr(0, valid.size() - 1) + R"(,"extra":1})", SessionError::invalid_format},
      {R"({"schema":2,"user_id":"","access_token":"t","expires_at":1,"auth_generation":1})",
       SessionError::invalid_format},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(Session::decode(text).error(), error) << text;
}

TEST(SessionStore, AcceptsOnlyThisBuildsOwnIdentifiers) {
  // A null keyring is enough here: the second identifier gets as far as the missing keyring, which
  // shows that it was accepted.
  const auto keyring = std::shared_ptr<platform::Keyring>();
  EXPECT_EQ(SessionStore::for_app(keyring, "app.test.verify", "app.test").error(),
            SessionError::invalid_app_identity);
  EXPECT_EQ(SessionStore::for_app(keyring, "app.test.dev", "app.test").error(),
            SessionError::unsupported_platform);
}

}  // namespace
}  // namespace vorlen::session
