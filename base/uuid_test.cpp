#include "base/uuid.h"

#include <gtest/gtest.h>

#include <utility>

namespace vorlen {
namespace {

TEST(Uuid, Version7GrowsEvenWithinAMillisecond) {
  std::string last;
  for (int i = 0; i < 20'000; ++i) {
    const Uuid id = Uuid::v7();
    ASSERT_EQ(id.version(), 7);
    ASSERT_LT(std::exchange(last, id.text()), id.text());
  }
}

TEST(Uuid, ParsesOnlyItsTwoForms) {
  const Uuid id = Uuid::v4();
  EXPECT_EQ(Uuid::parse(id.text()), id);
  EXPECT_EQ(Uuid::parse(id.simple()), id);
  EXPECT_FALSE(Uuid::parse("----" + id.simple()));
  EXPECT_FALSE(Uuid::parse(id.simple().substr(1) + "g"));
}

}  // namespace
}  // namespace vorlen
