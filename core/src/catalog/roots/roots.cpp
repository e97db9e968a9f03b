#include "catalog/roots/roots.h"

#include <fmt/core.h>

#include <algorithm>
#include <map>

#include "base/json/codec.h"
#include "base/unicode.h"
#include "base/uuid.h"
#include "catalog/store/image_source.h"
#include "files/overlap.h"
#include "files/paths.h"
#include "files/protected_library.h"

namespace vorlen::catalog {
namespace {

RootResult<void> require_empty(sqlite::Connection& db, std::int64_t root_id) {
  const auto [images, folders] = TRY(db.one<std::pair<std::int64_t, std::int64_t>>(R"(
      SELECT (SELECT count(*) FROM images WHERE root_id = ?1),
             (SELECT count(*) FROM import_folders WHERE root_id = ?1))",
                                                                                   root_id));
  if (images == 0 && folders == 0) return {};
  return fail(RootError(RootErrorCode::root_not_empty,
                        fmt::format("root {} still contains {} images or {} import folders",
                                    root_id, images, folders)));
}

struct StoredRoot {
  std::int64_t id = 0;
  std::string path;
  std::int64_t revision = 0;
  std::optional<std::string> identity;

  // An identity that can't be read is none: the root is then known by its path alone.
  Root read() && {
    std::optional<files::SourceIdentity> known;
    if (identity) known = json::read<files::SourceIdentity>(*identity).ok();
    return {id, std::move(path), revision, std::move(known)};
  }
};

constexpr std::string_view select_roots = "SELECT id, path, revision, identity FROM roots";

// A few are enough: one found tells the folder, and none found leaves it unknown for now.
constexpr int photos_tried = 8;

// Those of a root that its identity tells only within one mount.
SqlResult<Root> with_photos(sqlite::Connection& db, Root root) {
  if (root.identity && files::known_only_within_a_mount(*root.identity)) {
    root.photos = TRY(recorded_photos(db, root.id));
  }
  return root;
}

// The folder at `path` and those above it, as far as they can be looked at.
std::vector<files::SourceIdentity> identities_up_from(const Path& path) {
  const files::MountTable table = files::read_mount_table();
  std::vector<files::SourceIdentity> found;
  for (Path folder = path;; folder = folder.parent_path()) {
    if (const IoResult<files::Dir> dir = files::Dir::open(folder)) {
      if (auto identity = files::SourceIdentity::of_dir(*dir, table)) found.push_back(*identity);
    }
    if (!folder.has_relative_path()) return found;
  }
}

}  // namespace

RootResult<Root> get_root(sqlite::Connection& db, std::int64_t root_id) {
  std::optional<StoredRoot> root =
      TRY(db.optional<StoredRoot>(fmt::format("{} WHERE id = ?1", select_roots), root_id));
  if (!root) return fail(RootError::not_found());
  return TRY(with_photos(db, std::move(*root).read()));
}

SqlResult<std::vector<Root>> list_roots(sqlite::Connection& db) {
  std::vector<StoredRoot> stored =
      TRY(db.all<StoredRoot>(fmt::format("{} ORDER BY id", select_roots)));
  std::vector<Root> roots;
  for (StoredRoot& root : stored) roots.push_back(TRY(with_photos(db, std::move(root).read())));
  return roots;
}

SqlResult<std::vector<files::RecordedPhoto>> recorded_photos(sqlite::Connection& db,
                                                             std::int64_t root_id) {
  struct Stored {
    std::string rel_path;
    std::uint64_t size = 0;
    std::string quick_fp;
  };
  const std::optional<std::string> root_path =
      TRY(db.optional<std::string>("SELECT path FROM roots WHERE id = ?1", root_id));
  if (!root_path) return std::vector<files::RecordedPhoto>();
  const bool windows_style = is_windows_style(*root_path);
  std::vector<files::RecordedPhoto> photos;
  for (Stored& photo : TRY(db.all<Stored>(R"(
      SELECT i.rel_path, m.file_size, m.quick_fp
      FROM images i JOIN image_meta m ON m.image_id = i.id
      WHERE i.root_id = ?1 AND i.origin = 'native' AND i.missing_since IS NULL
        AND NOT i.set_aside AND m.file_size >= 0 AND m.quick_fp <> ''
      ORDER BY i.id LIMIT ?2)",
                                          root_id, photos_tried))) {
    // One whose stored path would lead out of the folder tells nothing of it.
    std::optional<std::string> safe = safe_relative_path(photo.rel_path, windows_style);
    if (safe) photos.push_back({std::move(*safe), photo.size, std::move(photo.quick_fp)});
  }
  return photos;
}

SqlResult<bool> record_identity_read(sqlite::Connection& db, std::int64_t root_id,
                                     std::string_view path, const files::SourceIdentity& found) {
  return TRY(db.execute("UPDATE roots SET identity = ?3 WHERE id = ?1 AND path = ?2", root_id, path,
                        json::write(found))) > 0;
}

RootResult<std::int64_t> add_root_in(sqlite::Connection& db, const Path& path, RootKind kind,
                                     std::string_view label,
                                     const std::optional<files::SourceIdentity>& identity) {
  TRY(check_root_path(path));
  TRY(upgrade::require(db, upgrade::TrialFeature::import_into_library_root));
  TRY(check_root_place(path, TRY(list_roots(db))));
  TRY(db.execute(R"(
      INSERT INTO roots (uid, kind, path, label, added_at, origin, identity, volume_uuid)
      VALUES (?1, ?2, ?3, ?4, datetime('now'), 'native', ?5, ?6))",
                 new_uid(), kind, path.native(), label,
                 identity ? std::optional(json::write(*identity)) : std::nullopt,
                 identity ? identity->volume : std::nullopt));
  return db.last_insert_rowid();
}

