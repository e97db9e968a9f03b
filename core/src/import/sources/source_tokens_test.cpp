/*
 * Checks the token registry with a clock moved by hand, and the opening, verifying and
 * write-probing of folders on a real temporary one.
 */
#include "import/sources/source_tokens.h"

#include <gtest/gtest.h>

#include "testing/fake_clock.h"
#include "testing/must.h"
#include "testing/temp_dir.h"

namespace vorlen::import {
namespace {

using testing::must;
using testing::must_fail;

class Sources : public ::testing::Test {
 protected:
  SharedSource source() {
    return std::make_shared<SourceEntry>(must(open_source(temp.path(), {})));
  }

  testing::TempDir temp;
  testing::FakeClock clock;
  SourceTokens tokens{clock};
};

TEST_F(Sources, ATokenEndsByAgeByCrowdingOrByACommittedStart) {
  const SharedSource oldest = source();
  const std::string crowded_out = tokens.add(oldest);
  const std::string started = tokens.add(source());
  std::string last;
  // With the two above this makes 17 tokens for 16 places, so the last add pushes out
  // `crowded_out` and leaves `started`.
  for (int i = 0; i < 15; ++i) last = tokens.add(source());
  EXPECT_FALSE(tokens.get(crowded_out).has_value());
  EXPECT_TRUE(oldest->cancellation.is_cancelled());

  // This reservation is not committed and ends with its statement, which puts the entry back; the
  // next one could not succeed otherwise.
  must(tokens.reserve(started));
  must(tokens.reserve(started)).commit();
  EXPECT_FALSE(tokens.get(started).has_value());

  // At 599 seconds the token still holds; one more second reaches the limit.
  clock.advance(std::chrono::seconds(599));
  EXPECT_TRUE(tokens.get(last).has_value());
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(must_fail(tokens.get(last)), SourceError::source_token_invalid);
}

TEST_F(Sources, AreFoundInARootThroughLinksAndRefusedOnceReplaced) {
  temp.dir("real/a/b");
  std::filesystem::create_directory_symlink(temp / "real", temp / "link");
  // Root 6 has no folder on disk and is judged by its stored path. Root 7 is a link, so only
  // identity can match it to `real`.
  const std::vector<catalog::Root> roots{{6, temp / "away/drive"}, {7, temp / "link"}};

  const SourceEntry entry = must(open_source(temp / "real/a/b", roots));
  EXPECT_EQ(entry.place, Place(7, "a/b"));
  EXPECT_EQ(must_fail(open_source(temp / "real/a", roots, Card())), SourceError::path_refused);
  EXPECT_EQ(must_fail(open_source(temp.path(), std::span(roots).first(1))),
            SourceError::source_contains_roots);
  EXPECT_EQ(must_fail(open_source("/", {})), SourceError::source_not_a_folder);

  must(verify_entry(entry));
  // The entry keeps the moved folder open while a new one takes its path, so the path alone would
  // look unchanged.
  std::filesystem::rename(temp / "real/a", temp / "real/moved");
  temp.dir("real/a/b");
  EXPECT_EQ(must_fail(verify_entry(entry)), SourceError::source_token_invalid);
}

TEST_F(Sources, AWriteProbeLeavesNothingBehind) {
  must(probe_handle(temp.dir(), "a-1"));
  EXPECT_EQ(must_fail(probe_handle(temp.dir(), "a.1")), SourceError::destination_denied);
  EXPECT_TRUE(temp.files().empty());
}

}  // namespace
}  // namespace vorlen::import
