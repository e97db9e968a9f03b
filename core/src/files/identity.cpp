/*
 * Describes a folder or entry by its volume, a node number and, where known, its birth time, and
 * compares two such descriptions. Its makers all end in `identity_of`, which takes the inode
 * number unless the mount invents those. `StableIds` puts the same question to the mount once, for
 * all the ids of a volume.
 */
#include "files/identity.h"

#include "base/hash.h"
#include "files/paths.h"

namespace vorlen::files {
namespace {

constexpr std::uint64_t nanos_per_second = 1'000'000'000;

// FAT and exFAT, also through FUSE, make their inode numbers up at each mount.
bool invents_inodes(const Mount& mount) {
  return mount.type == "vfat" || mount.type == "msdos" || mount.type == "exfat" ||
         mount.type == "fuseblk";
}

std::uint64_t number_for(const std::string& text) {
  Blake3 hasher;
  hasher.update(text);
  return ByteView(hasher.finish()).u64(0, Endian::big).value_or(0);
}

// Multiplied as unsigned, where overflow wraps instead of being undefined. Times before 1970 still
// come out right: -1 s and 500'000'000 ns give -500'000'000.
std::int64_t as_nanos(FileTime time) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(time.seconds) * nanos_per_second +
                                   time.nanos);
}

SourceIdentity identity_of(const Metadata& found, const Path& path, const MountTable& table) {
  const Mount* mount = table.find(path);
  SourceIdentity identity{mount != nullptr ? volume_id(*mount) : std::nullopt, found.id.device,
                          found.id.inode};
  // The path is hashed from the mount point down, so `DCIM` keeps its number when the card is
  // mounted elsewhere, but not when it is renamed.
  if (mount != nullptr && invents_inodes(*mount)) {
    identity.node = number_for(relative_below(path, mount->mount_point).value_or(path));
  } else if (found.born) {
    identity.born = as_nanos(*found.born);
  }
  return identity;
}

}  // namespace

IoResult<SourceIdentity> SourceIdentity::of_dir(const Dir& dir, const MountTable& table) {
  return identity_of(TRY(dir.metadata()), TRY(dir.path()), table);
}

IoResult<SourceIdentity> SourceIdentity::of_entry(const Dir& dir, std::string_view name,
                                                  const MountTable& table) {
  return identity_of(TRY(dir.stat(name)), TRY(dir.path()) / name, table);
}

IoResult<SourceIdentity> SourceIdentity::of_path(const Path& path) {
  return of_dir(TRY(Dir::open(path)));
}

bool SourceIdentity::same_as(const SourceIdentity& other) const {
  // Two absent UUIDs are equal too, and only then does the device number decide; a UUID on one
  // side alone never matches.
  const bool same_volume = volume == other.volume && (volume || device == other.device);
  return same_volume && node == other.node && (!born || !other.born || born == other.born);
}

bool SourceIdentity::same_across_mounts(const SourceIdentity& other) const {
  // Without both birth times a bare inode number would prove too little, so the stricter test
  // decides.
  if ((volume && other.volume) || !born || !other.born) return same_as(other);
  return node == other.node && born == other.born;
}

IoResult<StableIds> StableIds::of(const Descriptor& open, const MountTable& table) {
  StableIds ids;
  if (const Mount* mount = table.find(TRY(open.path()))) {
    if (const std::optional<std::string> volume = volume_id(*mount))
      ids.volume_ = number_for(*volume);
    ids.keeps_inodes_ = !invents_inodes(*mount);
  }
  return ids;
}

}  // namespace vorlen::files
