#pragma once

#include "files/library_roots.h"
#include "files/pinned_source.h"
#include "handoff/writer/error.h"

namespace vorlen::handoff {

// What a file looked like when the hand-off was planned.
struct SourceStamp {
  std::uint64_t bytes = 0;
  std::int64_t modified_seconds = 0;
  std::uint32_t modified_nanos = 0;
  std::optional<std::array<std::uint64_t, 2>>
      file_id;  // Device and inode, as `StableIds` has them.

  bool operator==(const SourceStamp&) const = default;
};
JSON_RECORD(SourceStamp, bytes, modified_seconds, modified_nanos, file_id);

struct CapturedSource;

// Where the root of a file that could not be read stands: a drive that is gone is to be connected
// again, one that does not answer is connected and has only to answer.
enum class SourceReach { reachable, gone, not_answering };

// A file that outputs are made from. One that differs from its stamp is `source_changed`.
struct PlannedSource {
  std::int64_t root_id = 0;
  std::string rel_path;
  SourceStamp stamp;

  static WriterResult<PlannedSource> capture(
      const files::LibraryRoots& roots, std::int64_t root_id, std::string rel_path,
      const files::MountTable& mounts = files::read_mount_table());
  // The same, with the file still open, in one opening and two looks at it.
  static WriterResult<CapturedSource> capture_open(const files::LibraryRoots& roots,
                                                   std::int64_t root_id, std::string rel_path,
                                                   const files::MountTable& mounts);

  // Opens the file and checks it.
  WriterResult<files::PinnedSource> pin(const files::LibraryRoots& roots) const;
  WriterResult<void> check(const files::PinnedSource& file) const;
  // All of it, checked before and after.
  WriterResult<Bytes> read(const files::LibraryRoots& roots,
                           std::uint64_t cap = files::max_source_bytes) const;

  // Whether its root can still be reached: it may be gone although it was once opened, or its
  // drive may not answer in time.
  SourceReach reach(const files::LibraryRoots& roots) const;
  // The drive that holds it, by where its root is open; null where the root cannot be had, and
  // whatever is asked of the file then fails as that does.
  files::DriveRef drive(const files::LibraryRoots& roots) const;
};
JSON_RECORD(PlannedSource, root_id, rel_path, stamp);

// A file as it was stamped, held open, so that what else is read of it is read of the same file.
struct CapturedSource {
  PlannedSource source;
  files::PinnedSource file;
};

}  // namespace vorlen::handoff
