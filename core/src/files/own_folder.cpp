#include "files/own_folder.h"

#include "files/digest.h"

namespace vorlen::files {

bool known_only_within_a_mount(const SourceIdentity& identity) {
  return !identity.volume && !identity.born;
}

bool holds_any(const Dir& folder, std::span<const RecordedPhoto> photos) {
  for (const RecordedPhoto& photo : photos) {
    const IoResult<File> file = folder.open_file(photo.rel_path, Links::beneath);
    const IoResult<Metadata> found = file ? file->metadata() : fail(file.error());
    if (!found || found->size != photo.size) continue;
    if (fingerprint(*file, found->size).value_or("") == photo.quick_fp) return true;
  }
  return false;
}

std::optional<Recognised> recognise(const Dir& folder, const SourceIdentity& recorded,
                                    std::span<const RecordedPhoto> photos,
                                    const MountTable& table) {
  IoResult<SourceIdentity> found = SourceIdentity::of_dir(folder, table);
  if (!found) return std::nullopt;
  if (found->same_across_mounts(recorded)) return Recognised{std::move(*found)};
  // A device number or a node that differs is no evidence of another folder there; but neither
  // alone tells the folder, so a photo of it must be found in it.
  if (!known_only_within_a_mount(recorded) || !known_only_within_a_mount(*found) ||
      !holds_any(folder, photos)) {
    return std::nullopt;
  }
  return Recognised{std::move(*found), true};
}

}  // namespace vorlen::files
