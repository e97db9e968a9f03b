/*
 * Checks cases where bytes and characters differ, among them blanks and cuts.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

namespace vorlen::unicode {
namespace {

TEST(Unicode, WorksOnCharactersAndNotBytes) {
  EXPECT_EQ(casefold("Straße"), "strasse");
  EXPECT_EQ(nfc("e\u0301"), "é");
  EXPECT_EQ(trim("\u00A0 é \u2003"), "é");
  EXPECT_EQ(truncate("aé", 2), "a");
  EXPECT_EQ(length("aé😀"), 3U);
  // These bytes would encode the surrogate U+D800, which UTF-8 forbids.
  EXPECT_FALSE(is_valid("\xED\xA0\x80"));
  EXPECT_EQ(repaired("a\xC3"), "a\uFFFD");
}

}  // namespace
}  // namespace vorlen::unicode
