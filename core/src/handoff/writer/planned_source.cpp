/*
 * Stamps a library file when a hand-off is planned, and later shows whether an opened file still
 * carries that stamp. Capturing pins the file under its root and takes length, modification time
 * and stable id from the open handle. Pinning again builds a second stamp the same way and
 * compares the two, and reading does so once before and once after the bytes are fetched. The
 * question of reach looks at the root alone, to tell a drive that is gone from one that is slow to
 * answer.
 */
#include "handoff/writer/planned_source.h"

#include "files/contained.h"

namespace vorlen::handoff {
namespace {

using files::LibraryRoots;
using files::PinnedSource;

WriterResult<SourceStamp> stamp_of(const PinnedSource& file, const files::MountTable& mounts) {
  const auto [content, live_id] = TRY(file.identity_and_id());
  // A file that has been deleted is on no volume.
  const auto ids =
      TRY(files::StableIds::of(file.file(), mounts).or_error(WriterFault::source_changed));
  // The stamp has to hold the stable id, as it is compared later with one made from a mount table
  // read afresh.
  const files::FileId id = ids.stable(live_id);
  return SourceStamp{content.length, content.modified.seconds, content.modified.nanos,
                     std::array{id.device, id.inode}};
}

}  // namespace

WriterResult<PlannedSource> PlannedSource::capture(const LibraryRoots& roots, std::int64_t root_id,
                                                   std::string rel_path,
                                                   const files::MountTable& mounts) {
  return TRY(capture_open(roots, root_id, std::move(rel_path), mounts)).source;
}

WriterResult<CapturedSource> PlannedSource::capture_open(const LibraryRoots& roots,
                                                         std::int64_t root_id, std::string rel_path,
                                                         const files::MountTable& mounts) {
  PinnedSource file = TRY(PinnedSource::pin(*TRY(roots.get(root_id)), rel_path));
  const SourceStamp stamp = TRY(stamp_of(file, mounts));
  return CapturedSource{PlannedSource{root_id, std::move(rel_path), stamp}, std::move(file)};
}

WriterResult<PinnedSource> PlannedSource::pin(const LibraryRoots& roots) const {
  PinnedSource file = TRY(PinnedSource::pin(*TRY(roots.get(root_id)), rel_path));
  TRY(check(file));
  return file;
}

WriterResult<void> PlannedSource::check(const PinnedSource& file) const {
  // The whole stamp is compared: a file of the same length and id whose time differs by one
  // nanosecond is refused.
  if (TRY(stamp_of(file, files::read_mount_table())) != stamp)
    return fail(WriterFault::source_changed);
  return {};
}

WriterResult<Bytes> PlannedSource::read(const LibraryRoots& roots, std::uint64_t cap) const {
  const PinnedSource file = TRY(pin(roots));
  Bytes bytes = TRY(file.read_bytes(cap));
  // This second look catches a file that was changed while it was being read. The size test below
  // also refuses a read that came back with another length than the stamp, such as 4096 bytes for
  // a stamp of 5000.
  TRY(check(file));
  if (bytes.size() != stamp.bytes) return fail(WriterFault::source_changed);
  return bytes;
}

files::DriveRef PlannedSource::drive(const LibraryRoots& roots) const {
  const files::SourceResult<files::RootHandle> root = roots.get(root_id);
  return root ? files::drive_of(**root, Path(rel_path)) : nullptr;
}

// A handle outlives its drive, but its path then leads elsewhere or nowhere.
SourceReach PlannedSource::reach(const LibraryRoots& roots) const {
  const files::SourceResult<files::RootHandle> root = roots.get(root_id);
  if (!root) {
    // A root that its drive has still to open, after the table was set anew, waits on it too.
    const bool waits = root.error().kind == files::SourceGuardError::Kind::root_not_answering ||
                       roots.is_opening(root_id);
    return waits ? SourceReach::not_answering : SourceReach::gone;
  }
  const IoResult<Path> path = (*root)->path();
  if (!path) return SourceReach::gone;
  const IoResult<files::Metadata> there = files::stat_path(*path);
  // Another drive mounted at the same path has another identity and so counts as gone. The same
  // goes for a handle whose identity cannot be read, as an empty `ok()` equals no id.
  const bool same = there && files::dir_identity(**root).ok() == there->id;
  return same ? SourceReach::reachable : SourceReach::gone;
}

}  // namespace vorlen::handoff
