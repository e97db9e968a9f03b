#include "files/file_clock.h"

#include <gmock/gmock.h>
#include <sys/sysmacros.h>

#include "base/civil_time.h"
#include "testing/scoped_zone.h"

namespace vorlen::files {
namespace {

// The kernel reads FAT's times as local ones and turns them into instants: by the minutes that
// the mount names, none with "tz=UTC", else by its own time zone. An instant elsewhere is an
// instant.
TEST(FileClock, GivesACardItsCamerasClockBackWhateverTheMountDidWithIt) {
  const MountTable table = MountTable::parse(
      "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "2 1 8:17 / /media/plain rw,relatime - vfat /dev/sdb1 "
      "rw,fmask=0022,dmask=0022,codepage=437,iocharset=ascii,shortname=mixed,errors=remount-ro\n"
      "3 1 8:33 / /media/utc rw - vfat /dev/sdc1 rw,uid=1000,tz=UTC,utf8\n"
      "4 1 8:49 / /media/offset rw - msdos /dev/sdd1 rw,time_offset=-300\n"
      "5 1 8:65 / /media/fuse rw - fuseblk /dev/sde1 rw,user_id=0,group_id=0\n");
  ASSERT_EQ(table.find("/media/offset")->device_number, makedev(8, 49));
  ASSERT_EQ(table.find("/media/offset")->options, "rw,time_offset=-300");

  // The camera showed 00:30 on 17 May 2024.
  const std::int64_t camera = 1'715'905'800;
  constexpr std::int64_t hour = 3600;
  struct Case {
    const char* mount;
    std::int32_t kernel_minutes_west;  // New York's is 300.
    std::int64_t reported;
  };
  const Case fat[] = {
      {"/media/plain", 0, camera},
      {"/media/plain", 300, camera + 5 * hour},
      {"/media/plain", -60, camera - hour},
      {"/media/utc", 300, camera},
      {"/media/offset", 0, camera + 5 * hour},
  };
  for (const Case& each : fat) {
    SCOPED_TRACE(::testing::Message() << each.mount << " " << each.kernel_minutes_west);
    const FileClock clock = FileClock::of_mount(table.find(each.mount), each.kernel_minutes_west);
    EXPECT_EQ(clock.wall_clock(each.reported), camera);
  }
  for (const char* instants : {"/", "/media/fuse"}) {
    SCOPED_TRACE(instants);
    const FileClock clock = FileClock::of_mount(table.find(instants), 300);
    EXPECT_EQ(clock.wall_clock(camera), utc_to_local_wall_clock(camera));
  }
}

// The gap that most of a card's dated photos give is taken where the usual clock reads fewer of
// them right: so a camera that marked its offsets, in summer and winter, keeps the usual reading.
TEST(FileClock, IsJudgedByTheGapThatMostDatedPhotosShow) {
  const testing::ScopedZone zone("America/New_York");
  constexpr std::int64_t hour = 3600;
  const std::int64_t winter = 1'736'856'000;  // 12:00 on 14 Jan 2025, as the camera showed it.
  const std::int64_t summer = 1'749'902'400;  // 12:00 on 14 Jun 2025.
  const FileClock instants;
  struct Case {
    const char* what;
    std::vector<ClockWitness> witnesses;
    std::optional<std::int64_t> offset;
  };
  const Case cases[] = {
      {"none dated", {}, std::nullopt},
      {"fixed at the mount, over a change to summer time",
       {{winter, winter + 5 * hour + 3},
        {summer, summer + 5 * hour},
        {summer + 60, summer + 5 * hour}},
       -5 * hour},
      {"read as UTC", {{summer, summer - 400}, {summer + 900, summer + 900}}, 0},
      {"marked by the camera, as the usual clock reads it",
       {{winter, winter + 5 * hour}, {summer, summer + 4 * hour}, {summer + 60, summer + 4 * hour}},
       std::nullopt},
      {"no gap that most agree on",
       {{winter, winter}, {summer, summer + 3 * hour}, {summer, summer - 7 * hour}},
       std::nullopt},
      {"a clock set years wrong", {{winter, winter - 365 * 24 * hour}}, std::nullopt},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    EXPECT_EQ(FileClock::judged(instants, each.witnesses).wall_clock_offset, each.offset);
  }
}

}  // namespace
}  // namespace vorlen::files
