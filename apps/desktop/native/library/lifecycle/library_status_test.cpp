#include "native/library/lifecycle/library_status.h"

#include <gtest/gtest.h>

#include "base/scope_exit.h"
#include "files/mounts.h"

namespace vorlen::library {
namespace {

// A folder that is gone from a drive that is still there was moved or deleted: asking for the
// drive to be connected would send the user looking for the wrong thing.
TEST(ReopenCause, BlamesTheDriveOnlyWhenItIsNotConnected) {
  files::set_mount_source(
      [] { return files::MountTable{{{"/dev/sdb1", "/mnt/Vorlen connected drive", "ext4"}}}; });
  const ScopeExit restore([] { files::set_mount_source(nullptr); });
  const LibraryError missing = unavailable("gone", Failure::expected(ErrorCode::file_missing));
  const auto cause_for = [&](const Path& folder) {
    return json::write(reopen_cause(missing, folder));
  };
  EXPECT_EQ(cause_for("/mnt/Vorlen unplugged drive/Library"),
            R"({"kind":"catalog_offline","drive":"Vorlen unplugged drive"})");
  EXPECT_EQ(cause_for("/mnt/Vorlen connected drive/Library"), R"({"kind":"not_found"})");
  EXPECT_EQ(cause_for("/home/someone/Library"), R"({"kind":"not_found"})");
}

}  // namespace
}  // namespace vorlen::library
