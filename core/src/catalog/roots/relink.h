#pragma once

#include "catalog/roots/roots.h"
#include "files/name_rules.h"

// Pointing the catalog at originals that were moved. Nothing is linked to a file that is not the
// same by size and fingerprint, and no file is ever changed.
//
// A root is relinked in three steps, so that the one that reads the photos needs no catalog:
// `snapshot_relink`, `probe_verified_relink`, `apply_relink`. One original is relinked the same
// way: `snapshot_original`, `probe_original`, `apply_original`. Just before each apply, the
// identity of the folder that was verified is looked at again on its drive, with nothing of the
// catalog held (`is_still_verified`); the apply itself looks at no drive.
namespace vorlen::catalog {

struct ImageSnapshot {
  std::int64_t id = 0;
  std::string rel_path;
  std::optional<std::string> path_key_suffix;
  std::optional<std::uint64_t> file_size;
  std::optional<std::string> quick_fp;
  bool set_aside = false;  // Skipped by a folder's relink: no file is its original.

  bool operator==(const ImageSnapshot&) const = default;
};

struct RelinkSnapshot {
  Root root;
  std::string new_path;
  std::vector<ImageSnapshot> images;  // In order of id.
  std::vector<Root> other_roots;

  bool operator==(const RelinkSnapshot&) const = default;
};

struct PreparedRelink {
  RelinkSnapshot snapshot;
  files::Dir dir;
  std::optional<files::NameRules> rules;
  std::optional<files::SourceIdentity> identity;  // Of the new folder, for the root to keep.

  // The new folder as it was verified, to be the root's from now on.
  RootResult<files::Dir> verified_dir() const;
};

struct Relinked {
  std::int64_t root_id = 0;
  std::string path;
  std::uint64_t images = 0;
  std::uint64_t pending_keys = 0;  // Left without a key, since the volume's rules are unknown.
};

// `new_path` must end in a separator exactly if the root's present path does.
RootResult<RelinkSnapshot> snapshot_relink(sqlite::Connection& db, std::int64_t root_id,
                                           std::string_view new_path);
// Photos may be absent from the new folder, but at least one must be there, and none may differ.
// A root whose drive does not answer, as `answers` tells, is judged by its stored path.
RootResult<PreparedRelink> probe_verified_relink(RelinkSnapshot snapshot,
                                                 const RootAnswers& answers = every_root_answers);
// `relink_retry` if the verified folder no longer has its path: a folder moved in its place since
// the probe is another. Looks at the folder's drive, so it never runs under the catalog's writer;
// the caller looks through the drive, and records nothing where it does not answer.
RootResult<void> is_still_verified(const PreparedRelink& prepared);
// `relink_retry` if the rows have changed since. All or nothing. Reads no file and looks at no
// drive, so that it can run under the catalog's writer, after `is_still_verified`.
RootResult<Relinked> apply_relink(sqlite::Connection& db, const PreparedRelink& prepared);

struct OriginalSnapshot {
  ImageSnapshot image;
  std::vector<Root> roots;
};

struct PreparedOriginal {
  ImageSnapshot image;
  Root root;  // The root that holds the file.
  files::Dir dir;
  std::string relative_path;
  std::optional<files::NameRules> rules = {};
};

RootResult<OriginalSnapshot> snapshot_original(sqlite::Connection& db, std::int64_t image_id);
// Finds the root that holds `file` and verifies that it is the photo's original. Needs no catalog.
RootResult<PreparedOriginal> probe_original(OriginalSnapshot snapshot, const Path& file);
// `relink_retry` if the root's folder no longer has its path, as `is_still_verified`.
RootResult<void> is_still_verified(const PreparedOriginal& prepared);
// Points the photo at the file, unless the photo or its new root changed since. Reads no file and
// looks at no drive, after `is_still_verified`.
RootResult<Root> apply_original(sqlite::Connection& db, const PreparedOriginal& prepared);

// The three steps in a row: points one photo at `file`, which must lie in one of the roots, and
// answers that root.
RootResult<Root> relink_original(sqlite::Connection& db, std::int64_t image_id, const Path& file);

}  // namespace vorlen::catalog
