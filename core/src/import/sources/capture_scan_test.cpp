#include "import/sources/capture_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <ctime>

#include "base/civil_time.h"
#include "files/dir.h"
#include "testing/exfat_card.h"
#include "testing/photo_files.h"
#include "testing/scoped_zone.h"
#include "testing/temp_dir.h"

namespace vorlen::import {
namespace {

// Away from UTC, with the camera's clock and the computer's in one zone.
class AwayFromUtc : public ::testing::Test {
  testing::ScopedZone zone_{"America/New_York"};
};

// A photo without a capture time of its own is dated by its file, on the clock the camera showed:
// 00:30 on 17 May is still the 17th, although in UTC it is 04:30.
TEST_F(AwayFromUtc, AFileTimeOnACardIsTheTimeTheCameraShowed) {
  const std::int64_t shown = CivilTime{2024, 5, 17, 0, 30, 0}.to_seconds().value();
  testing::TempDir folder;
  const std::filesystem::path photo = folder.write("IMG_0001.JPG", testing::jpeg_file({}));
  std::tm wall{.tm_min = 30, .tm_mday = 17, .tm_mon = 4, .tm_year = 124, .tm_isdst = -1};
  const std::array<timespec, 2> times{timespec{std::mktime(&wall), 0},
                                      timespec{std::mktime(&wall), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, photo.c_str(), times.data(), 0), 0);
  std::string why_not;
  const auto card = testing::ExfatCard::make(folder.path(), {photo}, why_not);
  if (!card) GTEST_SKIP() << "skipped, since it cannot attach a card: " << why_not;

  const CaptureScan scan =
      read_capture_times(files::Dir::open(card->root()).value(), WalkMode::card, {});
  EXPECT_EQ(scan.undated, 0U);
  EXPECT_EQ(scan.file_time, 1U);
  EXPECT_EQ(scan.time_of("IMG_0001.JPG"), shown);
}

// A camera that leaves its offset unmarked writes its clock, which the FUSE driver reads by the
// offset of this zone in winter, whatever the season: the card's dated photos tell the gap back,
// so that a photo of summer without a time of its own is not an hour late.
TEST_F(AwayFromUtc, ACardsClockIsToldByItsDatedPhotosAcrossAChangeToSummerTime) {
  testing::TempDir folder;
  const auto put = [&](const char* name, ByteView contents, CivilTime shown) {
    const std::filesystem::path photo = folder.write(name, contents);
    const timespec clock{shown.to_seconds().value(), 0};
    const std::array<timespec, 2> times{clock, clock};
    EXPECT_EQ(utimensat(AT_FDCWD, photo.c_str(), times.data(), 0), 0);
    return photo;
  };
  const auto dated = [](const char* taken, std::uint32_t seed) {
    return testing::jpeg_file({.exif = {.taken = taken}, .seed = seed});
  };
  const CivilTime summer{2025, 6, 14, 12, 0, 0};
  const std::vector<std::filesystem::path> photos{
      put("IMG_0001.JPG", dated("2025:01:14 10:00:00", 1), {2025, 1, 14, 10, 0, 0}),
      put("IMG_0002.JPG", dated("2025:06:14 10:00:00", 2), {2025, 6, 14, 10, 0, 0}),
      put("IMG_0003.JPG", dated("2025:06:14 11:00:00", 3), {2025, 6, 14, 11, 0, 0}),
      put("IMG_0004.JPG", testing::jpeg_file({.seed = 4}), summer)};
  std::string why_not;
  const auto card = testing::ExfatCard::make(folder.path(), photos, why_not,
                                             testing::ExfatCard::Times::camera_clock);
  if (!card) GTEST_SKIP() << "skipped, since it cannot attach a card: " << why_not;

  const CaptureScan scan =
      read_capture_times(files::Dir::open(card->root()).value(), WalkMode::card, {});
  EXPECT_EQ(scan.undated, 0U);
  EXPECT_EQ(scan.file_time, 1U);
  EXPECT_EQ(scan.time_of("IMG_0004.JPG"), summer.to_seconds());
}

// A card that was never formatted keeps an old trip, shot with the camera's clock on another
// zone, in its lowest folder. Today's folder is read by its own dated photos: its undated one is
// dated by the usual clock, which reads them right, not by the trip's gap.
TEST_F(AwayFromUtc, EachFolderOfACardIsReadByItsOwnClock) {
  testing::TempDir folder;
  const auto put = [&](const std::string& name, ByteView contents, std::int64_t file_time) {
    const std::filesystem::path photo = folder.write("DCIM/" + name, contents);
    const std::array<timespec, 2> times{timespec{file_time, 0}, timespec{file_time, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, photo.c_str(), times.data(), 0), 0);
  };
  const auto dated = [](const char* taken, std::uint32_t seed) {
    return testing::jpeg_file({.exif = {.taken = taken}, .seed = seed});
  };
  const auto utc = [](CivilTime time) { return time.to_seconds().value(); };
  // In Tokyo, nine hours ahead of UTC, where New York is four hours behind in summer.
  put("100TRIP/IMG_0001.JPG", dated("2024:03:01 18:00:00", 1), utc({2024, 3, 1, 9, 0, 0}));
  put("100TRIP/IMG_0002.JPG", dated("2024:03:01 19:00:00", 2), utc({2024, 3, 1, 10, 0, 0}));
  put("101TODAY/IMG_0003.JPG", dated("2025:06:14 10:00:00", 3), utc({2025, 6, 14, 14, 0, 0}));
  put("101TODAY/IMG_0004.JPG", testing::jpeg_file({.seed = 4}), utc({2025, 6, 14, 15, 0, 0}));
  put("102TRIP/IMG_0005.JPG", dated("2024:03:02 18:00:00", 5), utc({2024, 3, 2, 9, 0, 0}));
  put("102TRIP/IMG_0006.JPG", testing::jpeg_file({.seed = 6}), utc({2024, 3, 2, 10, 0, 0}));

  const CaptureScan scan =
      read_capture_times(files::Dir::open(folder.path()).value(), WalkMode::card, {});
  EXPECT_EQ(scan.file_time, 2U);
  EXPECT_EQ(scan.time_of("DCIM/101TODAY/IMG_0004.JPG"), utc({2025, 6, 14, 11, 0, 0}));
  EXPECT_EQ(scan.time_of("DCIM/102TRIP/IMG_0006.JPG"), utc({2024, 3, 2, 19, 0, 0}));
}

}  // namespace
}  // namespace vorlen::import
