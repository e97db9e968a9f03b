#pragma once

#include <optional>
#include <string>

#include "files/descriptor.h"

namespace vorlen::files {

// The id of the file system on the block device `device`, in the form that the system's links in
// `/dev/disk/by-uuid` give it ("1A2B-3C4D" for FAT and exFAT), known for that device alone, so that
// two devices that bear one id each have it: what the device manager read from the device and
// recorded in `records`, or where it keeps no record, read from the device itself. `type` is the
// file system's type as the mount table names it, which spares looking for the others. Nothing
// when it has no id.
std::optional<std::string> read_volume_id(const Path& device, std::string_view type,
                                          const Path& records = "/run/udev/data");

// The name that the file system on the block device bears, as the device manager recorded it in
// `records`; nothing where it keeps no record or the volume has no name. The device is not read.
std::optional<std::string> read_volume_label(const Path& device,
                                             const Path& records = "/run/udev/data");

}  // namespace vorlen::files
