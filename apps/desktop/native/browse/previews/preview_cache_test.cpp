/*
 * Checks eviction by count and by size, and that a put from before a removal is ignored.
 */
#include "native/browse/previews/preview_cache.h"

#include <gtest/gtest.h>

namespace vorlen::image_protocol {
namespace {

PreviewRequest photo(std::size_t id) {
  return {static_cast<std::int64_t>(id), {"ab"}};
}

TEST(PreviewCache, DropsTheLeastRecentlyUsedForCountAndForSize) {
  PreviewCache cache(0);
  for (std::size_t id = 0; id < PreviewCache::max_entries; ++id) cache.put(0, photo(id), "x");
  // This read makes photo 0 the newest, so photo 1 is the oldest when entry 257 arrives.
  EXPECT_TRUE(cache.get(photo(0)));
  cache.put(0, photo(1000), "x");
  EXPECT_FALSE(cache.get(photo(1)));
  EXPECT_TRUE(cache.get(photo(0)));

  cache.put(0, photo(1001), Bytes(PreviewCache::max_bytes + 1));
  EXPECT_FALSE(cache.get(photo(1001)));
  // Leaves room for a single one-byte entry: photo 0, read last, stays and photo 1000 goes.
  cache.put(0, photo(1001), Bytes(PreviewCache::max_bytes - 1));
  EXPECT_FALSE(cache.get(photo(1000)));
  EXPECT_TRUE(cache.get(photo(0)));
}

TEST(PreviewCache, WorkBegunBeforeARemovalCannotBringThePhotoBack) {
  PreviewCache cache(7);
  cache.put(7, photo(1), "x");
  cache.put(7, photo(2), "x");
  cache.forget(std::vector<std::int64_t>{1});
  cache.put(7, photo(1), "x");

  EXPECT_FALSE(cache.get(photo(1)));
  EXPECT_TRUE(cache.get(photo(2)));
  // The 8 is the starting generation 7 moved on by one forget.
  EXPECT_EQ(photo(2).entity_tag(cache.generation()), R"("v4-8-2-ab-full-Jpeg")");
}

}  // namespace
}  // namespace vorlen::image_protocol
