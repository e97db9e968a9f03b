#include "testing/loop_device.h"

#include <fcntl.h>

#include "testing/shell.h"

namespace vorlen::testing {

std::optional<LoopDevice> LoopDevice::attach(const Path& image, std::string& why_not) {
  const std::optional<std::string> device = run("losetup --find --show " + quoted(image));
  if (!device || device->empty()) {
    why_not = "no loop device, which only root may attach";
    return std::nullopt;
  }
  files::Descriptor held(::open(device->c_str(), O_RDONLY | O_CLOEXEC));
  // Detached while it is open, the device goes as soon as the last user lets go.
  if (held.fd() < 0 || !run("losetup --detach " + *device)) {
    (void)run("losetup --detach " + *device);
    why_not = "the loop device would not open";
    return std::nullopt;
  }
  return LoopDevice(*device, std::move(held));
}

bool make_ext4(const Path& image, const std::string& uuid) {
  return run("mkfs.ext4 -q -F -U " + uuid + " " + quoted(image) + " 4M").has_value();
}

}  // namespace vorlen::testing
