/*
 * Checks the memory against real files in a temporary folder, with an interceptor that counts
 * renames or fails reads. What was loaded from a file lasts for the whole process, so each test
 * works in a temporary folder of its own, and the order of the steps within a test matters.
 */
#include "files/remembered_paths.h"

#include <gmock/gmock.h>

#include "files/interceptor.h"
#include "testing/temp_dir.h"

namespace vorlen::files {
namespace {

namespace fs = std::filesystem;

TEST(RememberedPaths, AreReadOnceARunAndWrittenOnlyWithNews) {
  testing::TempDir temp;
  // The entry with one element is there to be skipped without losing the pair beside it.
  temp.write("paths.json", R"([["/old", "/mnt/nas/old"], ["/short"]])");
  const RememberedPaths memory(temp / "paths.json");
  EXPECT_EQ(memory.find("/old"), Path("/mnt/nas/old"));
  EXPECT_EQ(memory.find("/short"), std::nullopt);
  EXPECT_EQ(memory.unreadable(), std::nullopt);

  // Lost or spoiled since, it is still known for the rest of the run.
  temp.write("paths.json", "spoiled");
  EXPECT_EQ(RememberedPaths(temp / "paths.json").find("/old"), Path("/mnt/nas/old"));

  int writes = 0;
  const Interceptor counting([&](const DiskCall& call) -> IoResult<void> {
    // The file is replaced by a single rename, so counting renames counts the writes.
    if (call.op == DiskOp::rename) ++writes;
    return {};
  });
  memory.remember("/new", "/mnt/nas/new");
  memory.remember("/new", "/mnt/nas/new");
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(temp.read("paths.json"), R"([["/new","/mnt/nas/new"],["/old","/mnt/nas/old"]])");

  // A name that JSON cannot hold is known in memory, and the file is left as it was.
  memory.remember("/caf\xE9", "/mnt/nas/caf\xE9");
  EXPECT_EQ(memory.find("/caf\xE9"), Path("/mnt/nas/caf\xE9"));
  EXPECT_EQ(writes, 1);
}

TEST(RememberedPaths, AFileThatCannotBeReadIsNeverWrittenOver) {
  testing::TempDir temp;
  const std::string kept = R"([["/old","/mnt/nas/old"]])";
  temp.write("unread.json", kept);
  const RememberedPaths memory(temp / "unread.json");
  {
    const Interceptor failing([](const DiskCall& call) -> IoResult<void> {
      if (call.op == DiskOp::read) return fail(IoError{IoErrorKind::other, "input/output error"});
      return {};
    });
    // This first use settles the outcome for the run: the interceptor is gone afterwards, yet the
    // file is not read again.
    EXPECT_EQ(memory.find("/old"), std::nullopt);
  }
  EXPECT_THAT(memory.unreadable(),
              ::testing::Optional(::testing::HasSubstr((temp / "unread.json").native())));
  memory.remember("/new", "/mnt/nas/new");
  EXPECT_EQ(memory.find("/new"), Path("/mnt/nas/new"));
  EXPECT_EQ(temp.read("unread.json"), kept);
}

}  // namespace
}  // namespace vorlen::files
