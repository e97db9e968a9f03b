#pragma once

#include <optional>
#include <string>

#include "files/descriptor.h"

namespace vorlen::files {

// The id of the file system on the block device `device`, in the form that the system's links in
// `/dev/disk/by-uuid` give it ("1A2B-3C4D" for FAT and exFAT): read from the device itself, so that
// two devices that bear one id each have it. Where this process may not read the device, it is
// what the device manager read from it and recorded in `records`. `type` is the file system's type
// as the mount table names it, which spares looking for the others. Nothing when it has no id.
std::optional<std::string> read_volume_id(const Path& device, std::string_view type,
                                          const Path& records = "/run/udev/data");

}  // namespace vorlen::files
