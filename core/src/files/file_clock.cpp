#include "files/file_clock.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>

#include "base/civil_time.h"
#include "base/text.h"

namespace vorlen::files {
namespace {

constexpr std::int64_t seconds_per_minute = 60;

bool keeps_wall_clock(const Mount& mount) {
  return mount.type == "vfat" || mount.type == "msdos";
}

// The minutes that the kernel subtracts from FAT's times, when the mount names them: "tz=UTC" for
// none, "time_offset=-300" for five hours.
std::optional<std::int64_t> offset_option(std::string_view options) {
  std::optional<std::int64_t> minutes;
  for (const std::string_view option : text::split(options, ',')) {
    if (option == "tz=UTC") minutes = 0;
    constexpr std::string_view time_offset = "time_offset=";
    if (option.starts_with(time_offset)) {
      if (auto given = text::parse_integer<std::int64_t>(option.substr(time_offset.size()))) {
        minutes = given;
      }
    }
  }
  return minutes;
}

}  // namespace

std::int64_t FileClock::wall_clock(std::int64_t modified_seconds) const {
  return wall_clock_offset ? modified_seconds + *wall_clock_offset
                           : utc_to_local_wall_clock(modified_seconds);
}

FileClock FileClock::of_mount(const Mount* mount, std::int32_t kernel_minutes_west) {
  if (mount == nullptr || !keeps_wall_clock(*mount)) return {};
  const std::int64_t subtracted = offset_option(mount->options).value_or(-kernel_minutes_west);
  return {subtracted * seconds_per_minute};
}

FileClock FileClock::of(const Dir& folder) {
  const IoResult<Metadata> status = folder.metadata();
  if (!status) return {};
  const MountTable table = read_mount_table();
  const auto found = std::ranges::find(table.mounts, status->id.device, &Mount::device_number);
  return of_mount(found != table.mounts.end() ? &*found : nullptr, kernel_minutes_west());
}

std::int32_t kernel_minutes_west() {
  // The C library answers 0 whatever the kernel holds, so ask the kernel itself.
  timeval now{};
  struct timezone zone{};
  if (syscall(SYS_gettimeofday, &now, &zone) != 0) return 0;
  return zone.tz_minuteswest;
}

}  // namespace vorlen::files
