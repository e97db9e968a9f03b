#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/named_enum.h"
#include "files/descriptor.h"

namespace vorlen::files {

// One mounted file system.
struct Mount {
  std::string device;  // "/dev/sdb1", or "//server/share" and the like.
  Path mount_point;
  std::string type;
  std::optional<std::string> uuid = {};  // The id that the file system on the device bears.
  std::uint64_t device_number = 0;  // As `st_dev` gives it for the files on it; 0 when unknown.
  std::string options = {};         // Those of the file system, as it reports them.
  // The system's number for this one mount while it stays mounted; 0 when unknown. The kernel gives
  // the lowest number that is free, so a mount made after this one went may have it again.
  std::uint64_t mount_id = 0;
  // Whether the id was still being read from the device by another caller as the table was read,
  // so that `uuid` tells nothing of it: `volume_id` reads it then.
  bool uuid_unread = false;

  bool is_network() const;
  // Looking beneath such a mount point makes the system mount something, which can take long.
  bool is_automount() const { return type == "autofs"; }
};

// The mounted file systems, oldest first. It is empty when the system does not tell, and every
// check that takes a table copes with that.
struct MountTable {
  std::vector<Mount> mounts;

  // Reads the format of `/proc/self/mountinfo`.
  static MountTable parse(std::string_view mountinfo);

  // The mount that holds `path`, judged by its text: links must have been resolved.
  const Mount* find(const Path& path) const;
};

// What the kernel lists, with the id of each volume that has one, as its device bears it: two
// devices that bear one id both have it, and one device mounted twice has one device number. A
// device whose id another caller is still reading is marked unread rather than waited for.
MountTable system_mount_table();
// The table that the application goes by: the system's, unless the platform has given a source.
MountTable read_mount_table();
// An empty `source` goes back to the system's table.
void set_mount_source(std::function<MountTable()> source);
// The source set last; empty for the system's table.
std::function<MountTable()> mount_source_set();

// The id that the file system on the mount's device bears, as `uuid` tells it, or read from the
// device now where the table could not yet tell it, which takes as long as the device does: for
// what compares or keeps the id, on a thread that may wait for the mount's drive.
std::optional<std::string> volume_id(const Mount& mount);

// Whether two volume ids name one volume: case and hyphens do not count, and an empty id is the
// same as no other.
bool same_volume_id(std::string_view a, std::string_view b);

// The same for all paths on one volume: its mount point, or empty when that is unknown.
Path volume_key(const Path& path, const MountTable& table);

NAMED_ENUM(VolumeClass, internal, external, network);
VolumeClass volume_class(const Path& path, const MountTable& table = read_mount_table());

// The folder of the drive that holds `path`, judged by the places where drives get mounted, so it
// also answers for a drive that is not connected: `/media/ann/CARD` for `/media/ann/CARD/DCIM`.
std::optional<Path> drive_folder(const Path& path);

// False when `path` is in a drive's folder where nothing is mounted, and which is gone or empty.
bool is_drive_connected(const Path& path, const MountTable& table = read_mount_table());

struct ResolvedPath {
  Path path;
  bool stopped_at_automount = false;
};

// Resolves the links in an absolute path as far as it exists, and appends the rest as it stands.
// It never looks beneath an automount point. Nothing when a look fails for another reason.
std::optional<ResolvedPath> resolve_without_network(const Path& path, const MountTable& table);

}  // namespace vorlen::files
