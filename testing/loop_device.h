#pragma once

#include <optional>
#include <string>

#include "files/descriptor.h"

namespace vorlen::testing {

// An image file on a loop device, as a card in its reader: given back once this and every mount
// of it let go, also when the test dies. It takes root.
class LoopDevice {
 public:
  // Nothing, with `why_not` set, where the image cannot be attached.
  static std::optional<LoopDevice> attach(const Path& image, std::string& why_not);

  const Path& path() const { return path_; }

 private:
  LoopDevice(Path path, files::Descriptor held) : path_(std::move(path)), held_(std::move(held)) {}

  Path path_;
  files::Descriptor held_;  // Keeps the device while nothing is mounted from it.
};

// Makes an ext4 file system in `image` or on a device, which bears the id `uuid`.
bool make_ext4(const Path& image, const std::string& uuid);

}  // namespace vorlen::testing
