#include "native/browse/shoot_summaries.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include "catalog/edits/removal/removal.h"
#include "catalog/store/open.h"
#include "native/browse/wire.h"
#include "testing/test_catalog.h"

namespace vorlen::browse {
namespace {

using testing::must;

// What the list shows of a shoot.
using Shown =
    std::tuple<std::string, std::string, std::optional<catalog::ImageId>, int, std::int64_t,
               std::int64_t, std::optional<std::int64_t>, bool, std::optional<std::int64_t>, bool>;

Shown shown(const catalog::ShootSummary& s) {
  return {s.uid,         s.name,       s.cover_image_id,   s.cover_rotation,
          s.photo_count, s.pick_count, s.earliest_capture, s.decided,
          s.root_id,     s.all_missing};
}

// Four shoots of three photos each, the first two of which are a pair, and a photo in none.
struct ShootSummariesTest : ::testing::Test {
  ShootSummariesTest() {
    catalog::CatalogConnection db = testing::create_library(temp / "library");
    const testing::CatalogRows rows(db, temp / "photos");
    for (int shoot = 0; shoot < 4; ++shoot) {
      std::vector<std::int64_t> ids;
      for (int photo = 0; photo < 3; ++photo) {
        ids.push_back(rows.add_photo({.capture_ts = 100 * shoot + photo}).id);
      }
      rows.pair(ids[0], ids[1]);
      rows.add_shoot("Shoot " + std::to_string(shoot + 1), ids);
    }
    rows.add_photo();
    state.let_go(state.replace(std::move(db)));
  }

  // The whole list as the command reads it, counting the shoots summed from all their photos and
  // the blocks of files counted.
  ShootSummaries::Page list() {
    summed = counted = 0;
    std::optional<ShootSummaries::Kept> kept = summaries.held_page(std::nullopt, 10);
    if (kept && kept->touched.empty()) return std::move(kept->page);
    library::Reading reading = must(library::Reading::open<BoundaryError>(state));
    sqlite3_trace_v2((*reading).handle(), SQLITE_TRACE_STMT,
                     [](unsigned, void* context, void*, void* sql) {
                       const std::string_view text = static_cast<const char*>(sql);
                       auto& self = *static_cast<ShootSummariesTest*>(context);
                       // Only the photos of a shoot that some of its files joined are read by a
                       // list of them.
                       if (text.find("p.missing_since IS NOT NULL)") != text.npos &&
                           text.find("json_each") == text.npos) {
                         ++self.summed;
                       }
                       if (text.find("FROM images WHERE id BETWEEN") != text.npos) ++self.counted;
                       return 0;
                     },
                     this);
    if (kept) {
      const sqlite::Transaction transaction = must((*reading).begin_deferred());
      if (auto page = must(summaries.complete(reading, std::move(*kept)))) return std::move(*page);
    }
    const sqlite::Transaction transaction = must((*reading).begin_deferred());
    return must(summaries.page(reading, std::nullopt, 10));
  }

  // The same, read afresh.
  std::pair<std::vector<Shown>, std::int64_t> read_afresh() {
    std::optional<catalog::CatalogConnection> reader = must(state.open_reader());
    return {converted(must(catalog::list_shoots(*reader, std::nullopt, 10)), shown),
            must(catalog::count_library_photos(*reader))};
  }

