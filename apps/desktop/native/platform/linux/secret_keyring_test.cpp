/*
 * Tests the native keyring against a Secret Service, through the public interface alone. The two
 * tests that need a service check first whether they run in a keyring session, and otherwise pass
 * their own name pattern to run_in_keyring_session and return. The last one needs no session,
 * since it points the bus address at nothing.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "native/platform/keyring.h"
#include "testing/keyring_session.h"

namespace vorlen::platform {
namespace {

using testing::in_keyring_session;
using testing::run_in_keyring_session;

// True only for a read that succeeded and found nothing; a failed read is not absence.
bool absent(const KeyringResult<std::optional<Secret>>& read) {
  return read.has_value() && !read->has_value();
}

// Failure and absence both give nullopt, so comparing with a text fails on either.
std::optional<std::string> text_of(const KeyringResult<std::optional<Secret>>& read) {
  if (!read || !*read) return std::nullopt;
  return std::string((**read).text());
}

TEST(NativeKeyring, KeepsReplacesAndRemovesSecrets) {
  if (!in_keyring_session()) return run_in_keyring_session("NativeKeyring.KeepsReplaces*");
  const auto keyring = native_keyring();

  EXPECT_TRUE(absent(keyring->read("app.test", "session")));
  EXPECT_TRUE(keyring->remove("app.test", "session").has_value()) << "nothing to remove";

  // Each of the other two items differs from the first in one attribute only. A search that
  // ignored the service or the name would therefore change or remove one of them, which the last
  // two checks would show.
  ASSERT_TRUE(keyring->write("app.test", "session", Secret(ByteView("first"))).has_value());
  ASSERT_TRUE(keyring->write("app.test", "session-2", Secret(ByteView("second"))).has_value());
  ASSERT_TRUE(keyring->write("app.other", "session", Secret(ByteView("other"))).has_value());
  EXPECT_EQ(text_of(keyring->read("app.test", "session")), "first");

  ASSERT_TRUE(keyring->write("app.test", "session", Secret(ByteView("replaced"))).has_value());
  EXPECT_EQ(text_of(keyring->read("app.test", "session")), "replaced");

  ASSERT_TRUE(keyring->remove("app.test", "session").has_value());
  EXPECT_TRUE(absent(keyring->read("app.test", "session")));
  EXPECT_EQ(text_of(keyring->read("app.test", "session-2")), "second");
  EXPECT_EQ(text_of(keyring->read("app.other", "session")), "other");
}

TEST(NativeKeyring, RefusesEveryCallWhileLocked) {
  if (!in_keyring_session()) return run_in_keyring_session("NativeKeyring.RefusesEvery*");
  const auto keyring = native_keyring();
  ASSERT_TRUE(keyring->write("app.test", "session", Secret(ByteView("kept"))).has_value());
  // Locked only after the write, which would be refused otherwise. The checks below mean nothing
  // unless this call succeeded, hence the assertion.
  ASSERT_EQ(std::system("gdbus call --session --dest org.freedesktop.secrets --object-path "
                        "/org/freedesktop/secrets --method org.freedesktop.Secret.Service.Lock "
                        "\"['/org/freedesktop/secrets/aliases/default']\" >/dev/null"),
            0);

  EXPECT_EQ(keyring->read("app.test", "session").error(), KeyringError::locked);
  EXPECT_EQ(keyring->write("app.test", "session", Secret(ByteView("x"))).error(),
            KeyringError::locked);
  EXPECT_EQ(keyring->remove("app.test", "session").error(), KeyringError::locked);
}

TEST(NativeKeyring, IsUnavailableWithoutItsService) {
  // Set before the first call to the keyring, since GIO shares one session bus connection within a
  // process and would go on using one already made.
  ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1), 0);
  const auto keyring = native_keyring();
  EXPECT_EQ(keyring->read("app.test", "session").error(), KeyringError::unavailable);
  EXPECT_EQ(keyring->write("app.test", "session", Secret(ByteView("x"))).error(),
            KeyringError::unavailable);
  EXPECT_EQ(keyring->remove("app.test", "session").error(), KeyringError::unavailable);
}

}  // namespace
}  // namespace vorlen::platform
