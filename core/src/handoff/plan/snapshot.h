#pragma once

#include <map>
#include <span>

#include "catalog/store/image_source.h"
#include "files/name_rules.h"
#include "handoff/plan/changed_original.h"
#include "handoff/plan/model.h"
#include "handoff/writer/planned_source.h"
#include "preview/containers/orientation.h"

// All that a hand-off reads from the catalog. Nothing here writes.
namespace vorlen::handoff {

struct SnapshotError {
  enum class Kind { sqlite, query, not_logical_photo, not_found, no_shoot_root };

  Kind kind;
  std::optional<sqlite::Error> sql;

  SnapshotError(Kind kind) : kind(kind) {}
  SnapshotError(sqlite::Error error) : kind(Kind::sqlite), sql(std::move(error)) {}
  SnapshotError(const catalog::QueryError&) : kind(Kind::query) {}
};

template <class T>
using SnapshotResult = Result<T, SnapshotError>;

// Where the catalog says a member's file lies, and what the import found there.
struct MemberLocation {
  std::int64_t root_id = 0;
  std::string relative_path;
  bool missing = false;  // So is a member set aside, which has no path.
  bool set_aside = false;
  std::optional<std::uint64_t> size;
  std::optional<std::string> quick_fp;  // Once the identity check has taken it.
  ImportedFacts facts;
};

struct Snapshot {
  Photo photo;
  std::map<std::int64_t, PlannedSource> sources;  // Of the members that are available, by id.
  std::vector<Path> files;                        // In the order of the members.
  std::vector<MemberLocation> locations;          // The same.
  std::vector<std::string> keywords;
  // Of the members that have one, by id: the path of whatever stands where the XMP sidecar
  // belongs, in any case of its extension.
  std::map<std::int64_t, std::string> sidecars;
  // Of a turned photo's available members, by id: the orientation that each file states.
  std::map<std::int64_t, preview::Orientation> own_orientations;
};

// What the looks at the files of one plan share: the mounts, read once, and the sidecars of each
// folder, listed once for all the photos in it.
class FileLooks {
 public:
  // The names of a folder's sidecars, by the name with the extension in lower case, and folded as
  // the folder's volume folds names: a card that ignores case finds `img_0001.xmp` for
  // `IMG_0001.CR3`.
  struct FolderSidecars {
    files::NameRules rules;
    std::map<std::string, std::string> names;
  };

  explicit FileLooks(files::MountTable mounts = files::read_mount_table())
      : mounts_(std::move(mounts)) {}

  const files::MountTable& mounts() const { return mounts_; }
  // The relative path of whatever stands where the file's sidecar belongs. A folder that cannot
  // be listed has none.
  std::optional<std::string> sidecar_of(const files::LibraryRoots& roots, std::int64_t root_id,
                                        std::string_view rel_path);

 private:
  files::MountTable mounts_;
  std::map<std::pair<std::int64_t, std::string>, FolderSidecars> sidecars_;
};

FileKind kind_of_file(std::string_view filename, std::string_view file_type);

// `id` is a logical photo's, which is its owning image's.
SnapshotResult<Snapshot> snapshot_photo(
    sqlite::Connection& db, const files::LibraryRoots& roots, std::int64_t id,
    const files::MountTable& mounts = files::read_mount_table());

// The catalog's part of `snapshot_photo`, which reads no file: until `look_at_files`, no member is
// available and none has a sidecar.
SnapshotResult<Snapshot> catalog_snapshot(sqlite::Connection& db, std::int64_t id);
// Stamps each member's original and looks for its sidecar. A file that is not the one imported,
// by its size or its quick fingerprint, is not stamped: whatever now lies at the path is another
// photo's, or the same photo edited in place since, which its facts tell. Each original is opened
// once, looked at twice and read once, at its beginning. It waits on the drives, so it never runs
// under the catalog's writer.
void look_at_files(Snapshot& snapshot, const files::LibraryRoots& roots, FileLooks& looks);

// Both in ascending order.
SnapshotResult<std::vector<std::int64_t>> all_owner_ids(sqlite::Connection& db);
SnapshotResult<std::vector<std::int64_t>> owner_ids_for_shoot(sqlite::Connection& db,
                                                              std::int64_t shoot_id);
SnapshotResult<std::int64_t> shoot_id_for_uid(sqlite::Connection& db, std::string_view uid);

// The counter that moves with every change that could spoil a plan, save for rotation and tags.
SqlResult<std::int64_t> catalog_revision(sqlite::Connection& db);

// What a photo's plan depends on that the catalog's revision does not move with.
struct UnrevisedFields {
  bool keep_raw = false;
  std::uint16_t rotation = 0;
  std::vector<std::string> tags;  // By name, as a snapshot has them.
};

// Of many photos in a few statements, by id. A photo that is not in the catalog is left out.
SnapshotResult<std::map<std::int64_t, UnrevisedFields>> unrevised_fields(
    sqlite::Connection& db, std::span<const std::int64_t> ids);

struct ShootRoot {
  Path folder;
  std::vector<Path> files;
};

// The deepest folder that holds all of a shoot's files, if that is or lies in a library root. A
// folder that the shoot was imported from goes first.
SnapshotResult<ShootRoot> shoot_root(sqlite::Connection& db, std::int64_t shoot_id);

}  // namespace vorlen::handoff
