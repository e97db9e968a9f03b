/*
 * Runs the test binary a second time, narrowed to one test, in a shell that has its own D-Bus
 * session and a newly unlocked keyring. The variable set for that child is how
 * in_keyring_session() tells the two runs apart.
 */
#include "testing/keyring_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "testing/temp_dir.h"

namespace vorlen::testing {
namespace {

constexpr const char* session_marker = "VORLEN_KEYRING_SESSION";

}  // namespace

bool in_keyring_session() {
  return std::getenv(session_marker) != nullptr;
}

void run_in_keyring_session(const std::string& test) {
  if (std::system("command -v dbus-run-session gnome-keyring-daemon gdbus >/dev/null") != 0)
    GTEST_SKIP() << "needs dbus-run-session, gnome-keyring-daemon and gdbus";
  const TempDir runtime;
  // The binary is looked up by process number, since /proc/self would mean readlink itself.
  const std::string command =
      "cd '" + runtime.path().native() + "' && XDG_DATA_HOME=$PWD/data XDG_RUNTIME_DIR=$PWD " +
      session_marker +
      "=1 dbus-run-session -- sh -c 'printf secret | HOME=$PWD gnome-keyring-daemon --unlock "
      "--components=secrets >/dev/null && exec \"$0\" --gtest_filter=\"$1\"' "
      "\"$(readlink /proc/" +
      std::to_string(getpid()) + "/exe)\" '" + test + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << "the test failed in its keyring session";
}

}  // namespace vorlen::testing
