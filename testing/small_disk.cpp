/*
 * Mounts a tmpfs of limited size over a temporary folder, and fills it, frees it or remounts it on
 * request.
 */
#include "testing/small_disk.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace vorlen::testing {
namespace {

constexpr std::string_view filler_name = ".filler";

}  // namespace

SmallDisk::SmallDisk(std::uint64_t bytes) {
  const std::string options = fmt::format("size={}", bytes);
  mounted_ = ::mount("tmpfs", path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  // Runs before `folder_` is destroyed, so the folder is no longer a mount point when it goes;
  // detaching works even while files on it are open.
  if (mounted_) ::umount2(path().c_str(), MNT_DETACH);
}

void SmallDisk::fill() const {
  const std::string filler = (path() / filler_name).native();
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::vector<char> block(4096, 'x');
  // Smaller and smaller writes, so that not even a part of a block is left.
  for (std::size_t size = block.size(); size > 0; size /= 2) {
    // Sizes go 4096, 2048 and so on down to 1; a failed or short write moves on to the next.
    while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {}
  }
  ::close(fd);
}

bool SmallDisk::set_read_only(bool read_only) const {
  // A remount replaces the flags, so the two from the first mount are repeated to keep them.
  const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (read_only ? MS_RDONLY : 0);
  return mounted_ && ::mount(nullptr, path().c_str(), nullptr, flags, nullptr) == 0;
}

void SmallDisk::make_room() const {
  ::unlink((path() / filler_name).c_str());
}

}  // namespace vorlen::testing
