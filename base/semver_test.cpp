/*
 * Walks through lists of versions written in ascending order and compares each with the one before
 * it, once by precedence and once by release_order.
 */
#include "base/semver.h"

#include <gtest/gtest.h>

#include "testing/must.h"

namespace vorlen {
namespace {

TEST(Version, IsStrictAndOrderedByPrecedence) {
  Version last;
  for (const char* text : {"1.9.0", "2.0.0-9", "2.0.0-beta", "2.0.0-beta.9", "2.0.0-beta.13+x",
                           "2.0.0-beta.a", "2.0.0", "10.0.0"}) {
    const Version version = testing::must(Version::parse(text));
    // The exchange hands over the previous version and stores this one. The first is compared with
    // 0.0.0.
    EXPECT_LT(std::exchange(last, version), version) << text;
  }
  for (const char* text :
       {"", "1.0", "v1.0.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "1.0.0 "}) {
    EXPECT_FALSE(Version::parse(text)) << text;
  }
}

TEST(Version, BreaksTiesByBuildMetadata) {
  // Empty at first, since the first version has no predecessor to compare with.
  std::optional<Version> last;
  for (const char* text : {"2.0.0-beta.13", "2.0.0", "2.0.0+1", "2.0.0+01", "2.0.0+2",
                           "2.0.0+002.x", "2.0.0+10", "2.0.0+a", "2.0.0+a.1", "2.0.0+b"}) {
    const Version version = testing::must(Version::parse(text));
    if (last) {
      EXPECT_EQ(release_order(*last, version), std::strong_ordering::less) << text;
    }
    last = version;
  }
  // Equality follows precedence, so build metadata makes no difference.
  EXPECT_EQ(testing::must(Version::parse("2.0.0+5")), testing::must(Version::parse("2.0.0")));
}

}  // namespace
}  // namespace vorlen
