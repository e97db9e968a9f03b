/*
 * Tests what a commit does with a file whose name differs from a row's only in case, and which
 * files get a full hash during an import. The fixture catalogues one name of a file and marks its
 * row, then each test commits the other name and reads the rows back. The last test runs a whole
 * import over a waiting decision and follows it from the hash to the photo.
 */
#include "import/cataloguing/batch_writer.h"

#include <gmock/gmock.h>

#include "base/hash.h"
#include "files/interceptor.h"
#include "testing/import_rig.h"

namespace vorlen::import {
namespace {

using ::testing::ElementsAre;
using testing::must;

// The test's own volume tells case apart, so one that does not is played by hard links.
class Respelling : public ::testing::Test, protected testing::ImportRig {
 protected:
  Respelling() {
    // Both names lead to one file, as they would where case is ignored.
    std::filesystem::create_hard_link(add_jpeg("A.JPG"), photos / "a.jpg");
    commit("/A.JPG");
    // The cull of 1 shows later whether this same row lived on, and the 'once' whether its missing
    // mark was cleared.
    catalog.run("UPDATE images SET cull = 1, missing_since = 'once'");
  }

  // Each call has its own BatchWriter, so nothing remembered from the first commit can affect the
  // second, which must find the row in the catalog.
  Batch commit(const std::string& rel) {
    const PreparedImport job = prepared({});
    Ready file = must(read_new(*job.root, {}, "", {rel, "."}));
    // Set by hand, since here no Importer asks the volume for its rules.
    file.name_rules = {.case_insensitive = true};
    return must(BatchWriter(job).commit(db(), {&file, 1}, {}));
  }

  std::vector<std::string> rows() {
    // The last figure is 1 for a row without a path_key.
    return catalog.all<std::string>(R"(
        SELECT format('%s %d %s %s', rel_path, cull, COALESCE(missing_since, 'here'), path_key IS NULL)
        FROM images ORDER BY id)");
  }
};

TEST_F(Respelling, ARenamedPhotoKeepsItsRow) {
  // The old name still opens the file, but the folder no longer lists it.
  const files::Interceptor volume([&](const files::DiskCall& call) -> IoResult<void> {
    // The bytes stay reachable through the other link, and removing a name that is already gone
    // does no harm.
    if (call.op == files::DiskOp::list) std::filesystem::remove(photos / "A.JPG");
    return {};
  });
  const Batch batch = commit("/a.jpg");
  EXPECT_EQ(std::tuple(batch.imported, batch.adopted, batch.previews.size()),
            std::tuple(0U, 1U, 0U));
  EXPECT_THAT(rows(), ElementsAre("/a.jpg 1 here 0"));
}

TEST_F(Respelling, TwoNamesThatBothExistAreTwoPhotos) {
  EXPECT_EQ(commit("/a.jpg").key_collisions, 1U);
  // The first row keeps its marks, and the newcomer gets a row of its own without a path_key.
  EXPECT_THAT(rows(), ElementsAre("/A.JPG 1 once 0", "/a.jpg 0 here 1"));
}

TEST(CardProof, OnlyAFileThatAWaitingDecisionCouldMeanIsHashedAndItMeetsTheDecision) {
  testing::ImportRig rig;
  rig.photos.write("meant.jpg", "one");
  rig.photos.write("other.jpg", "two");
  rig.catalog.run(
      R"(INSERT INTO settings (key, value, updated_at)
                     VALUES ('companion.sync.v1', '{"library":"L"}', 'now'))");
  // The quick_fp has to equal that of meant.jpg, because a JPEG is matched by nothing else before
  // it is hashed.
  rig.catalog.run(
      R"(INSERT INTO card_decisions (uid, cloud_library_uid, content_hash, quick_fp, cull)
         VALUES ('card:' || ?1, 'L', ?1, '3:' || ?1, 'reject'))",
      blake3_hex("one"));
  // The phone's decision, as the log holds it.
  rig.catalog.run(R"(INSERT INTO sync_field_versions VALUES ('card:' || ?1, 'cull', 5, 0, 'phone:1',
                                                             'phone'))",
                  blake3_hex("one"));
  rig.catalog.run(R"(INSERT INTO sync_log_values VALUES ('card:' || ?1, 'cull', '"reject"'))",
                  blake3_hex("one"));
  rig.run({});
  EXPECT_THAT(rig.catalog.all<std::string>(
                  "SELECT COALESCE(content_hash, 'none') FROM image_meta ORDER BY image_id"),
              ElementsAre(blake3_hex("one"), "none"));

  // And the decision meets its photo.
  EXPECT_THAT(rig.catalog.all<std::string>("SELECT filename || cull FROM images ORDER BY id"),
              ElementsAre("meant.jpg3", "other.jpg0"));
  // The uid also ends the wait: a matched decision asks for no more hashes.
  EXPECT_EQ(rig.catalog.one<std::string>("SELECT matched_photo_uid FROM card_decisions"),
            rig.catalog.one<std::string>("SELECT uid FROM images WHERE filename = 'meant.jpg'"));
}

}  // namespace
}  // namespace vorlen::import
