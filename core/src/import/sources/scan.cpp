#include "import/sources/scan.h"

#include <algorithm>
#include <set>

#include "base/text.h"
#include "base/unicode.h"
#include "files/contained.h"
#include "files/drive.h"
#include "import/relative_path.h"

namespace vorlen::import {
namespace {

using files::DirEntry;
using files::FileKind;

// Bounds the tally on a disk full of names like "backup.000001".
constexpr std::size_t max_tallied_extensions = 1000;

bool holds_selects_marker(const std::vector<DirEntry>& entries) {
  return std::ranges::any_of(entries, [](const DirEntry& entry) {
    return entry.kind == FileKind::regular && entry.name == selects_marker;
  });
}

// Sorts the entries of one folder into its listing, its subfolders and the counters.
class FolderSorter {
 public:
  FolderSorter(std::string folder, WalkMode mode, ScanCounts& counts)
      : mode_(mode), counts_(counts) {
    listing.folder = std::move(folder);
  }

  void sort(std::vector<DirEntry> entries) {
    std::ranges::sort(entries, {}, &DirEntry::name);
    for (DirEntry& entry : entries) add(std::move(entry));
    std::ranges::stable_sort(listing.photos, {}, &Found::stem);

    ++counts_.directories;
    counts_.entries += entries.size();
    counts_.largest_folder = std::max<std::uint64_t>(counts_.largest_folder,
                                                     listing.photos.size() + listing.others.size());
  }

  DirListing listing;
  std::vector<std::string> subfolders;

 private:
  void add(DirEntry entry) {
    if (mode_ == WalkMode::card && is_card_housekeeping(entry.name)) {
      ++counts_.excluded;
    } else if (entry.kind == FileKind::symlink) {
      ++counts_.symlinks;
    } else if (is_skipped(entry)) {
      ++counts_.hidden;
    } else if (entry.kind == FileKind::other || !unicode::is_valid(entry.name)) {
      counts_.unhandled.add(path_of(unicode::repaired(entry.name)));
    } else if (entry.kind == FileKind::directory) {
      subfolders.push_back(path_of(entry.name));
    } else {
      add_file(std::move(entry.name));
    }
  }

  // A card is about to be formatted, so even a hidden file on it is worth a copy.
  bool is_skipped(const DirEntry& entry) const {
    if (entry.kind == FileKind::directory) return is_skipped_directory(entry.name);
    return mode_ != WalkMode::card && entry.name.starts_with('.');
  }

  void add_file(std::string name) {
    switch (classify_file(name)) {
      case FileClass::photo: return add_photo(std::move(name));
      case FileClass::sidecar: return add_sidecar(std::move(name));
      case FileClass::video: return add_other(std::move(name), counts_.videos);
      case FileClass::unsupported_still:
        return add_other(std::move(name), counts_.unsupported_stills);
      case FileClass::other: return add_other(std::move(name), counts_.other_files);
    }
  }

  void add_photo(std::string name) {
    const ImageFormat format = photo_format_of(name).value();
    listing.photos.push_back({std::move(name), format});
  }

  void add_sidecar(std::string name) {
    ++counts_.sidecars;
    if (mode_ != WalkMode::photos) listing.others.push_back({std::move(name), true});
  }

  void add_other(std::string name, std::uint64_t& card_tally) {
    if (mode_ == WalkMode::card) {
      ++card_tally;
      listing.others.push_back({std::move(name), false});
      return;
    }
    counts_.unsupported.add(path_of(name));
    auto& tally = counts_.unsupported_extensions;
    const std::string extension = text::ascii_lower(extension_of(name));
    if (tally.size() < max_tallied_extensions || tally.contains(extension)) ++tally[extension];
  }

  std::string path_of(std::string_view name) const { return join_path(listing.folder, name); }

  WalkMode mode_;
  ScanCounts& counts_;
};

struct Listed {
  files::FileId id;
  std::vector<DirEntry> entries;
};

IoResult<Listed> list_folder(const files::Dir& dir, std::string_view path) {
  const files::Dir folder = TRY(dir.open_dir(path));
  return Listed{TRY(files::dir_identity(folder)), TRY(folder.list())};
}

// How long a listing of a folder on a drive mounted inside the tree may take there.
constexpr auto mounted_inside_limit = std::chrono::seconds(30);

// Where the walk's folders lie, by the mount table, which no drive is asked: a drive mounted inside
// the tree holds what lies on it, and is listed through that drive, so that one that hangs is
// told as a folder that could not be read rather than holding the walk.
class MountedInside {
 public:
  explicit MountedInside(const files::Dir& dir) : mounts_(files::read_mount_table()) {
    if (const IoResult<Path> top = dir.path()) {
      top_ = *top;
      home_ = files::drives().of(*top, mounts_);
    }
  }

  IoResult<Listed> list(const files::Dir& dir, std::string_view path) const {
    const files::DriveRef drive =
        home_ ? files::drives().of(*top_ / std::string(path), mounts_) : nullptr;
    if (!drive || drive == home_) return list_folder(dir, path);
    std::shared_ptr<const files::Dir> own = std::make_shared<files::Dir>(TRY(dir.duplicate()));
    return drive
        ->call(mounted_inside_limit,
               [own, path = std::string(path)] { return list_folder(*own, path); })
        .value_or(fail(IoError{IoErrorKind::timed_out}));
  }

 private:
  files::MountTable mounts_;
  std::optional<Path> top_;
  files::DriveRef home_;
};

}  // namespace

std::string_view Found::stem() const {
  return stem_of(name);
}

ImportResult<bool> walk_in(const files::Dir& dir, WalkMode mode, const WalkScope& scope,
                           const CancellationToken& cancel, ScanCounts& counts,
                           const ListingVisitor& visit) {
  std::vector<std::string> to_visit{scope.start};
  // A folder mounted a second time inside the tree has another path but the same identity, and
  // its photos are walked once.
  std::set<files::FileId> seen;
  const MountedInside mounted(dir);
  while (!to_visit.empty()) {
    if (cancel.is_cancelled()) return false;
    std::string folder = std::move(to_visit.back());
    to_visit.pop_back();
    if (folder == scope.leave_out) continue;

    auto listed = mounted.list(dir, path_below(scope.handle_folder, folder).value());
    if (!listed) {
      counts.unreadable_folders.add(std::move(folder));
    } else if (!seen.insert(listed->id).second) {
      continue;
    } else if (folder != scope.handle_folder && holds_selects_marker(listed->entries)) {
      counts.handoff_folders.add(std::move(folder));
    } else {
      FolderSorter sorter(std::move(folder), mode, counts);
      sorter.sort(std::move(listed->entries));
      if (!TRY(visit(sorter.listing))) return false;
      to_visit.insert(to_visit.end(), sorter.subfolders.rbegin(), sorter.subfolders.rend());
    }
  }
  return true;
}

}  // namespace vorlen::import
