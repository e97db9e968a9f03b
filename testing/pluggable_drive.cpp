#include "testing/pluggable_drive.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdint>
#include <optional>

#include "testing/shell.h"

namespace vorlen::testing {
namespace {

// The file system's own "going down" request, as ext4, xfs and f2fs take it, with the flag that
// drops what its journal holds rather than writing it: what a pulled cable does.
constexpr unsigned long shutdown_request = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t without_log_flush = 2;

}  // namespace

PluggableDrive::PluggableDrive() : image_(folder_ / "drive.img"), root_(folder_ / "drive") {
  std::filesystem::create_directory(root_);
  if (!run("truncate -s 64M " + quoted(image_)) || !run("mkfs.ext4 -q -F " + quoted(image_))) {
    why_not_ = "no mkfs.ext4";
  } else if (!attach_and_mount()) {
    why_not_ = "no loop device or mount, which only root may have";
  }
}

PluggableDrive::~PluggableDrive() {
  ::umount2(root_.c_str(), MNT_DETACH);
  // A device that a dead file system still holds goes once that does.
  for (const std::string& device : devices_) (void)run("losetup --detach " + device);
}

bool PluggableDrive::attach_and_mount() {
  // Other programs attach loop devices too, and may take the free one first.
  constexpr int tries = 5;
  for (int attempt = 0; attempt < tries; ++attempt) {
    // Mounting the image by its old device would find the old file system, shut down as it is.
    const std::optional<std::string> device = run("losetup --find --show " + quoted(image_));
    if (!device || device->empty()) continue;
    devices_.push_back(*device);
    if (::mount(device->c_str(), root_.c_str(), "ext4", MS_NOSUID | MS_NODEV, nullptr) == 0) {
      return true;
    }
  }
  return false;
}

bool PluggableDrive::pull() const {
  const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  std::uint32_t flags = without_log_flush;
  const bool pulled = ::ioctl(fd, shutdown_request, &flags) == 0;
  ::close(fd);
  return pulled;
}

bool PluggableDrive::plug_back() {
  // Whatever still holds a file on the old one keeps it, and it goes when they let go.
  if (::umount2(root_.c_str(), MNT_DETACH) != 0) return false;
  return attach_and_mount();
}

bool PluggableDrive::plug_in_another() {
  if (::umount2(root_.c_str(), MNT_DETACH) != 0) return false;
  image_ = folder_ / ("drive-" + std::to_string(++images_) + ".img");
  return run("truncate -s 64M " + quoted(image_)) && run("mkfs.ext4 -q -F " + quoted(image_)) &&
         attach_and_mount();
}

}  // namespace vorlen::testing
