/*
 * Tells whether two folders overlap, from three kinds of evidence: their resolved paths, the file
 * ids of the folders above them, and their places on a network share. Ids catch what text cannot,
 * such as a bind mount, and share paths catch one share mounted twice. `source_overlap_within`
 * gathers what needs the disk into a `Looked` for each side before it judges, and falls back on
 * the text of the paths when the source gives no answer.
 */
#include "files/overlap.h"

#include <algorithm>

#include "base/text.h"
#include "files/drive.h"
#include "files/paths.h"

namespace vorlen::files {
namespace {

// The path on the server, less the server's name, since one server goes by many.
std::optional<Path> share_path(const Path& path, const MountTable& table) {
  const Mount* mount = table.find(path);
  if (mount == nullptr || !mount->is_network()) return std::nullopt;
  const std::string_view device = mount->device;  // "//server/share" or "server:/export"
  // The search starts past a leading "//", so "//nas/Photos" gives "/Photos". For "2024/May" below
  // its mount point the result is "/photos/2024/may", which lies within "/photos/2024" of another
  // mount.
  const std::size_t start = device.find('/', device.starts_with("//") ? 2 : 0);
  const Path share = start == std::string_view::npos ? device : device.substr(start);
  return text::ascii_lower(
      (share / relative_below(path, mount->mount_point).value_or(Path())).native());
}

std::optional<Path> resolve(const Path& path) {
  // With an empty table no mount point counts as an automount, so the resolving goes on through
  // one.
  const std::optional<ResolvedPath> resolved = resolve_without_network(path, {});
  return resolved ? std::optional(resolved->path) : std::nullopt;
}

// The folder at `path`, or else the nearest one above it that exists.
std::vector<FileId> lineage_of_nearest(const Path& path) {
  // A destination may not exist yet: for "/a/b/new" this gives the lineage of "/a/b". The climb
  // ends at the root, which has no relative path.
  if (const IoResult<Dir> dir = Dir::open(path)) return lineage(*dir);
  return path.has_relative_path() ? lineage_of_nearest(path.parent_path()) : std::vector<FileId>();
}

bool holds_by_identity(const Path& folder, const Path& inner) {
  // A folder that cannot be looked up has no id to compare, so it holds nothing.
  const IoResult<Metadata> outer = stat_path(folder);
  return outer && std::ranges::count(lineage_of_nearest(inner), outer->id) > 0;
}

}  // namespace

bool overlap_by_identity(const Path& a, const Path& b) {
  return holds_by_identity(a, b) || holds_by_identity(b, a);
}

namespace {

bool overlap_locally(const Path& a, const Path& b) {
  return paths_overlap(a, b) || overlap_by_identity(a, b);
}

}  // namespace

// The folder's own id comes first and the topmost last; the checks rely on that order.
std::vector<FileId> lineage(const Dir& dir) {
  std::vector<FileId> ids;
  for (IoResult<Dir> current = dir.duplicate(); current; current = current->parent()) {
    const IoResult<Metadata> found = current->metadata();
    // The root is its own parent, so a repeated id marks the top. A failed look also ends the
    // climb and leaves the lineage short.
    if (!found || (!ids.empty() && ids.back() == found->id)) break;
    ids.push_back(found->id);
  }
  return ids;
}

bool handle_overlaps_source(const Dir& dir, const Path& other) {
  const IoResult<Dir> other_dir = Dir::open(other);
  if (!other_dir) return false;
  const std::vector<FileId> ours = lineage(dir);
  const std::vector<FileId> theirs = lineage(*other_dir);
  // `front()` is the folder itself, so a match means that one is the other or lies above it.
  // "/a/b" and "/a/c" share "/a" in their lineages, yet neither front is in the other's.
  return !ours.empty() && !theirs.empty() &&
         (std::ranges::count(ours, theirs.front()) > 0 ||
          std::ranges::count(theirs, ours.front()) > 0);
}

bool overlap_on_share(const Path& a, const Path& b, const MountTable& table) {
  const std::optional<Path> first = share_path(a, table);
  const std::optional<Path> second = share_path(b, table);
  return first && second && paths_overlap(*first, *second);
}

bool copy_destination_overlaps_source(const Path& source, const Path& destination,
                                      const MountTable& table) {
  const std::optional<Path> from = resolve(source);
  const std::optional<Path> to = resolve(destination);
  // A path that cannot be resolved counts as overlapping, so doubt speaks against the copy.
  return !from || !to || overlap_locally(*from, *to) || overlap_on_share(*from, *to, table);
}

bool overlaps_only_by_share(const Path& source, const Path& destination, const MountTable& table) {
  const std::optional<Path> from = resolve(source);
  const std::optional<Path> to = resolve(destination);
  // Here an unresolved path gives false, since nothing shows that the share is the only overlap.
  return from && to && !overlap_locally(*from, *to) && overlap_on_share(*from, *to, table);
}

namespace {

// What the overlap checks look at of one folder, gathered on the thread that may wait on its drive.
struct Looked {
  std::optional<Path> resolved;
  std::optional<FileId> id;       // Of the resolved folder, where it is there.
  std::vector<FileId> nearest;    // The lineage of it, or of the nearest folder above it.
  std::vector<FileId> by_handle;  // The lineage of the folder opened as it is named.
};

Looked look_at(const Path& path, const Dir* opened) {
  Looked looked{resolve(path)};
  if (looked.resolved) {
    if (const IoResult<Metadata> found = stat_path(*looked.resolved)) looked.id = found->id;
    looked.nearest = lineage_of_nearest(*looked.resolved);
  }
  // A handle that the caller already holds is used as it is, so the ids are those of that very
  // folder even if its path now leads elsewhere.
  if (opened != nullptr) {
    looked.by_handle = lineage(*opened);
  } else if (const IoResult<Dir> dir = Dir::open(path)) {
    looked.by_handle = lineage(*dir);
  }
  return looked;
}

bool holds(const Looked& outer, const Looked& inner) {
  return outer.id && std::ranges::count(inner.nearest, *outer.id) > 0;
}

// As `copy_destination_overlaps_source`, `overlaps_only_by_share` and `handle_overlaps_source`
// judge.
SourceOverlap judge(const Looked& source, const Looked& destination, bool by_handle,
                    const MountTable& table) {
  if (!source.resolved || !destination.resolved) return SourceOverlap::overlaps;
  const Path& from = *source.resolved;
  const Path& to = *destination.resolved;
  // These come before the share check, so `same_share` is left for folders that only the share
  // path connects.
  if (paths_overlap(from, to) || holds(source, destination) || holds(destination, source)) {
    return SourceOverlap::overlaps;
  }
  const std::vector<FileId>& ours = destination.by_handle;
  const std::vector<FileId>& theirs = source.by_handle;
  // `look_at` fills the handle lineages in either case; `by_handle` decides whether they count.
  if (by_handle && !ours.empty() && !theirs.empty() &&
      (std::ranges::count(ours, theirs.front()) > 0 ||
       std::ranges::count(theirs, ours.front()) > 0)) {
    return SourceOverlap::overlaps;
  }
  return overlap_on_share(from, to, table) ? SourceOverlap::same_share : SourceOverlap::apart;
}

}  // namespace

// The limit covers only the look at the source; the destination's takes as long as its drive does.
SourceOverlap source_overlap_within(Duration limit, const Path& source, const Path& destination,
                                    const MountTable& table, const Dir* destination_dir) {
  // The destination on the caller's thread, the source on its drive's.
  const Looked there = look_at(destination, destination_dir);
  // The lambda holds its own copy of `source`, so it needs nothing of the caller's while it runs
  // on another thread.
  const std::optional<Looked> from =
      drive_of(source)->call(limit, [source] { return look_at(source, nullptr); });
  if (from) return judge(*from, there, destination_dir != nullptr, table);
  // Without the look, links and ids are unknown, so both paths are compared as they were given.
  if (paths_overlap(source, destination)) return SourceOverlap::overlaps;
  return overlap_on_share(source, destination, table) ? SourceOverlap::same_share
                                                      : SourceOverlap::apart;
}

}  // namespace vorlen::files
