/*
 * Compiles folder and file name templates and compares the text they give with fixed expectations.
 * The first test reads either a finished example or the refusal message from one table. The second
 * ties the folder example to relative_path, so that what the user is shown and where a photo is
 * filed agree. The last one feeds hostile or awkward names through relative_path and compares two
 * spellings by their collision key.
 */
#include "import/copy/layout.h"

#include <gtest/gtest.h>

#include "import/copy/safe_names.h"
#include "testing/must.h"

namespace vorlen::import {
namespace {

TEST(Layout, ShowsItsExampleOrWhyItIsRefused) {
  struct Case {
    std::string folders;
    std::string name;
    std::string shown;
  };
  // Both slashes split folders, and "." adds no folder of its own, so that case starts at RAW.
  for (const auto& [folders, name, shown] :
       std::vector<Case>{{"{YYYY}/{YYYY-MM-DD}", "", "2026 / 2026-03-12 / RAW / DSC_0001.RAF"},
                         {".", "{YYYYMMDD}_{HHMMSS}_{seq:2}", "RAW / 20260312_140509_01.RAF"},
                         {"{shoot}\\{MM}", "{camera} {original}",
                          "Hunter Valley / 03 / RAW / Nikon Z8 DSC_0001.RAF"},
                         {"{yyyy}", "", "{yyyy} is not a token"},
                         {"{seq:3}", "", "{seq} cannot be used in a folder layout"},
                         {"", "{seq:9}", "The sequence width must be 1 to 8"},
                         {"{{YYYY}}", "", "A brace is not closed or not opened"},
                         {"/photos", "", "A layout cannot start at the top of a disk or a drive"},
                         {"a/../b", "", "A layout cannot go up a folder with .."},
                         {"a/", "", "A folder name is empty"},
                         {"ab:{YYYY}", "", "A name cannot contain :"},
                         {"", "a/b", "A file name cannot contain a folder separator"}}) {
    // `shown` holds the example if the template compiles and the error's message if not. Splitting
    // is on, which is where RAW comes from.
    const auto layout = Layout::compile({folders, true, name});
    EXPECT_EQ(layout ? testing::must(layout->example()) : layout.error().message, shown);
  }
}

// The example names only the folders that the copy makes of what it brings.
TEST(Layout, ItsFolderExampleFollowsTheKindsOfPhotoCopied) {
  struct Case {
    bool split;
    CopiedKinds kinds;
    std::string shown;
  };
  const CivilTime day{2024, 6, 1};
  // `{}` means both kinds, by the defaults of CopiedKinds. Asking for neither gives the same text
  // as asking for both.
  for (const auto& [split, kinds, shown] :
       std::vector<Case>{{true, {.jpeg = true, .raw = false}, "2024 / 2024-06-01 / JPG"},
                         {true, {.jpeg = false, .raw = true}, "2024 / 2024-06-01 / RAW"},
                         {true, {}, "2024 / 2024-06-01 / RAW and 2024 / 2024-06-01 / JPG"},
                         {true,
                          {.jpeg = false, .raw = false},
                          "2024 / 2024-06-01 / RAW and 2024 / 2024-06-01 / JPG"},
                         {false, {.jpeg = true, .raw = false}, "2024 / 2024-06-01"},
                         {false, {}, "2024 / 2024-06-01"}}) {
    const Layout layout = testing::must(Layout::compile({"{YYYY}/{YYYY-MM-DD}", split}));
    EXPECT_EQ(testing::must(layout.folder_example(day, kinds)), shown);
    // And the copy files a photo of that kind there.
    if (split && kinds.jpeg != kinds.raw) {
      // With one kind the example is a single path, so adding the file's name must give the
      // photo's own path.
      const NameFacts photo{
          .source_name = kinds.jpeg ? "a.JPG" : "a.RAF", .day = day, .is_jpeg = kinds.jpeg};
      EXPECT_EQ(testing::must(layout.relative_path(photo)).joined(" / "),
                shown + " / " + std::string(photo.source_name));
    }
  }
}

TEST(Layout, NoNameFromOutsideCanLeaveItsFolder) {
  const Layout layout = testing::must(Layout::compile({"{shoot} - {camera}", false}));
  const auto path = [&](std::string_view name, const std::string& shoot) {
    return testing::must(layout.relative_path({.source_name = name, .shoot = shoot})).joined();
  };
  // The slashes become underscores, so ".." is no longer a step up. The camera is empty, and " - "
  // goes with it. CON is a reserved device name on Windows.
  EXPECT_EQ(path("CON.JPG", "A/../B"), "A_.._B/_CON.JPG");
  EXPECT_EQ(path(".hidden", ""), "_hidden");
  // Without a shoot or camera there is no folder, so the 304 characters of the name alone are cut
  // to 255.
  EXPECT_EQ(path(std::string(300, 'x') + ".JPG", "").size(), 255U);
  // An e with a combining accent and the single accented letter must collide, whatever their case.
  EXPECT_EQ(collision_key("Cafe\u0301.JPG"), collision_key("caf\u00e9.jpg"));
}

}  // namespace
}  // namespace vorlen::import
