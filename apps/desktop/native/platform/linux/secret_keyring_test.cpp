#include <gtest/gtest.h>

#include <cstdlib>

#include "native/platform/keyring.h"
<<<<<<< HEAD
#include "testing/temp_dir.h"
=======
#include "testing/keyring_session.h"
>>>>>>> account

namespace vorlen::platform {
namespace {

<<<<<<< HEAD
constexpr const char* session_marker = "VORLEN_KEYRING_SESSION";

bool in_keyring_session() {
  return std::getenv(session_marker) != nullptr;
}

// Runs this test again in a private session bus with an unlocked keyring of its own, so that the
// user's keyring is never touched.
void run_in_keyring_session(const std::string& test) {
  if (std::system("command -v dbus-run-session gnome-keyring-daemon gdbus >/dev/null") != 0)
    GTEST_SKIP() << "needs dbus-run-session, gnome-keyring-daemon and gdbus";
  const testing::TempDir home;
  const std::string command =
      "cd '" + home.path().native() +
      "' && HOME=$PWD XDG_DATA_HOME=$PWD/data XDG_RUNTIME_DIR=$PWD " + session_marker +
      "=1 dbus-run-session -- sh -c 'printf secret | gnome-keyring-daemon --unlock "
      "--components=secrets >/dev/null && exec \"$0\" --gtest_filter=\"$1\"' "
      "\"$(readlink /proc/" +
      std::to_string(getpid()) + "/exe)\" '" + test + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << "the test failed in its keyring session";
}
=======
using testing::in_keyring_session;
using testing::run_in_keyring_session;
>>>>>>> account

bool absent(const KeyringResult<std::optional<Secret>>& read) {
  return read.has_value() && !read->has_value();
}

std::optional<std::string> text_of(const KeyringResult<std::optional<Secret>>& read) {
  if (!read || !*read) return std::nullopt;
  return std::string((**read).text());
}

TEST(NativeKeyring, KeepsReplacesAndRemovesSecrets) {
  if (!in_keyring_session()) return run_in_keyring_session("NativeKeyring.KeepsReplaces*");
  const auto keyring = native_keyring();

  EXPECT_TRUE(absent(keyring->read("app.test", "session")));
  EXPECT_TRUE(keyring->remove("app.test", "session").has_value()) << "nothing to remove";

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
  ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1), 0);
  const auto keyring = native_keyring();
  EXPECT_EQ(keyring->read("app.test", "session").error(), KeyringError::unavailable);
  EXPECT_EQ(keyring->write("app.test", "session", Secret(ByteView("x"))).error(),
            KeyringError::unavailable);
  EXPECT_EQ(keyring->remove("app.test", "session").error(), KeyringError::unavailable);
}

}  // namespace
}  // namespace vorlen::platform
