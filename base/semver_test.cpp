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
    EXPECT_LT(std::exchange(last, version), version) << text;
  }
  for (const char* text :
       {"", "1.0", "v1.0.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "1.0.0 "}) {
    EXPECT_FALSE(Version::parse(text)) << text;
  }
}

}  // namespace
}  // namespace vorlen
