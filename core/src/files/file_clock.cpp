#include "files/file_clock.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "base/civil_time.h"
#include "base/text.h"

namespace vorlen::files {
namespace {

constexpr std::int64_t seconds_per_minute = 60;
constexpr std::int64_t quarter_hour = 15 * seconds_per_minute;
// Zones lie within 14 hours of UTC; a wider gap is a clock that was set wrong, or a file that was
// written by something else.
constexpr std::int64_t widest_offset = 16 * 60 * seconds_per_minute;

// To the nearest quarter of an hour, half a quarter rounding up.
std::int64_t in_quarters(std::int64_t seconds) {
  const std::int64_t shifted = seconds + quarter_hour / 2;
  const std::int64_t quarters = shifted / quarter_hour - (shifted % quarter_hour < 0 ? 1 : 0);
  return quarters * quarter_hour;
}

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

FileClock FileClock::judged(const FileClock& usual, std::span<const ClockWitness> witnesses) {
  std::map<std::int64_t, std::size_t> votes;
  std::size_t usual_reads = 0;
  for (const ClockWitness& witness : witnesses) {
    if (in_quarters(witness.captured - usual.wall_clock(witness.modified)) == 0) ++usual_reads;
    const std::int64_t offset = in_quarters(witness.captured - witness.modified);
    if (offset >= -widest_offset && offset <= widest_offset) ++votes[offset];
  }
  const auto most =
      std::ranges::max_element(votes, {}, [](const auto& vote) { return vote.second; });
  if (most == votes.end() || most->second * 2 <= witnesses.size() || most->second <= usual_reads) {
    return usual;
  }
  return {most->first};
}

std::int32_t kernel_minutes_west() {
  // The C library answers 0 whatever the kernel holds, so ask the kernel itself.
  timeval now{};
  struct timezone zone{};
  if (syscall(SYS_gettimeofday, &now, &zone) != 0) return 0;
  return zone.tz_minuteswest;
}

}  // namespace vorlen::files
