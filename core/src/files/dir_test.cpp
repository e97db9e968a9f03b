/*
 * Runs Dir and the file replacement built on it against real temporary folders. Interceptors,
 * which take effect while they are in scope, count the disk calls or make a chosen one fail, so
 * the tests can check the order and number of calls as well as what is left on disk. The TempDir
 * helpers set up and inspect the files independently of the handle under test.
 */
#include "files/dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>

#include "files/interceptor.h"
#include "files/replace_file.h"
#include "testing/must.h"
#include "testing/temp_dir.h"

namespace vorlen::files {
namespace {

using testing::must;
using testing::must_fail;
using testing::TempDir;

TEST(Dir, NoPathLeavesTheFolder) {
  const TempDir temp;
  temp.write("secret", "s");
  temp.write("root/a/photo", "p");
  std::filesystem::create_symlink("../secret", temp / "root/out");
  std::filesystem::create_symlink("a", temp / "root/in");
  ASSERT_EQ(mkfifo((temp / "root/pipe").c_str(), 0600), 0);
  const Dir root = temp.dir("root");

  // Each path is refused for its own reason: a climb, an absolute path, a link that leads out, a
  // pipe, a folder, and a NUL. The length of 9 keeps the NUL and the "x" in the last string, which
  // would otherwise end as "a/photo", a file that opens.
  for (const std::string& path :
       {std::string("../secret"), (temp / "secret").string(), std::string("out"),
        std::string("pipe"), std::string("a"), std::string("a/photo\0x", 9)}) {
    EXPECT_FALSE(root.open_file(path, Links::beneath)) << path;
  }
  EXPECT_TRUE(root.open_file("in/photo", Links::beneath));
  EXPECT_FALSE(root.open_file("in/photo"));
  // The link stays beneath the folder, yet ensure_dir opens with Links::refuse and so does not
  // make anything through it.
  EXPECT_FALSE(root.ensure_dir("in/new"));
  EXPECT_FALSE(root.remove_file("../secret"));
  EXPECT_EQ(must(root.stat("out")).kind, FileKind::symlink);
  // These are "a", "in", "out" and "pipe"; what is inside "a" does not count.
  EXPECT_EQ(must(root.list()).size(), 4U);

  // The tree holds a link to "secret", which must survive while the link goes. The handle `root`
  // still refers to the removed folder, which no longer has a path.
  must(temp.dir().remove_tree("root"));
  EXPECT_EQ(temp.files(), std::vector<std::string>{"secret"});
  EXPECT_EQ(must_fail(root.path()).kind, IoErrorKind::not_found);
}

// Where a drive lists no kinds, as some shares do, a listing looks at each entry for its kind, and
// a listing of names looks at none.
TEST(Dir, OnlyAListingOfKindsLooksAtEachEntry) {
  const TempDir temp;
  temp.write("a.jpg", "a");
  temp.write("b/c.jpg", "c");
  std::filesystem::create_symlink("b", temp / "link");
  const Dir dir = temp.dir();
  std::atomic<int> looks = 0;
  const Interceptor counting(
      [&](const DiskCall& call) -> IoResult<void> {
        if (call.op == DiskOp::stat) ++looks;
        return {};
      },
      [](const DiskCall&) { return false; });

  std::vector<std::string> names = must(dir.names());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "b", "link"}));
  EXPECT_EQ(looks, 0);

  std::map<std::string, FileKind> kinds;
  for (const DirEntry& entry : must(dir.list())) kinds.emplace(entry.name, entry.kind);
  EXPECT_EQ(kinds, (std::map<std::string, FileKind>{{"a.jpg", FileKind::regular},
                                                    {"b", FileKind::directory},
                                                    {"link", FileKind::symlink}}));
  // One look for each of the three entries, and none for "b/c.jpg", because a listing does not
  // descend.
  EXPECT_EQ(looks, 3);
}