RootResult<void> remove_root(sqlite::Connection& db, std::int64_t root_id,
                             const std::function<SqlResult<void>()>& also) {
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  TRY(get_root(db, root_id));
  TRY(upgrade::require(db, upgrade::TrialFeature::delete_));
  TRY(require_empty(db, root_id));
  if (also) TRY(also());
  TRY(db.execute("DELETE FROM roots WHERE id = ?1", root_id));
  TRY(transaction.commit());
  return {};
}

RootResult<void> check_root_path(const Path& path) {
  const bool has_dots =
      std::ranges::any_of(path, [](const Path& part) { return part == "." || part == ".."; });
  if (path.is_absolute() && !has_dots && unicode::is_valid(path.native()) &&
      !path.native().contains('\0')) {
    return {};
  }
  return fail(
      RootError(RootErrorCode::invalid_root_path,
                "root path must be an absolute UTF-8 directory path without dot components"));
}

RootResult<void> check_root_place(const Path& path, std::span<const Root> others) {
  if (files::touches_protected(path)) {
    return fail(RootError(RootErrorCode::relink_protected,
                          "this location touches the protected source library"));
  }
  for (const Root& other : others) {
    if (!files::paths_overlap(path, other.path)) continue;
    return fail(RootError(RootErrorCode::root_overlap,
                          fmt::format("root overlaps existing root {}", other.id)));
  }
  return {};
}

namespace {

// Whether the folder at `path` is the root's own, at its path or on a drive mounted elsewhere. The
// root's own path is looked at only while its drive answers.
bool is_same_folder(const std::optional<files::SourceIdentity>& own, const Root& root,
                    bool answers) {
  if (!own) return false;
  // A root whose folder the catalog recorded is that folder alone, wherever its drive is mounted:
  // a card of the same make, mounted where the root's was, is another folder.
  if (root.identity) return own->same_across_mounts(*root.identity);
  if (!answers) return false;
  return look_at_root(root,
                      [at = Path(root.path), own = *own] {
                        const IoResult<files::SourceIdentity> there =
                            files::SourceIdentity::of_path(at);
                        return there && own.same_as(*there);
                      })
      .value_or(false);
}

// By what the folders are while the root's drive answers, by their paths otherwise.
bool overlaps_root(const Path& path, const Root& root, bool answers) {
  const std::optional<bool> by_identity =
      answers
          ? look_at_root(
                root, [path, at = Path(root.path)] { return files::overlap_by_identity(path, at); })
          : std::nullopt;
  return by_identity.value_or(files::paths_overlap(path, root.path));
}

// Whether a root whose drive now mounts elsewhere lies below `path`, as a drive's folder does once
// the drive is chosen at its new place: the ends of its stored path are tried below `path`, and
// taken where the folder there is the one that the catalog recorded.
bool holds_moved_root(const Path& path, const Root& root) {
  if (!root.identity) return false;
  const Path stored = Path(root.path).relative_path();
  std::vector<Path> parts(stored.begin(), stored.end());
  while (!parts.empty() && parts.back().empty()) parts.pop_back();  // A trailing separator.
  Path tail;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    tail = *part / tail;
    const IoResult<files::SourceIdentity> there = files::SourceIdentity::of_path(path / tail);
    if (there && there->same_across_mounts(*root.identity)) return true;
  }
  return false;
}

// By what the folders are, and with `by_path` by where they are too.
RootResult<void> check_apart(const Path& path, std::span<const Root> others,
                             const RootAnswers& answers, bool by_path) {
  const std::optional<files::SourceIdentity> own = files::SourceIdentity::of_path(path).ok();
  for (const Root& other : others) {
    if (!is_same_folder(own, other, answers(other))) continue;
    RootError elsewhere(RootErrorCode::root_elsewhere,
                        fmt::format("the folder is existing root {}, at another path", other.id));
    elsewhere.root_id = other.id;
    return fail(std::move(elsewhere));
  }
  std::optional<std::vector<files::SourceIdentity>> up_from_path;
  for (const Root& other : others) {
    bool overlaps = by_path && overlaps_root(path, other, answers(other));
    if (!overlaps && other.identity) {
      if (!up_from_path) up_from_path = identities_up_from(path);
      overlaps = std::ranges::any_of(*up_from_path, [&](const files::SourceIdentity& folder) {
        return folder.same_across_mounts(*other.identity);
      });
    }
    if (!overlaps) continue;
    return fail(RootError(
        RootErrorCode::root_overlap,
        fmt::format("root is the same folder as existing root {}, or overlaps it", other.id)));
  }
  // Only the chosen folder's own drive is asked: what lies below it.
  for (const Root& other : others) {
    if (!holds_moved_root(path, other)) continue;
    RootError holds(RootErrorCode::root_overlap,
                    fmt::format("the folder holds existing root {}, moved here", other.id));
    holds.root_id = other.id;
    return fail(std::move(holds));
  }
  return {};
}

}  // namespace

RootAnswers answers_as_now(std::span<const Root> roots, const RootAnswers& answers) {
  std::map<std::int64_t, bool> now;
  for (const Root& root : roots) now.emplace(root.id, answers(root));
  return [now = std::move(now)](const Root& root) {
    const auto found = now.find(root.id);
    return found != now.end() && found->second;
  };
}

RootResult<void> check_root_identity(const Path& path, std::span<const Root> others,
                                     const RootAnswers& answers) {
  return check_apart(path, others, answers, true);
}

RootResult<void> check_copy_source(const Path& path, std::span<const Root> others,
                                   const RootAnswers& answers) {
  return check_apart(path, others, answers, false);
}

}  // namespace vorlen::catalog
