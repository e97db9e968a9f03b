/*
 * Checks which arguments and settings make `folder` hand out a directory beneath the smoke root.
 * One temporary tree holds the prepared run and decoys with the same marker and `libraries`
 * folder, so having those is not enough to be accepted.
 */
#include "native/bridge/rc_smoke.h"

#include <gtest/gtest.h>

#include "native/platform/process.h"
#include "testing/must.h"
#include "testing/temp_dir.h"

namespace vorlen::rc_smoke {
namespace {

using testing::must;

TEST(RcSmoke, AnswersOnlyOnAPreparedMachine) {
  const testing::TempDir root;
  root.write(".vorlen-test-root", "");
  for (const Path run : {"rc-smoke", "rc-smoke/run", "outside"}) {
    root.write(run / ".vorlen-rc-smoke", "");
    root.dir(run / "libraries");
  }
  // The target is relative to the link's own folder, so the link leads to the prepared run.
  std::filesystem::create_symlink("run", root / "rc-smoke/link");
  bridge::BuildSettings settings{.smoke_root = root.path(),
                                 .smoke_account = must(platform::user_name())};
  const std::string flag = "--vorlen-rc-smoke-root";
  const std::string run = root / "rc-smoke/run";

  // Without the flag the result is a success that holds nothing; the refusals below are failed
  // results.
  EXPECT_EQ(must(folder(settings, {"other"}, Purpose::library)), std::nullopt);
  EXPECT_EQ(must(folder(settings, {flag, run}, Purpose::library)), root / "rc-smoke/run/libraries");
  EXPECT_FALSE(folder(settings, {flag, run}, Purpose::source));
  // The last two reach the prepared run itself, by the link and by `..`, and are refused all the
  // same.
  const std::vector<std::string> refused[] = {{flag},
                                              {flag + "=" + run},
                                              {flag, run, flag, run},
                                              {flag, root / "rc-smoke"},
                                              {flag, root / "outside"},
                                              {flag, root / "rc-smoke/link"},
                                              {flag, run + "/../run"}};
  for (const auto& arguments : refused)
    EXPECT_FALSE(folder(settings, arguments, Purpose::library)) << arguments.back();
  // The arguments are those accepted above, so only the account differs.
  settings.smoke_account = "someone else";
  EXPECT_FALSE(folder(settings, {flag, run}, Purpose::library));
}

}  // namespace
}  // namespace vorlen::rc_smoke