TEST(Dir, NothingIsReplacedUnlessAsked) {
  const TempDir temp;
  temp.write("a", "a");
  temp.write("b", "b");
  const Dir dir = temp.dir();
  EXPECT_EQ(must_fail(dir.create_new("a")).kind, IoErrorKind::already_exists);
  EXPECT_EQ(must_fail(dir.rename_noreplace("a", dir, "b")).kind, IoErrorKind::already_exists);
  // `holder` has to stay open, since it keeps the lock that the second handle must fail to get.
  const File holder = must(dir.open_or_create("b"));
  EXPECT_TRUE(must(holder.try_lock()));
  EXPECT_FALSE(must(must(dir.open_or_create("b")).try_lock()));
  EXPECT_EQ(temp.read("b"), "b");
  // The file holds one byte, which is over a limit of 0.
  EXPECT_FALSE(holder.read_all(0));
}

TEST(ReplaceFile, AFailureAtAnyCallLeavesOneWholeFile) {
  const TempDir temp;
  const Dir dir = temp.dir();
  // Each round starts from "old" and fails one call later than the last. Rounds 0 to 3 fail at
  // create, write, sync and rename, and leave "old". Round 4 fails at the second sync, after the
  // rename, so "new" is in place although an error is reported. Round 5 has no call left to fail,
  // checks the sequence and ends the loop.
  for (int failing = 0;; ++failing) {
    temp.write("setting", "old");
    std::vector<DiskOp> calls;
    IoResult<void> replaced;
    {
      const Interceptor full_disk([&](const DiskCall& call) -> IoResult<void> {
        calls.push_back(call.op);
        if (std::ssize(calls) == failing + 1) return fail(IoError::from_errno(ENOSPC));
        return {};
      });
      replaced = replace_file(dir, "setting", "new");
    }
    EXPECT_EQ(temp.files(), std::vector<std::string>{"setting"});
    EXPECT_EQ(temp.read("setting"), failing < 4 ? "old" : "new");
    if (!replaced) continue;
    using enum DiskOp;
    EXPECT_EQ(calls, (std::vector{create, write, sync, rename, sync}));
    break;
  }
}

// What a crash left behind goes; what this run is writing, and anything not ours, stays.
TEST(ReplaceFile, OnlyOurOwnStaleTemporariesAreSwept) {
  const TempDir temp;
  const Dir dir = temp.dir();
  const std::string hex(32, 'a');
  const std::string stale = ".vorlen-" + hex + ".tmp";
  // All but the first are near misses: capital digits, 33 digits, another prefix, no leading dot,
  // and an unrelated name.
  for (const std::string& name : {stale, ".vorlen-" + std::string(32, 'A') + ".tmp",
                                  ".vorlen-" + hex + "0.tmp", ".vorlen-partial-" + hex + ".tmp",
                                  "vorlen-" + hex + ".tmp", std::string("catalog.sqlite3")}) {
    temp.write(name, "x");
  }
  // This folder and the link after it have fitting names, but they are not regular files and must
  // stay.
  std::filesystem::create_directory(temp / (".vorlen-" + std::string(32, 'b') + ".tmp"));
  std::filesystem::create_symlink("catalog.sqlite3",
                                  temp / (".vorlen-" + std::string(32, 'c') + ".tmp"));
  // Taken before `live` exists, so it holds only what the sweep must keep besides that file.
  const std::vector<std::string> others = [&] {
    std::vector<std::string> names = temp.files();
    std::erase(names, stale);
    return names;
  }();
  const TempFile live = must(TempFile::create(dir));
  // The cut-off is the live file's own time, so a file exactly as old as the cut-off has to be
  // kept. Only `stale` is set an hour back.
  const FileTime cut_off = must(dir.stat(live.name())).modified;
  std::filesystem::last_write_time(
      temp / stale, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));

  EXPECT_EQ(must(remove_stale_temp_files(dir, cut_off)), 1U);
  std::vector<std::string> left = temp.files();
  std::erase(left, live.name());
  EXPECT_EQ(left, others);
  EXPECT_TRUE(std::filesystem::is_directory(temp / (".vorlen-" + std::string(32, 'b') + ".tmp")));
  EXPECT_TRUE(TempFile::is_temp_name(live.name()));
  EXPECT_LE(process_began(), cut_off);
}

}  // namespace
}  // namespace vorlen::files
