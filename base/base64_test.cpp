/*
 * Checks that decoding takes only the exact form that encoding writes.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

namespace vorlen::base64 {
namespace {

TEST(Base64, EachAlphabetReadsOnlyItsOwnForm) {
  const Bytes bytes = {0xFB, 0xFF};
  EXPECT_EQ(decode("+/8="), bytes);
  EXPECT_EQ(decode("-_8", Alphabet::url), bytes);
  EXPECT_EQ(decode(""), Bytes());
  // "+/9=" differs from "+/8=" only in bits that no byte uses.
  for (const char* text : {"+/8", "-_8=", "+/9=", "+/8=\n", "A", "!!!!"})
    EXPECT_FALSE(decode(text)) << text;
}

}  // namespace
}  // namespace vorlen::base64
