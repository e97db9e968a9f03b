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

std::int64_t as_nanos(FileTime time) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(time.seconds) * nanos_per_second +
                                   time.nanos);
}

}  // namespace

IoResult<SourceIdentity> SourceIdentity::of_dir(const Dir& dir, const MountTable& table) {
  const Metadata folder = TRY(dir.metadata());
  const Path path = TRY(dir.path());
  const Mount* mount = table.find(path);

  SourceIdentity identity{mount != nullptr ? mount->uuid : std::nullopt, folder.id.device,
                          folder.id.inode};
  if (mount != nullptr && invents_inodes(*mount)) {
    identity.node = number_for(relative_below(path, mount->mount_point).value_or(path));
  } else if (folder.born) {
    identity.born = as_nanos(*folder.born);
  }
  return identity;
}

IoResult<SourceIdentity> SourceIdentity::of_path(const Path& path) {
  return of_dir(TRY(Dir::open(path)));
}

bool SourceIdentity::same_as(const SourceIdentity& other) const {
  const bool same_volume = volume == other.volume && (volume || device == other.device);
  return same_volume && node == other.node && (!born || !other.born || born == other.born);
}

IoResult<StableIds> StableIds::of(const Descriptor& open, const MountTable& table) {
  StableIds ids;
  if (const Mount* mount = table.find(TRY(open.path()))) {
    if (mount->uuid) ids.volume_ = number_for(*mount->uuid);
    ids.keeps_inodes_ = !invents_inodes(*mount);
  }
  return ids;
}

}  // namespace vorlen::files
