#include "catalog/edits/removal/trash.h"

#include <algorithm>
#include <limits>
#include <map>
#include <ranges>
#include <set>

#include "base/guarded.h"
#include "base/json/codec.h"
#include "base/unicode.h"
#include "catalog/edits/removal/photos.h"
#include "catalog/store/connection_setup.h"
#include "catalog/store/image_source.h"
#include "files/digest.h"
#include "files/dir.h"
#include "files/drive.h"
#include "files/identity.h"
#include "files/locations.h"
#include "files/mounts.h"
#include "files/paths.h"

namespace vorlen::catalog {
namespace {

struct CheckedFile {
  Path path;  // Canonical.
  std::uint64_t size = 0;
  files::FileId id;
};

// What the plan has seen of a folder of originals, so that each folder is found once for all the
// photos in it.
struct SeenFolder {
  std::optional<Path> path;                   // Canonical, where the folder can be found.
  std::optional<std::optional<Drive>> drive;  // Once a file in it was found.
};

// The folders opened lately, held while photos that follow are in them too. A few at a time, since
// each holds a descriptor; photos in the order of their ids mostly come a folder after another.
constexpr std::size_t max_open_folders = 32;
using OpenFolders = std::map<Path, IoResult<files::Dir>>;

struct TrashPlan {
  // For each photo its originals, or none of them if any cannot be trashed.
  std::vector<std::vector<CheckedFile>> originals;
  std::map<std::string, TrashDrivePreview> drives;
  std::uint64_t missing_photos = 0;
  std::map<Path, std::optional<Path>> roots;  // By their paths, as canonical.
  std::map<Path, SeenFolder> folders;         // By their paths as the catalog has them.
  OpenFolders open_folders;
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

Edited<Path> joined_path(const FileRow& file) {
  const auto relative = safe_relative_path(file.rel_path, is_windows_style(file.root_path));
  if (!relative || !is_plain_root(file.root_path)) return fail(EditErrorCode::path_refused);
  return Path(file.root_path) / *relative;
}

// Nothing for an original that cannot be found; `path_refused` for one that is a link, or that
// lies outside its root. `path` is where the original is, and `entry` what stands there.
Edited<std::optional<CheckedFile>> checked_entry(const std::optional<Path>& root,
                                                 const std::optional<Path>& path,
                                                 const IoResult<files::Metadata>& entry) {
  if (!root || !path || !entry) return std::optional<CheckedFile>();
  if (*path == *root || !files::is_within(*path, *root) ||
      entry->kind == files::FileKind::symlink) {
    return fail(EditErrorCode::path_refused);
  }
  if (!entry->is_file()) return std::optional<CheckedFile>();
  return std::optional(CheckedFile{*path, entry->size, entry->id});
}

Edited<std::optional<CheckedFile>> checked_file(const FileRow& file) {
  if (file.set_aside) return std::optional<CheckedFile>();
  const Path joined = TRY(joined_path(file));
  return checked_entry(files::canonical(file.root_path).ok(), files::canonical(joined).ok(),
                       entry_at(joined));
}

// The same through what the plan has seen of its folder: a file that is no link lies where its
// folder lies.
Edited<std::optional<CheckedFile>> checked_file(const FileRow& file, TrashPlan& plan,
                                                SeenFolder*& folder) {
  if (file.set_aside) return std::optional<CheckedFile>();  // Missing, as it is to the user.
  const Path joined = TRY(joined_path(file));
  auto [root, new_root] = plan.roots.try_emplace(file.root_path);
  if (new_root) root->second = files::canonical(file.root_path).ok();
  auto [seen, new_folder] = plan.folders.try_emplace(joined.parent_path());
  if (new_folder) seen->second.path = files::canonical(joined.parent_path()).ok();
  folder = &seen->second;
  auto opened = plan.open_folders.find(joined.parent_path());
  if (opened == plan.open_folders.end()) {
    if (plan.open_folders.size() >= max_open_folders) plan.open_folders.clear();
    opened = plan.open_folders.emplace(joined.parent_path(), files::Dir::open(joined.parent_path()))
                 .first;
  }
  const std::string name = joined.filename().native();
  const IoResult<files::Dir>& dir = opened->second;
  const IoResult<files::Metadata> entry = dir ? dir->stat(name) : fail(dir.error());
  const std::optional<Path> path =
      folder->path ? std::optional(*folder->path / name) : std::nullopt;
  return checked_entry(root->second, path, entry);
}

// Whether the file is the photo that was catalogued, judged as relinking judges it: its size and
// quick fingerprint as they were recorded, and its root's volume where both it and the volume now
// at the path are known.
bool is_catalogued(const FileRow& file, const CheckedFile& found) {
  if (file.volume_uuid) {
    const files::MountTable mounts = files::read_mount_table();
    const files::Mount* mount = mounts.find(found.path);
    const std::optional<std::string> volume =
        mount != nullptr ? files::volume_id(*mount) : std::nullopt;
    if (volume && !files::same_volume_id(*volume, *file.volume_uuid)) return false;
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
  return unicode::repaired(file.filename);
}

// The first file on a drive finds out whether the drive has a trash, and the first of a folder
// which drive that is.
TrashDrivePreview& drive_of(const Path& file, SeenFolder& folder, const TrashProbe& trash,
                            TrashPlan& plan) {
  if (!folder.drive) folder.drive = trash.drive(file);
  const std::optional<Drive>& known = *folder.drive;
  const Drive drive = known.value_or(Drive{"unknown-volume", "This drive"});
  const auto [entry, is_new] = plan.drives.try_emplace(drive.key, TrashDrivePreview{drive.name});
  if (is_new && known) entry->second.support = trash.support(file);
  return entry->second;
}

Edited<void> plan_photo(const PhotoRows& photo, const TrashProbe& trash, TrashPlan& plan) {
  std::vector<CheckedFile> originals;
  std::set<TrashDrivePreview*> drives;
  for (const FileRow& file : photo.files) {
    SeenFolder* folder = nullptr;
    if (auto original = TRY(checked_file(file, plan, folder))) {
      drives.insert(&drive_of(original->path, *folder, trash, plan));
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

RemovalPreview previewed(std::span<const PhotoRows> photos, const TrashPlan& plan) {
  RemovalPreview preview = counted(photos);
  preview.unavailable_photos = plan.missing_photos;
  for (const auto& [key, drive] : plan.drives) preview.trash_drives.push_back(drive);
  for (const auto& originals : plan.originals) {
    for (const CheckedFile& file : originals) add_saturating(preview.recoverable_bytes, file.size);
  }
  return preview;
}

TrashPhotoResult untouched(const PhotoRows& photo) {
  TrashPhotoResult result{.logical_id = photo.owner_id};
  for (const FileRow& file : photo.files) {
    result.files.push_back({file.id, display_name(file)});
    if (file.id == photo.owner_id) result.name = display_name(file);
  }
  return result;
}

// What moving a photo's files did.
struct MovedPhoto {
  std::vector<bool> moved;  // By file, once the photo was begun.
  std::uint64_t bytes = 0;
  bool changed = false;
  bool refused = false;  // A path was sound a moment ago and is not now.

  bool all_moved() const {
    return !moved.empty() && std::ranges::find(moved, false) == moved.end();
  }
};

// Moves a photo's files until one fails. Each must still be the very file that was planned.
MovedPhoto move_photo(const PhotoRows& photo, std::span<const CheckedFile> planned,
                      const TrashMover& trash) {
  MovedPhoto done;
  for (std::size_t i = 0; i < planned.size(); ++i) {
    if (!is_catalogued(photo.files[i], planned[i])) {
      done.changed = true;
      return done;
    }
  }
  done.moved.assign(planned.size(), false);
  for (std::size_t i = 0; i < planned.size(); ++i) {
    const auto now = checked_file(photo.files[i]);
    if (!now) {
      done.refused = true;
      return done;
    }
    const bool unchanged = *now && (*now)->path == planned[i].path && (*now)->id == planned[i].id;
    if (!unchanged || !trash.move_to_trash((*now)->path)) return done;
    done.moved[i] = true;
    add_saturating(done.bytes, (*now)->size);
  }
  return done;
}

void record_moves(const MovedPhoto& moved, TrashPhotoResult& result) {
  result.changed = moved.changed;
  for (std::size_t i = 0; i < moved.moved.size(); ++i) {
    result.files[i].moved_to_trash = moved.moved[i];
  }
}

// How far a photo's move came by its limit.
enum class Reached {
  in_time,
  late,     // Given up on: it goes on, and `TrashPace::late` is told of its end.
  refused,  // Its drive was not answering, and nothing was begun.
};

struct Moving {
  Reached reached = Reached::refused;
  MovedPhoto moved;
};

Moving move_on_drive(const PhotoRows& photo, const std::vector<CheckedFile>& planned,
                     const std::shared_ptr<const TrashMover>& trash, const TrashPace& pace) {
  struct Handoff {
    std::optional<MovedPhoto> moved;
    bool given_up = false;
  };
  const auto handoff = std::make_shared<Guarded<Handoff>>();
  auto move = [handoff, photo, planned, trash, late = pace.late] {
    MovedPhoto moved = move_photo(photo, planned, *trash);
    if (auto waiting = handoff->lock(); !waiting->given_up) {
      waiting->moved = std::move(moved);
      return;
    }
    LateTrash ended{photo, untouched(photo), moved.all_moved()};
    record_moves(moved, ended.result);
    late(std::move(ended));
  };
  std::optional<files::Drive::Started> started =
      files::drive_of(planned.front().path)->start(pace.limit, std::move(move));
  if (!started) return {};
  (void)started->wait();
  // A move that ended since the limit passed is still the caller's.
  const auto taken = handoff->lock();
  if (taken->moved) return {Reached::in_time, std::move(*taken->moved)};
  taken->given_up = true;
  pace.given_up(photo);  // Under the hand-off, so that the move's end is told after it.
  return {Reached::late};
}

SqlResult<void> delete_photo(const TrashWriter& writer, std::span<const ImageRef> files) {
  return writer([&](sqlite::Connection& db) -> SqlResult<void> {
    sqlite::Transaction transaction = TRY(db.begin_immediate());
    TRY(delete_files_in(db, files));
    return transaction.commit();
  });
}

// How each folder of the originals to move is to be known again at an opening.
using FolderNotes = std::map<Path, std::optional<std::string>>;

void note_folders(std::span<const std::vector<CheckedFile>> originals, FolderNotes& folders) {
  const files::MountTable mounts = files::read_mount_table();
  for (const auto& files : originals) {
    for (const CheckedFile& file : files) {
      const auto [entry, is_new] = folders.try_emplace(file.path.parent_path());
      if (!is_new) continue;
      const IoResult<files::Dir> dir = files::Dir::open(entry->first);
      const auto identity = dir ? files::SourceIdentity::of_dir(*dir, mounts) : fail(dir.error());
      if (identity) entry->second = json::write(*identity);
    }
  }
}

// What the looks at the photos of one drive found: each one's originals to move, or none, and
// their folders.
struct DrivePlan {
  std::vector<std::vector<CheckedFile>> originals;
  FolderNotes folders;
};

Edited<DrivePlan> plan_on(std::span<const PhotoRows> photos, const TrashProbe& trash) {
  DrivePlan found{TRY(trash_plan(photos, trash)).originals};
  note_folders(found.originals, found.folders);
  return found;
}

// The photos by the drive of their first file as the catalog places it, which no drive is asked:
// by its whole path, since a drive mounted inside a library folder holds what lies on it. A path
// that is refused is placed by its root, and refused again by the move.
std::map<files::DriveRef, std::vector<std::size_t>> by_drive(std::span<const PhotoRows> photos) {
  std::map<files::DriveRef, std::vector<std::size_t>> found;
  const files::MountTable mounts = files::read_mount_table();
  for (std::size_t i = 0; i < photos.size(); ++i) {
    Path where;
    if (!photos[i].files.empty()) {
      const FileRow& first = photos[i].files.front();
      where = joined_path(first).value_or(Path(first.root_path));
    }
    found[files::drives().of(where, mounts)].push_back(i);
  }
  return found;
}

// Each photo's originals to move, found through each drive within `limit`: nothing for one whose
// drive did not answer.
struct Planned {
  std::vector<std::optional<std::vector<CheckedFile>>> originals;
  FolderNotes folders;

  bool moves_nothing() const {
    return std::ranges::all_of(originals,
                               [](const auto& files) { return !files || files->empty(); });
  }
};

Edited<Planned> plan_on_drives(std::span<const PhotoRows> photos,
                               const std::shared_ptr<const TrashMover>& trash, Duration limit) {
  Planned planned{std::vector<std::optional<std::vector<CheckedFile>>>(photos.size())};
  for (const auto& [drive, indices] : by_drive(photos)) {
    std::vector<PhotoRows> group;
    for (const std::size_t i : indices) group.push_back(photos[i]);
    std::optional<Edited<DrivePlan>> found =
        drive->call(limit, [group = std::move(group), trash] { return plan_on(group, *trash); });
    if (!found) continue;
    DrivePlan plan = TRY(std::move(*found));
    for (std::size_t j = 0; j < indices.size(); ++j) {
      planned.originals[indices[j]] = std::move(plan.originals[j]);
    }
    planned.folders.merge(plan.folders);
  }
  return planned;
}

// On the disk before any file moves, so that an opening after a power cut knows which photos to
// finish.
SqlResult<void> note_pending(const TrashWriter& writer, std::span<const PhotoRows> photos,
                             const Planned& planned) {
  if (planned.moves_nothing()) return {};
  return writer([&](sqlite::Connection& db) {
    return write_durably(db, [&]() -> SqlResult<void> {
      for (std::size_t i = 0; i < photos.size(); ++i) {
        if (!planned.originals[i]) continue;
        for (std::size_t j = 0; j < planned.originals[i]->size(); ++j) {
          const CheckedFile& file = (*planned.originals[i])[j];
          TRY(db.execute(R"(
              INSERT OR REPLACE INTO trash_pending (image_id, photo_id, path, device, folder)
              VALUES (?1, ?2, ?3, ?4, ?5))",
                         photos[i].files[j].id, photos[i].owner_id, file.path.native(),
                         static_cast<std::int64_t>(file.id.device),
                         planned.folders.at(file.path.parent_path())));
        }
      }
      return SqlResult<void>();
    });
  });
}

SqlResult<void> drop_notes_of(sqlite::Connection& db, const PhotoRows& photo) {
  for (const FileRow& file : photo.files) {
    TRY(db.execute("DELETE FROM trash_pending WHERE image_id = ?1", file.id));
  }
  return {};
}

// The photos that `kept` names keep their notes: the one that stopped the move, for the next
// opening to finish, and those whose move goes on past its limit. If this fails too, that opening
// finds the others' files in place and drops their notes.
void drop_pending(const TrashWriter& writer, std::span<const PhotoRows> photos,
                  const std::vector<bool>& kept) {
  (void)writer([&](sqlite::Connection& db) -> SqlResult<void> {
    sqlite::Transaction transaction = TRY(db.begin_immediate());
    for (std::size_t i = 0; i < photos.size(); ++i) {
      if (!kept[i]) TRY(drop_notes_of(db, photos[i]));
    }
    return transaction.commit();
  });
}

struct PendingFile {
  ImageId image_id = 0;
  ImageId photo_id = 0;
  std::string path;
  std::int64_t device = 0;
  std::optional<std::string> folder;
};

// What an opening can tell of a file that a cut-off move was to take.
enum class Pending {
  moved,   // Gone from a folder that is there: the move went through.
  stayed,  // In its folder still.
  unseen,  // Its folder is not there, or is another: its drive may be away, or mounted elsewhere.
};

bool is_noted_folder(const PendingFile& file, const Path& folder, const files::MountTable& mounts) {
  const IoResult<files::Dir> dir = files::Dir::open(folder);
  if (!dir) return false;
  if (!file.folder) {
    const IoResult<files::Metadata> found = dir->metadata();
    return found && found->id.device == static_cast<std::uint64_t>(file.device);
  }
  const auto noted = json::read<files::SourceIdentity>(*file.folder);
  const IoResult<files::SourceIdentity> found = files::SourceIdentity::of_dir(*dir, mounts);
  return noted && found && found->same_across_mounts(*noted);
}

Pending judge(const PendingFile& file, const files::MountTable& mounts) {
  const Path path(file.path);
  if (!is_noted_folder(file, path.parent_path(), mounts)) return Pending::unseen;
  const IoResult<files::Metadata> entry = entry_at(path);
  if (entry) return Pending::stayed;
  return entry.error().kind == IoErrorKind::not_found ? Pending::moved : Pending::unseen;
}

// The same through the file's drive, which an opening waits for only within a look's limit: a
// move given up on may still be under way there.
Pending judge_within(const PendingFile& file, const files::MountTable& mounts) {
  return files::drives()
      .of(Path(file.path), mounts)
      ->call(files::location_look_limit, [file, mounts] { return judge(file, mounts); })
      .value_or(Pending::unseen);
}

}  // namespace

Edited<RemovalPreview> preview_remove(sqlite::Connection& db, ImageIds selection) {
  const std::vector<PhotoRows> photos = TRY(removable_photos(db, selection));
  return counted(photos);
}

Edited<RemovalPreview> preview_trash(sqlite::Connection& db, ImageIds selection,
                                     const TrashProbe& trash) {
  const std::vector<PhotoRows> photos = TRY(removable_photos(db, selection));
  return previewed(photos, TRY(trash_plan(photos, trash)));
}

Edited<RemovalPreview> preview_trash(std::span<const PhotoRows> photos,
                                     std::shared_ptr<const TrashProbe> trash, Duration limit) {
  RemovalPreview preview = counted(photos);
  std::map<std::string, std::size_t> drives;  // Their places in the preview, by their keys.
  for (const auto& [drive, indices] : by_drive(photos)) {
    std::vector<PhotoRows> group;
    for (const std::size_t i : indices) group.push_back(photos[i]);
    std::optional<Edited<RemovalPreview>> found =
        drive->call(limit, [group = std::move(group), trash]() -> Edited<RemovalPreview> {
          return previewed(group, TRY(trash_plan(group, *trash)));
        });
    if (!found) {
      preview.unavailable_photos += indices.size();
      continue;
    }
    const RemovalPreview part = TRY(std::move(*found));
    preview.unavailable_photos += part.unavailable_photos;
    add_saturating(preview.recoverable_bytes, part.recoverable_bytes);
    for (const TrashDrivePreview& seen : part.trash_drives) {
      const auto [place, is_new] = drives.try_emplace(seen.name, preview.trash_drives.size());
      if (is_new) {
        preview.trash_drives.push_back(seen);
      } else {
        preview.trash_drives[place->second].photo_count += seen.photo_count;
      }
    }
  }
  return preview;
}

Edited<TrashOutcome> move_to_trash(std::span<const PhotoRows> photos,
                                   std::shared_ptr<const TrashMover> trash,
                                   const TrashWriter& writer, const TrashPace& pace) {
  const Planned planned = TRY(plan_on_drives(photos, trash, pace.limit));
  TRY(note_pending(writer, photos, planned));
  TrashOutcome outcome;
  std::vector<bool> kept(photos.size(), false);  // Their notes.
  for (std::size_t i = 0; i < photos.size(); ++i) {
    outcome.photos.push_back(untouched(photos[i]));
    outcome.photos[i].not_answering = !planned.originals[i];
  }

  for (std::size_t i = 0; i < photos.size(); ++i) {
    if (!planned.originals[i] || planned.originals[i]->empty()) continue;
    if (pace.leaving.is_cancelled()) break;
    TrashPhotoResult& result = outcome.photos[i];
    pace.photo_begins();
    const Moving moving = move_on_drive(photos[i], *planned.originals[i], trash, pace);
    if (moving.reached != Reached::in_time) {
      result.not_answering = true;
      kept[i] = moving.reached == Reached::late;
      pace.photo_ends();
      continue;
    }
    record_moves(moving.moved, result);
    add_saturating(outcome.moved_bytes, moving.moved.bytes);
    if (!moving.moved.all_moved()) {
      pace.photo_ends();
      if (moving.moved.refused) break;  // Touch nothing more.
      continue;
    }
    const std::vector<ImageRef> files = files_of({&photos[i], 1});
    SqlResult<void> deleted = delete_photo(writer, files);
    pace.photo_ends();  // Only now, since a quit before its rows have gone would split it too.
    if (!deleted) {
      outcome.stopped = TrashStop{i, std::move(deleted.error())};
      kept[i] = true;
      break;
    }
    result.removed_from_catalog = true;
    outcome.removed.insert(outcome.removed.end(), files.begin(), files.end());
  }
  if (!planned.moves_nothing()) drop_pending(writer, photos, kept);
  return outcome;
}

Edited<TrashOutcome> move_to_trash(sqlite::Connection& db, ImageIds selection,
                                   const TrashMover& trash, const TrashWriter& writer) {
  const std::vector<PhotoRows> photos = TRY(removable_photos(db, selection));
  // The caller's, who waits for every move to end.
  const std::shared_ptr<const TrashMover> borrowed(std::shared_ptr<void>(), &trash);
  return move_to_trash(photos, borrowed, writer, TrashPace{.limit = std::chrono::hours(24)});
}

SqlResult<void> settle_late_trash(const TrashWriter& writer, const LateTrash& late) {
  return writer([&](sqlite::Connection& db) -> SqlResult<void> {
    sqlite::Transaction transaction = TRY(db.begin_immediate());
    if (late.all_moved) TRY(delete_files_in(db, files_of({&late.photo, 1})));
    TRY(drop_notes_of(db, late.photo));
    return transaction.commit();
  });
}

// A photo whose folders are all there is settled: it leaves the catalog if all its files went,
// and stays if one did not. One with a folder out of sight keeps its notes for a later opening.
SqlResult<std::size_t> finish_cut_off_trash(sqlite::Connection& db) {
  const auto noted = TRY(db.all<PendingFile>(R"(
      SELECT image_id, photo_id, path, device, folder FROM trash_pending ORDER BY photo_id)"));
  if (noted.empty()) return std::size_t{0};
  const files::MountTable mounts = files::read_mount_table();
  std::map<ImageId, Pending> photos;  // The least settled of each photo's files.
  for (const PendingFile& file : noted) {
    const auto [entry, is_new] = photos.try_emplace(file.photo_id, Pending::moved);
    entry->second = std::max(entry->second, judge_within(file, mounts));
  }
  std::vector<ImageRef> finished;
  for (const PendingFile& file : noted) {
    if (photos[file.photo_id] != Pending::moved) continue;
    const auto uid =
        TRY(db.optional<std::string>("SELECT uid FROM images WHERE id = ?1", file.image_id));
    if (uid) finished.push_back({file.image_id, *uid});
  }
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  if (!finished.empty()) TRY(delete_files_in(db, finished));
  for (const auto& [photo, pending] : photos) {
    if (pending == Pending::unseen) continue;
    TRY(db.execute("DELETE FROM trash_pending WHERE photo_id = ?1", photo));
  }
  TRY(transaction.commit());
  return std::ranges::count(photos | std::views::values, Pending::moved);
}

}  // namespace vorlen::catalog
