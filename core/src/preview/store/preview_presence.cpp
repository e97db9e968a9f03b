/*
 * Tells whether a photo has at least one usable preview on disk, trying each variant and kind
 * until one is found. Opened shard folders are kept in `folders_`, so further photos of the same
 * shard cost only a stat.
 */
#include "preview/store/preview_presence.h"

#include "preview/cache_layout.h"

namespace vorlen::preview {

bool PreviewPresence::any_of(std::string_view uid) {
  // Comes first because the uid goes into file and shard names below.
  if (!is_valid_key(uid)) return false;
  for (const auto variant : all_values<PreviewVariant>()) {
    for (const auto kind : all_values<PreviewKind>()) {
      if (is_stored({std::string(uid), kind, variant})) return true;
    }
  }
  return false;
}

bool PreviewPresence::is_stored(const PreviewKey& key) {
  const files::Dir* folder = folder_of(key);
  if (folder == nullptr) return false;
  std::optional<files::Metadata> file = folder->stat(PreviewStore::file_name(key)).ok();
  // The store writes plain files, but whatever stands in their place is judged by its target.
  if (file && file->kind == files::FileKind::symlink) {
    const StoreResult<Path> path = store_.path_for(key);
    file = path ? files::stat_path(*path).ok() : std::nullopt;
  }
  // An empty file counts as no preview, as does one whose stat failed.
  return file && file->is_file() && file->size > 0;
}

const files::Dir* PreviewPresence::folder_of(const PreviewKey& key) {
  auto place = std::tuple(key.variant, key.kind, std::string(shard_of(key.uid)));
  auto found = folders_.find(place);
  if (found == folders_.end()) {
    const StoreResult<Path> path = store_.folder_for(key);
    auto folder = path ? files::Dir::open(*path).ok() : std::nullopt;
    // A folder that could not be opened is remembered too, so one created later goes unseen by
    // this object.
    found = folders_.emplace(std::move(place), std::move(folder)).first;
  }
  return found->second ? &*found->second : nullptr;
}

}  // namespace vorlen::preview
