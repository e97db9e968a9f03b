/*
 * Pins down where a number goes in a file name, how it is read back and which relative paths are
 * refused, using fixed strings only.
 */
#include "files/names.h"

#include <gtest/gtest.h>

namespace vorlen::files {
namespace {

TEST(Names, ANumberGoesBeforeTheExtensionAndFitsTheLimit) {
  EXPECT_EQ(with_suffix("archive.tar.gz", 2), "archive.tar_2.gz");
  EXPECT_EQ(with_suffix(".hidden", 2), ".hidden_2");
  EXPECT_EQ(with_suffix("name.", 2), "name._2");
  // The ending leaves 249 bytes, which would cut the first "é" in half, so both are dropped whole.
  EXPECT_EQ(with_suffix(std::string(248, 'a') + "éé.CR3", 2), std::string(248, 'a') + "_2.CR3");
  EXPECT_EQ(suffix_number(with_suffix("IMG_0001.CR3", 5)), 5U);
  EXPECT_EQ(suffix_number("archive.tar_12.gz"), 12U);
  EXPECT_EQ(suffix_number("IMG_x1.CR3"), 1U);
  EXPECT_EQ(suffix_number("photo.JPG"), 1U);
  // Too large for 32 bits, so it reads as no number.
  EXPECT_EQ(suffix_number("IMG_99999999999.CR3"), 1U);
}

TEST(Names, OnlyAPlainPathSplits) {
  EXPECT_EQ(split("DCIM/100CANON/a.CR3").value().folder, "DCIM/100CANON");
  EXPECT_EQ(split("a.CR3").value().name, "a.CR3");
  for (const char* path : {"", "/a", "a/", "a//b", "./a", "a/../b", "a\\b"})
    EXPECT_FALSE(split(path)) << path;
}

}  // namespace
}  // namespace vorlen::files
