#include "base/uuid.h"

#include <gtest/gtest.h>

#include <utility>

#include "base/text.h"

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

// Ids of our own have two forms; a file that someone else may have written can hold any usual one.
TEST(Uuid, ParsesItsTwoFormsAndOnRequestTheOthers) {
  const Uuid id = Uuid::v4();
  EXPECT_EQ(Uuid::parse(id.text()), id);
  EXPECT_EQ(Uuid::parse(id.simple()), id);
  EXPECT_FALSE(Uuid::parse("----" + id.simple()));
  EXPECT_FALSE(Uuid::parse(id.simple().substr(1) + "g"));
  EXPECT_FALSE(Uuid::parse("{" + id.text() + "}"));
  for (const std::string& form : {text::ascii_upper(id.text()), "{" + id.text() + "}",
                                  "urn:uuid:" + id.text(), "URN:UUID:" + id.simple()})
    EXPECT_EQ(Uuid::parse_any_form(form), id) << form;
  for (const std::string& form : {"{" + id.text(), "urn:" + id.text()})
    EXPECT_FALSE(Uuid::parse_any_form(form)) << form;
}

}  // namespace
}  // namespace vorlen
