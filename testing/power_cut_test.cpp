/*
 * Exercises a simulated power cut through direct folder and file calls and through SQLite. Each
 * test arms the fixture's power cut over the whole temporary folder, makes changes with and
 * without syncs, and after `power_on` compares the disk with what the syncs had covered. The power
 * goes either by an explicit `cut` or just before a chosen sync. What exists when `arm` is called
 * is the baseline, so the order of setup, arming and changes decides each expected result.
 */
#include "testing/power_cut.h"

#include <gmock/gmock.h>

#include "base/sqlite/connection.h"
#include "testing/must.h"
#include "testing/temp_dir.h"

namespace vorlen::testing {
namespace {

using files::Dir;
using files::File;
using ::testing::ElementsAre;

// Members are destroyed in reverse order, so the power cut ends while the temporary folder is
// still there.
struct PowerCutTest : ::testing::Test {
  TempDir temp;
  PowerCut power;

  files::FileId id_of(const Path& relative) const {
    return must(files::stat_path(temp / relative)).id;
  }
};

File write_file(const Dir& dir, std::string_view name, std::string_view contents) {
  File file = must(dir.create_new(name));
  must(file.write_all(ByteView(contents)));
  return file;
}

TEST_F(PowerCutTest, KeepsWhatSyncsMadeDurableAndDropsTheRest) {
  for (const char* name : {"kept", "moved", "removed", "rewritten"}) {
    temp.write(Path("old") / name, name);
  }
  // Taken before any change, so that comparing the ids at the end shows that the same files
  // survived, not new ones with equal contents.
  const files::FileId moved = id_of("old/moved");
  const files::FileId rewritten = id_of("old/rewritten");
  const Dir root = temp.dir();
  const Dir old = temp.dir("old");
  power.arm(temp.path(), 0);

  // The root is synced last, so its new names stay, with only the data that was synced.
  (void)write_file(root, "unsynced data", "lost");
  must(write_file(root, "synced", "kept").sync());
  must(root.make_dir("new"));
  const Dir fresh = must(root.open_dir("new"));
  must(write_file(fresh, "inside", "inside").sync());
  must(fresh.sync());
  // This folder is never synced, so what changed its names is undone.
  must(old.rename("moved", old, "moved away"));
  must(old.remove_file("removed"));
  must(write_file(old, "never named", "lost").sync());
  const File rewrite = must(old.open_or_create("rewritten"));
  must(rewrite.clear());
  must(rewrite.write_all(ByteView("lost")));
  const File kept = must(old.open_or_create("kept"));
  must(kept.clear());
  must(kept.write_all(ByteView("synced")));
  must(kept.sync());
  must(root.sync());
  must(root.make_dir("too late"));
  // One each for `synced`, `inside`, the new folder, `never named`, `kept` and the root.
  EXPECT_EQ(power.syncs(), 6);

  power.cut();
  power.power_on();
  EXPECT_THAT(temp.files(), ElementsAre("new/inside", "old/kept", "old/moved", "old/removed",
                                        "old/rewritten", "synced", "unsynced data"));
  EXPECT_FALSE(temp.exists("too late"));
  EXPECT_EQ(temp.read("unsynced data"), "");
  EXPECT_EQ(temp.read("synced"), "kept");
  EXPECT_EQ(temp.read("new/inside"), "inside");
  EXPECT_EQ(temp.read("old/kept"), "synced");
  EXPECT_EQ(temp.read("old/removed"), "removed");
  EXPECT_EQ(temp.read("old/rewritten"), "rewritten");
  EXPECT_EQ(id_of("old/rewritten"), rewritten);
  EXPECT_EQ(temp.read("old/moved"), "moved");
  EXPECT_EQ(id_of("old/moved"), moved);
}

TEST_F(PowerCutTest, GoesAtTheSyncPointAndStaysOffUntilPoweredOn) {
  const Dir root = temp.dir();
  power.arm(temp.path(), 3);
  const File first = write_file(root, "first", "1");
  must(first.sync());
  must(root.sync());
  EXPECT_FALSE(power.out());
  const File second = write_file(root, "second", "2");
  // Syncs one and two were those of `first` and of the root, so this is the third, and the power
  // goes before it takes effect.
  EXPECT_EQ(must_fail(second.sync()).os_error, EIO);
  EXPECT_TRUE(power.out());
  EXPECT_EQ(must_fail(root.create_new("third")).os_error, EIO);
  EXPECT_EQ(must_fail(root.sync()).os_error, EIO);
  // The root's sync that was refused after the cut is not counted, nor is the one made below after
  // `power_on`.
  EXPECT_EQ(power.syncs(), 3);

  power.power_on();
  EXPECT_THAT(temp.files(), ElementsAre("first"));
  EXPECT_EQ(temp.read("first"), "1");
  must(write_file(root, "after", "on").sync());
  EXPECT_EQ(power.syncs(), 3);
}

std::vector<std::string> rows(const Path& path) {
  sqlite::Connection db = must(sqlite::Connection::open(path, sqlite::Access::read_write));
  EXPECT_EQ(must(db.one<std::string>("PRAGMA integrity_check")), "ok");
  return must(db.all<std::string>("SELECT x FROM t ORDER BY rowid"));
}

TEST_F(PowerCutTest, DropsTheCatalogsPagesSinceItsLastSync) {
  struct Case {
    int sync_point;
    std::vector<std::string> kept;
  };
  // The first sync is the commit of "synced"; the second commit never syncs its log.
  for (const Case& test : {Case{0, {"old", "synced"}}, Case{1, {"old"}}}) {
    SCOPED_TRACE(test.sync_point);
    const Path file = temp / "catalog.sqlite";
    // Each round starts from a new database; in the first there is no file yet, which `remove`
    // answers with false and does not throw.
    std::filesystem::remove(file);
    {
      sqlite::Connection db = must(sqlite::Connection::open(file, sqlite::Access::create));
      must(db.execute_batch(
          "PRAGMA journal_mode = WAL; CREATE TABLE t(x); INSERT INTO t VALUES('old')"));
      // Armed only after the first insert, so `old` counts as synced in both rounds.
      power.arm(temp.path(), test.sync_point);
      const bool committed = db.execute_batch(R"(
          PRAGMA synchronous = FULL;
          INSERT INTO t VALUES('synced');
          PRAGMA synchronous = NORMAL;
          INSERT INTO t VALUES('unsynced'))")
                                 .has_value();
      EXPECT_EQ(committed, test.sync_point == 0);
      // Must come before the connection closes: closing the last connection to a WAL database
      // checkpoints it, and the syncs of that would make `unsynced` durable.
      power.cut();
    }
    power.power_on();
    EXPECT_EQ(rows(file), test.kept);
  }
}

}  // namespace
}  // namespace vorlen::testing
