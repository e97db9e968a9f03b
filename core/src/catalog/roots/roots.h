#pragma once

#include <functional>
#include <span>

#include "catalog/roots/root_error.h"
#include "files/drive.h"
#include "files/identity.h"
#include "files/locations.h"
#include "files/own_folder.h"

// A root is a folder that holds originals. No root lies inside another.
namespace vorlen::catalog {

NAMED_ENUM(RootKind, library, archive, import);

struct Root {
  std::int64_t id = 0;
  std::string path;
  std::int64_t revision = 0;  // Rises whenever the path changes.
  // Of its folder, where it is known, which outlives the path at which its drive was mounted.
  std::optional<files::SourceIdentity> identity = {};
  // A few of its photos, where its identity tells its folder only within one mount: one of them
  // found at its path tells its folder after the drive was mounted again.
  std::vector<files::RecordedPhoto> photos = {};

  bool operator==(const Root&) const = default;
};

RootResult<Root> get_root(sqlite::Connection& db, std::int64_t root_id);
// In order of id.
SqlResult<std::vector<Root>> list_roots(sqlite::Connection& db);

// A few of the root's photos that are there, as they were recorded, by which its folder is known.
SqlResult<std::vector<files::RecordedPhoto>> recorded_photos(sqlite::Connection& db,
                                                             std::int64_t root_id);
// Records what the root's folder is now, as it was found at the root's path by one of its photos
// after its drive was mounted again: the root stays where it was, so its revision does not rise.
// Answers false, writing nothing, when the root was moved or removed meanwhile.
SqlResult<bool> record_identity_read(sqlite::Connection& db, std::int64_t root_id,
                                     std::string_view path, const files::SourceIdentity& found);

// Adds a root inside the caller's transaction and answers its id. `path` should be free of links,
// and `identity` that of its folder, as the caller looked at it. No drive is looked at, other than
// the protected library's.
RootResult<std::int64_t> add_root_in(sqlite::Connection& db, const Path& path, RootKind kind,
                                     std::string_view label,
                                     const std::optional<files::SourceIdentity>& identity);

// Removes a root that has no photos and no import folders, in a transaction of its own. `also`
// runs inside that, once the root is known to be empty.
RootResult<void> remove_root(sqlite::Connection& db, std::int64_t root_id,
                             const std::function<SqlResult<void>()>& also = nullptr);

// Whether a root's drive answers a look now. A look at one that does not may never return.
using RootAnswers = std::function<bool(const Root&)>;
inline bool every_root_answers(const Root&) {
  return true;
}

// What `look` finds at a root's folder, looked at through the root's drive within the limit of a
// look at a location: nothing when the drive does not answer, or the look outlives its limit and is
// left to end by itself, so `look` must own all that it uses. A root that is looked at so is judged
// by its stored path when nothing comes back, as one whose drive is away.
template <class Look>
auto look_at_root(const Root& root, Look look) -> std::optional<decltype(look())> {
  return files::drive_of(Path(root.path))->call(files::location_look_limit, std::move(look));
}

// `answers` as each of `roots` gets it now, kept for a look that may outlive its caller: each root
// is asked here, once.
RootAnswers answers_as_now(std::span<const Root> roots, const RootAnswers& answers);

// How long the drive of a folder that the user chose may give nothing while what the folder is is
// read: longer than a look at one of the roots that the read makes on their own drives, so that a
// root that hangs, judged by its stored path after its look, does not pass for the folder's
// silence.
inline constexpr Duration chosen_folder_patience = std::chrono::seconds(10);

// What `read` finds of the chosen folder `folder`, read through the folder's drive while it gives
// something within `chosen_folder_patience`, however long a read that moves takes: nothing when the
// drive has gone that long without answering. The caller holds nothing meanwhile that others share,
// and a read given up on ends by itself with its answer thrown away, so `read` owns all it uses.
template <class Read>
auto read_chosen_folder(const Path& folder, Read read) -> std::optional<decltype(read())> {
  return files::drive_of(folder)->call(chosen_folder_patience, std::move(read));
}

// Absolute, valid UTF-8 and without "." or "..".
RootResult<void> check_root_path(const Path& path);
// Clear of the protected library and of all `others`, by path.
RootResult<void> check_root_place(const Path& path, std::span<const Root> others);
// Clear of all `others` by what the folders are: one reached through a bind mount, or on a drive
// mounted at a second path, overlaps although its path does not, and so does a root's own folder,
// or one within it, on a drive that mounts at another path now, while the old path is gone or an
// empty folder. The root's own folder is refused as `root_elsewhere`, which names the root.
// It looks at the drives, so it never runs under the catalog's writer.
//
// A root whose drive does not answer, as `answers` tells without waiting on it, or whose look
// outlives its limit, is judged by its stored path alone, as one whose drive is away.
RootResult<void> check_root_identity(const Path& path, std::span<const Root> others,
                                     const RootAnswers& answers = every_root_answers);
// The same by what the folders are alone, for a folder whose photos are to be copied: one that
// overlaps a root by its path alone is another folder than the root's, as another card of the same
// make mounted where the root's was, while the library's own folders are known by their places.
RootResult<void> check_copy_source(const Path& path, std::span<const Root> others,
                                   const RootAnswers& answers = every_root_answers);

}  // namespace vorlen::catalog
