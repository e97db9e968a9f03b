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
  EXPECT_EQ(scan.file_time, 1U);
  EXPECT_EQ(scan.time_of("IMG_0001.JPG"), shown);
}

}  // namespace
}  // namespace vorlen::import
