#pragma once

#include "base/json/record.h"
#include "files/dir.h"
#include "files/mounts.h"

namespace vorlen::files {

// Recognises a folder again after its drive was replugged or the computer restarted.
struct SourceIdentity {
  std::optional<std::string> volume;  // The volume's UUID.
  std::uint64_t device = 0;           // Counts only where there is no UUID.
  // The inode number. Where those do not survive a remount, a hash of the path on the volume.
  std::uint64_t node = 0;
  // When the folder was made, in nanoseconds: a deleted folder's inode is reused at once.
  std::optional<std::int64_t> born = {};

  static IoResult<SourceIdentity> of_dir(const Dir& dir,
                                         const MountTable& table = read_mount_table());
  static IoResult<SourceIdentity> of_path(const Path& path);
  // The same for the entry `name` of `dir`, such as a file, which a copy of it does not share.
  static IoResult<SourceIdentity> of_entry(const Dir& dir, std::string_view name,
                                           const MountTable& table = read_mount_table());

  bool same_as(const SourceIdentity& other) const;
  // The same, for a drive that may have been mounted again since, and given another device number:
  // without a volume UUID, the node and the time it was made tell it, which a copy does not keep.
  bool same_across_mounts(const SourceIdentity& other) const;
  bool operator==(const SourceIdentity&) const = default;
};
JSON_RECORD(SourceIdentity, volume, device, node, (born, omit_none));

// Turns the ids of one volume's files into ones that can be stored, since they are the same after
// the drive was replugged or the computer restarted.
class StableIds {
 public:
  // For the volume that holds `open`.
  static IoResult<StableIds> of(const Descriptor& open,
                                const MountTable& table = read_mount_table());

  // Where inode numbers are made up at each mount, it tells only the volume.
  FileId stable(FileId live) const {
    return {volume_.value_or(live.device), keeps_inodes_ ? live.inode : 0};
  }

 private:
  std::optional<std::uint64_t> volume_;
  bool keeps_inodes_ = true;
};

}  // namespace vorlen::files
