#include "catalog/edits/removal/trash.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "base/unicode.h"
#include "catalog/edits/removal/photos.h"
#include "catalog/store/image_source.h"
#include "files/digest.h"
#include "files/dir.h"
#include "files/mounts.h"
#include "files/paths.h"

namespace vorlen::catalog {
namespace {

struct CheckedFile {
  Path path;  // Canonical.
  std::uint64_t size = 0;
  files::FileId id;
};

struct TrashPlan {
  // For each photo its originals, or none of them if any cannot be trashed.
  std::vector<std::vector<CheckedFile>> originals;
  std::map<std::string, TrashDrivePreview> drives;
  std::uint64_t missing_photos = 0;
};

void add_saturating(std::uint64_t& sum, std::uint64_t bytes) {
  sum += std::min(bytes, std::numeric_limits<std::uint64_t>::max() - sum);
}

bool is_plain_root(const Path& root) {
  return root.is_absolute() && unicode::is_valid(root.native()) &&
         std::ranges::find(root, Path("..")) == root.end();
}

IoResult<files::Metadata> entry_at(const Path& path) {
  return TRY(files::Dir::open(path.parent_path())).stat(path.filename().native());
}

// Nothing for an original that cannot be found; `path_refused` for one that is a link, or that
// lies outside its root.
Edited<std::optional<CheckedFile>> checked_file(const FileRow& file) {
  const auto relative = safe_relative_path(file.rel_path, is_windows_style(file.root_path));
  if (!relative || !is_plain_root(file.root_path)) return fail(EditErrorCode::path_refused);
  const Path joined = Path(file.root_path) / *relative;
  const auto root = files::canonical(file.root_path);
  const auto path = files::canonical(joined);
  const auto entry = entry_at(joined);
  if (!root || !path || !entry) return std::optional<CheckedFile>();
  if (*path == *root || !files::is_within(*path, *root) ||
      entry->kind == files::FileKind::symlink) {
    return fail(EditErrorCode::path_refused);
  }
  if (!entry->is_file()) return std::optional<CheckedFile>();
  return std::optional(CheckedFile{*path, entry->size, entry->id});
}

// Whether the file is the photo that was catalogued, judged as relinking judges it: its size and
// quick fingerprint as they were recorded, and its root's volume where both it and the volume now
// at the path are known.
bool is_catalogued(const FileRow& file, const CheckedFile& found) {
  if (file.volume_uuid) {
    const files::MountTable mounts = files::read_mount_table();
    const files::Mount* mount = mounts.find(found.path);
    if (mount != nullptr && mount->uuid &&
        !files::same_volume_id(*mount->uuid, *file.volume_uuid)) {
      return false;
    }
  }
  if (file.file_size && *file.file_size != found.size) return false;
  if (!file.quick_fp) return true;
  const IoResult<files::Dir> folder = files::Dir::open(found.path.parent_path());
  const IoResult<files::File> opened =
      folder ? folder->open_file(found.path.filename().native()) : fail(folder.error());
  const IoResult<files::Metadata> status = opened ? opened->metadata() : fail(opened.error());
  if (!status || status->id != found.id) return false;
  return files::fingerprint(*opened, status->size).value_or("") == *file.quick_fp;
}

std::string display_name(const FileRow& file) {
  return unicode::repaired(Path(file.rel_path).filename().native());
}

// The first file on a drive finds out whether the drive has a trash.
TrashDrivePreview& drive_of(const Path& file, const TrashProbe& trash, TrashPlan& plan) {
  const std::optional<Drive> known = trash.drive(file);
  const Drive drive = known.value_or(Drive{"unknown-volume", "This drive"});
  const auto [entry, is_new] = plan.drives.try_emplace(drive.key, TrashDrivePreview{drive.name});
  if (is_new && known) entry->second.support = trash.support(file);
  return entry->second;
}

Edited<void> plan_photo(const PhotoRows& photo, const TrashProbe& trash, TrashPlan& plan) {
  std::vector<CheckedFile> originals;
  std::set<TrashDrivePreview*> drives;
  for (const FileRow& file : photo.files) {
    if (auto original = TRY(checked_file(file))) {
      drives.insert(&drive_of(original->path, trash, plan));
      originals.push_back(std::move(*original));
    }
  }
  if (originals.size() < photo.files.size()) {
    ++plan.missing_photos;
    originals.clear();
  }
  for (TrashDrivePreview* drive : drives) {
    ++drive->photo_count;
    if (drive->support == TrashSupport::unsupported) originals.clear();
  }
  plan.originals.push_back(std::move(originals));
  return {};
}

Edited<TrashPlan> trash_plan(std::span<const PhotoRows> photos, const TrashProbe& trash) {
  TrashPlan plan;
  for (const PhotoRows& photo : photos) TRY(plan_photo(photo, trash, plan));
  return plan;
}

RemovalPreview counted(std::span<const PhotoRows> photos) {
  return {.photo_count = photos.size(), .file_count = files_of(photos).size()};
}

TrashPhotoResult untouched(const PhotoRows& photo) {
  TrashPhotoResult result{.logical_id = photo.owner_id};
  for (const FileRow& file : photo.files) {
    result.files.push_back({file.id, display_name(file)});
    if (file.id == photo.owner_id) result.name = display_name(file);
  }
  return result;
}

// Moves a photo's files until one fails, and answers whether all went. Each must still be the very
// file that was planned.
Edited<bool> move_files(const PhotoRows& photo, std::span<const CheckedFile> planned,
                        const TrashMover& trash, TrashOutcome& outcome, TrashPhotoResult& result) {
  for (std::size_t i = 0; i < planned.size(); ++i) {
    if (!is_catalogued(photo.files[i], planned[i])) {
      result.changed = true;
      return false;
    }
  }
  for (std::size_t i = 0; i < planned.size(); ++i) {
    const auto now = TRY(checked_file(photo.files[i]));
    const bool unchanged = now && now->path == planned[i].path && now->id == planned[i].id;
    if (!unchanged || !trash.move_to_trash(now->path)) return false;
    result.files[i].moved_to_trash = true;
    add_saturating(outcome.moved_bytes, now->size);
  }
  return !planned.empty();
}

SqlResult<void> delete_photo(const TrashWriter& writer, std::span<const ImageRef> files) {
  return writer([&](sqlite::Connection& db) -> SqlResult<void> {
    sqlite::Transaction transaction = TRY(db.begin_immediate());
    TRY(delete_files_in(db, files));
    return transaction.commit();
  });
}

}  // namespace

Edited<RemovalPreview> preview_remove(sqlite::Connection& db, ImageIds selection) {
  const std::vector<PhotoRows> photos = TRY(removable_photos(db, selection));
  return counted(photos);
}

Edited<RemovalPreview> preview_trash(sqlite::Connection& db, ImageIds selection,
                                     const TrashProbe& trash) {
  const std::vector<PhotoRows> photos = TRY(removable_photos(db, selection));
  const TrashPlan plan = TRY(trash_plan(photos, trash));
  RemovalPreview preview = counted(photos);
  preview.unavailable_photos = plan.missing_photos;
  for (const auto& [key, drive] : plan.drives) preview.trash_drives.push_back(drive);
  for (const auto& originals : plan.originals) {
    for (const CheckedFile& file : originals) add_saturating(preview.recoverable_bytes, file.size);
  }
  return preview;
}

Edited<TrashOutcome> move_to_trash(sqlite::Connection& db, ImageIds selection,
                                   const TrashMover& trash, const TrashWriter& writer) {
  const std::vector<PhotoRows> photos = TRY(removable_photos(db, selection));
  const TrashPlan plan = TRY(trash_plan(photos, trash));
  TrashOutcome outcome;
  for (const PhotoRows& photo : photos) outcome.photos.push_back(untouched(photo));

  for (std::size_t i = 0; i < photos.size(); ++i) {
    const auto all_moved =
        move_files(photos[i], plan.originals[i], trash, outcome, outcome.photos[i]);
    if (!all_moved) break;  // A path was sound a moment ago and is not now: touch nothing more.
    const std::vector<ImageRef> files = files_of({&photos[i], 1});
    if (!*all_moved || !delete_photo(writer, files)) continue;
    outcome.photos[i].removed_from_catalog = true;
    outcome.removed.insert(outcome.removed.end(), files.begin(), files.end());
  }
  return outcome;
}

}  // namespace vorlen::catalog
