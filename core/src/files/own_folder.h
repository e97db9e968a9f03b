#pragma once

#include <span>

#include "files/identity.h"

namespace vorlen::files {

// A photo that a library recorded in a folder, by what tells it again: where it lies below the
// folder (a relative path that stays beneath it), its size and its quick fingerprint.
struct RecordedPhoto {
  std::string rel_path;
  std::uint64_t size = 0;
  std::string quick_fp;

  bool operator==(const RecordedPhoto&) const = default;
};

// Whether the identity tells the folder only within one mount: with neither a volume id nor a birth
// time, as on a share, its device number and inode number may be handed out afresh at each mount.
bool known_only_within_a_mount(const SourceIdentity& identity);

// Whether one of `photos` is found in `folder`, with the size and the fingerprint recorded of it.
// Reads the drive.
bool holds_any(const Dir& folder, std::span<const RecordedPhoto> photos);

// The folder at a recorded folder's path, as it was found to be that folder.
struct Recognised {
  SourceIdentity found;
  // Known again by a photo of it, its identity having changed with a new mount: the caller
  // records `found`, so that the next look finds the folder by it.
  bool by_photos = false;
};

// Whether `folder` is the one recorded as `recorded`: the same across mounts, or, where `recorded`
// tells it only within one mount, one that holds one of `photos`, so that another share mounted at
// the same place is not taken for it. Nothing where it is another folder, or can't be looked at.
std::optional<Recognised> recognise(const Dir& folder, const SourceIdentity& recorded,
                                    std::span<const RecordedPhoto> photos,
                                    const MountTable& table = read_mount_table());

}  // namespace vorlen::files
