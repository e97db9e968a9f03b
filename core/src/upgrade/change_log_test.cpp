/*
 * Runs the recorder on a test catalog and compares the rows it leaves, each shown as kind, key,
 * before and after, with `-` for NULL. The cases are sequences of edits, because the result of a
 * call depends on what earlier calls logged.
 */
#include "upgrade/change_log.h"

#include <gmock/gmock.h>

#include "testing/test_catalog.h"

namespace vorlen::upgrade {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::must;
using testing::must_fail;

struct ChangeLog : ::testing::Test {
  testing::TestCatalog catalog;
  Recorder log{catalog.db};

  std::vector<std::string> entries() const {
    return catalog.all<std::string>(R"(
        SELECT kind || ' ' || entity_key || ' ' || COALESCE(before_value, '-') || ' ' ||
               COALESCE(after_value, '-')
        FROM change_log ORDER BY seq)");
  }
};

TEST_F(ChangeLog, KeepsAFieldsBaselineAndLatestValue) {
  must(log.field("images", {"7"}, "score", nullptr, "b"));
  must(log.field("images", {"7"}, "score", "b", 0.1));
  EXPECT_THAT(entries(),
              ElementsAre(R"(field ["7"] {"t":"null"} {"t":"real","v":"3fb999999999999a"})"));
  // Back at the null that the first call gave as its baseline, so the entry goes.
  must(log.field("images", {"7"}, "score", 0.1, nullptr));
  EXPECT_THAT(entries(), IsEmpty());
}

TEST_F(ChangeLog, NetsOutTheChangesOfASet) {
  const EntityKey key = {"1", "2"};
  const Payload in_scene = {{"scene_id", 3}};
  must(log.set_add("shoot_images", key, {}));
  EXPECT_EQ(must_fail(log.set_add("shoot_images", key, {})).message,
            "set element of shoot_images is already present or already absent in L");
  // The first removal cancels the addition above. The second finds an empty log and is recorded,
  // and the addition after it has the same payload and cancels it.
  must(log.set_remove("shoot_images", key, {}));
  must(log.set_remove("shoot_images", key, {}));
  must(log.set_add("shoot_images", key, {}));
  EXPECT_THAT(entries(), IsEmpty());

  // The element returns with another payload, so both halves of the replacement stay.
  must(log.set_remove("shoot_images", key, {}));
  must(log.set_add("shoot_images", key, in_scene));
  EXPECT_THAT(entries(), ElementsAre(R"(set_remove ["1","2"] {} -)",
                                     R"(set_add ["1","2"] - {"scene_id":{"t":"int","v":"3"}})"));
  // Takes back the addition alone; the removal keeps its original empty payload.
  must(log.set_remove("shoot_images", key, in_scene));
  EXPECT_THAT(entries(), ElementsAre(R"(set_remove ["1","2"] {} -)"));
}

TEST_F(ChangeLog, RefusesWhatTheOldVersionHasNoPlaceFor) {
  EXPECT_EQ(must_fail(log.entity_add("albums", {"1"}, {})).message,
            R"(change log entry names unknown entity "albums")");
  EXPECT_EQ(must_fail(log.entity_add("images", {"1", "2"}, {})).message,
            "change log entry for images has 2 key values, expected 1");
  // `id` is a key column of `images`.
  EXPECT_EQ(must_fail(log.field("images", {"1"}, "id", 1, 2)).message,
            R"(change log entry names invalid field "id" of images)");
  must_fail(log.entity_add("images", {"1"}, {{"1st", 1}}));
  // The names and keys are checked before the first statement, so a refused call leaves no row.
  EXPECT_THAT(entries(), IsEmpty());
}

}  // namespace
}  // namespace vorlen::upgrade
