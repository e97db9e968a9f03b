#include "catalog/store/logical_photo.h"

#include <gmock/gmock.h>

#include <random>

#include "testing/test_catalog.h"

namespace vorlen::catalog {
namespace {

// Links of every shape, sound and contradictory: pairs that link back or not, links to files that
// link elsewhere, converted files with and without a source pair, several converted files on one
// target, links to themselves and to nothing.
void link_at_random(testing::TestCatalog& catalog, std::mt19937& random,
                    const std::vector<ImageId>& files) {
  std::uniform_int_distribution<std::size_t> target(0, files.size() + 1);
  std::bernoulli_distribution coin;
  catalog.run("BEGIN");
  for (const ImageId id : files) {
    const std::size_t pair = target(random);
    catalog.run(
        "UPDATE images SET pair_image_id = ?2, origin = ?3, source_pair_uid = ?4 WHERE id = ?1", id,
        pair == 0 || pair > files.size() ? std::optional<ImageId>()
                                         : std::optional(files[pair - 1]),
        coin(random) ? "native" : "converted",
        coin(random) ? std::optional<std::string>("source") : std::nullopt);
  }
  catalog.run("COMMIT");
}

TEST(LogicalPartners, AgreeWithTheRuleInSqlWhateverTheLinks) {
  testing::TestCatalog catalog;
  for (int n = 0; n < 11; ++n) catalog.add_photo();
  // Ids with gaps among them, as removed files leave, whose rows are not where their ids say.
  catalog.run("DELETE FROM images WHERE id IN (3, 4, 9)");
  const std::vector<ImageId> files = catalog.all<ImageId>("SELECT id FROM images ORDER BY id");
  std::mt19937 random(7);
  for (int trial = 0; trial < 500; ++trial) {
    link_at_random(catalog, random, files);

    const auto links = catalog.all<ImageLink>(
        "SELECT id, pair_image_id, origin = 'native', source_pair_uid IS NOT NULL FROM images "
        "ORDER BY id");
    const std::vector<std::optional<ImageId>> partners = logical_partners(links);
    std::vector<std::pair<ImageId, ImageId>> owners;
    for (std::size_t at = 0; at < links.size(); ++at) {
      if (partners[at]) owners.emplace_back(links[at].id, *partners[at]);
    }
    const auto expected = catalog.all<std::pair<ImageId, ImageId>>(logical_sql(
        "SELECT i.id, COALESCE(p.id, i.id) {owner_join} WHERE {is_owner} ORDER BY i.id"));
    ASSERT_EQ(owners, expected) << "trial " << trial;
  }
}

}  // namespace
}  // namespace vorlen::catalog
