#pragma once

#include "base/clock.h"
#include "files/dir.h"
#include "files/mounts.h"

// Whether two folders are the same or one holds the other, however differently they are named.
namespace vorlen::files {

// The folder itself, then each folder above it as far as they can be opened.
std::vector<FileId> lineage(const Dir& dir);

// By device and inode, which sees through links and bind mounts. False if `other` cannot be opened.
bool handle_overlaps_source(const Dir& dir, const Path& other);

// By device and inode alone, which sees one folder at two paths: a bind mount, or a drive mounted
// twice. A folder that is not there holds nothing.
bool overlap_by_identity(const Path& a, const Path& b);

// By their places on one network share, which can be mounted twice. The paths must be resolved.
bool overlap_on_share(const Path& a, const Path& b, const MountTable& table);

// By path, identity or share. Neither need exist yet, and what cannot be resolved overlaps.
bool copy_destination_overlaps_source(const Path& source, const Path& destination,
                                      const MountTable& table = read_mount_table());
// Only the share says so, so the two may or may not be one place.
bool overlaps_only_by_share(const Path& source, const Path& destination, const MountTable& table);

// How a destination lies to a source of its copies.
enum class SourceOverlap { apart, same_share, overlaps };
// By `copy_destination_overlaps_source` and `overlaps_only_by_share`, and by `destination_dir`'s
// handle where one is given, with the source looked at through its drive within `limit`. A source
// whose drive does not answer by then is judged by its stored path and its place on a share, as
// one whose drive is away: it holds up no choice of a folder elsewhere.
SourceOverlap source_overlap_within(Duration limit, const Path& source, const Path& destination,
                                    const MountTable& table, const Dir* destination_dir = nullptr);

}  // namespace vorlen::files