  testing::TempDir temp;
  App app{{}};
  library::CatalogState& state = app.add_state<library::CatalogState>();
  library::CatalogRevision& revision = app.add_state<library::CatalogRevision>(app);
  ShootSummaries summaries{state, revision};
  int summed = 0;
  int counted = 0;
};

// Phone sync, the hand-off's ledger and repairs write on connections of their own, and a trash or
// an import on the writer without saying what they changed: the list sums again only the shoots
// that a change touched, and counts again only the files that it may have moved.
TEST_F(ShootSummariesTest, AChangeToOneShootSumsOnlyThatShootAgain) {
  struct Case {
    std::string_view change;
    int summed;
    int counted;
  };
  const std::vector<Case> cases = {
      {"UPDATE images SET capture_ts = 5 WHERE id = 4", 1, 0},
      {"UPDATE images SET cull = 1 WHERE id = 5", 1, 0},
      {"UPDATE images SET missing_since = 'then' WHERE id = 6", 1, 0},
      {"UPDATE images SET rotation = 90 WHERE id = 7", 1, 0},
      {"UPDATE shoots SET cover_image_id = 8 WHERE id = 3", 0, 0},
      {"DELETE FROM images WHERE id = 3", 0, 1},  // A trash, of a photo of one file.
      {"DELETE FROM shoot_images WHERE image_id = 9", 0, 0},
      {"DELETE FROM images WHERE id IN (1, 2)", 1, 1},  // Of a pair, which the rest reads.
      {R"(INSERT INTO images (uid, root_id, rel_path, filename, file_type)
          VALUES ('new', 1, '/new.jpg', 'new.jpg', 'developed');
          INSERT INTO shoot_images (shoot_id, image_id) VALUES (4, last_insert_rowid()))",
       0, 1},  // An import into the shoot.
      {"UPDATE shoots SET name = 'Renamed' WHERE id = 2", 0, 0},
      {"INSERT INTO shoots (uid, name) VALUES ('empty', 'New')", 1, 0},
      {"INSERT INTO settings VALUES ('elsewhere', '1', 'now')", 0, 0},
      {"DELETE FROM images WHERE id = 13", 0, 1},  // In no shoot.
  };
  list();
  EXPECT_EQ(summed, 4);
  EXPECT_EQ(counted, 1);
  for (const Case& change : cases) {
    SCOPED_TRACE(change.change);
    must(must(state.open_worker())->execute_batch(change.change));
    const ShootSummaries::Page page = list();
    EXPECT_EQ(summed, change.summed);
    EXPECT_EQ(counted, change.counted);
    EXPECT_EQ(std::pair(converted(page.shoots, shown), page.library_photo_count), read_afresh());
    // Read again with nothing changed, it is answered from what is held.
    const ShootSummaries::Page again = list();
    EXPECT_EQ(summed + counted, 0);
    EXPECT_EQ(std::pair(converted(again.shoots, shown), again.library_photo_count), read_afresh());
  }
}

// The writer's own commits, which no edit was told of, are as much the catalog's as any other.
TEST_F(ShootSummariesTest, TheWritersOwnChangesShowAsAnyOther) {
  list();
  for (const std::string_view change :
       {"DELETE FROM images WHERE id = 4", "UPDATE images SET pair_image_id = NULL WHERE id = 7",
        "UPDATE images SET cull = 1 WHERE id = 12", "UPDATE shoots SET cover_image_id = 11"}) {
    SCOPED_TRACE(change);
    must((**library::Writer::lock(state)).execute_batch(change));
    const ShootSummaries::Page page = list();
    EXPECT_EQ(std::pair(converted(page.shoots, shown), page.library_photo_count), read_afresh());
  }
}

// An undo sets a shoot's membership and decision revisions back, and a change after it may bring
// them to their values after the removal again before the list is read: it then shows the shoot as
// the catalog has it, not as it was after the removal.
TEST_F(ShootSummariesTest, AShootChangedAfterAnUndoIsSummedAgain) {
  const auto revisions = [&] {
    return must((**library::Writer::lock(state))
                    .one<std::string>("SELECT membership_rev || ' ' || decision_rev || ' ' || "
                                      "photos_rev FROM shoots WHERE id = 2"));
  };
  const std::string at_first = revisions();
  catalog::Removal removal = must(
      catalog::Removal::perform(**library::Writer::lock(state), std::vector<catalog::ImageId>{6}));
  const std::string removed = revisions();
  list();
  must(removal.undo(**library::Writer::lock(state)));
  const std::string undone = revisions();
  EXPECT_EQ(undone.substr(0, undone.rfind(' ')), at_first.substr(0, at_first.rfind(' ')))
      << "its membership and decision revisions are as they were";

  // Another photo without a partner or a decision joins it.
  must((**library::Writer::lock(state)).execute_batch(R"(
      INSERT INTO images (uid, root_id, rel_path, filename, file_type)
      VALUES ('joined', 1, '/joined.jpg', 'joined.jpg', 'developed');
      INSERT INTO shoot_images (shoot_id, image_id) VALUES (2, last_insert_rowid()))"));
  EXPECT_EQ(revisions().substr(0, removed.rfind(' ')), removed.substr(0, removed.rfind(' ')));
  const ShootSummaries::Page page = list();
  EXPECT_EQ(std::pair(converted(page.shoots, shown), page.library_photo_count), read_afresh());
}

// The library's drive went and came back without the commits made meanwhile, which had raised a
// shoot's revisions; a change after the reconnect may raise them to the same values again.
TEST_F(ShootSummariesTest, WhatIsHeldIsDroppedWhereCommitsWereLost) {
  const Path kept = temp / "kept.sqlite";
  must((**library::Writer::lock(state)).execute("VACUUM INTO ?1", kept.string()));
  must((**library::Writer::lock(state))
           .execute_batch("DELETE FROM shoot_images WHERE image_id = 6"));
  list();

  catalog::CatalogConnection writer = must(catalog::open_catalog_leased(state.lease()));
  testing::restore_into(writer, kept);
  ASSERT_TRUE(state.reconnect(state.lease(), std::move(writer)));
  must((**library::Writer::lock(state)).execute_batch(R"(
      INSERT INTO images (uid, root_id, rel_path, filename, file_type)
      VALUES ('joined', 1, '/joined.jpg', 'joined.jpg', 'developed');
      INSERT INTO shoot_images (shoot_id, image_id) VALUES (2, last_insert_rowid()))"));
  const ShootSummaries::Page page = list();
  EXPECT_EQ(std::pair(converted(page.shoots, shown), page.library_photo_count), read_afresh());
}

}  // namespace
}  // namespace vorlen::browse
