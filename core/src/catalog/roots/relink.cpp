/*
 * Changes where the catalog takes photos to be, for a whole root or for one photo, once files at
 * the new place match what was recorded. Both go through the same stages: a snapshot is read from
 * the database, the disk is probed against it without a connection, and the result is applied in
 * one transaction. Nothing is locked between the stages, so applying compares the rows with the
 * snapshot again and answers `relink_retry` if they differ. Applying looks at no file;
 * `is_still_verified` asks about the folder and belongs right before it.
 */
#include "catalog/roots/relink.h"

#include <fmt/core.h>

#include <unordered_map>
#include <unordered_set>

#include "base/json/codec.h"
#include "catalog/store/image_source.h"
#include "catalog/store/path_key.h"
#include "files/digest.h"
#include "files/paths.h"

namespace vorlen::catalog {
namespace {

using Code = RootErrorCode;

constexpr std::int64_t max_images = 1'000'000;

// The LEFT JOIN keeps photos without a metadata row, and an empty fingerprint is read as none, so
// both reach `verify_original` as photos without a recorded identity.
constexpr std::string_view select_images = R"(
    SELECT i.id, i.rel_path, i.path_key_suffix, m.file_size, NULLIF(m.quick_fp, ''), i.set_aside
    FROM images i LEFT JOIN image_meta m ON m.image_id = i.id)";

auto refuse(Code code, std::string message) {
  return fail(RootError(code, std::move(message)));
}

auto refuse_image(Code code, std::int64_t id, std::string_view why) {
  return refuse(code, fmt::format("image {} {}", id, why));
}

auto root_changed() {
  return refuse(Code::relink_retry,
                "root or its images changed while relink was being prepared; retry");
}

bool ends_in_separator(std::string_view path) {
  return path.ends_with('/') || path.ends_with('\\');
}

// The style of the root's path, and not the system this runs on, decides whether the stored path
// is read by Windows rules.
RootResult<std::string> safe_path(std::int64_t image_id, std::string_view stored,
                                  std::string_view root_path) {
  if (auto path = safe_relative_path(stored, is_windows_style(root_path))) return std::move(*path);
  return refuse_image(Code::unsafe_image_path, image_id, "has an unsafe relative path");
}

// Answers whether the file is there. If it is, it must be this photo's.
RootResult<bool> verify_original(const files::Dir& dir, std::string_view path,
                                 const ImageSnapshot& image) {
  const auto unreadable = [&] {
    return refuse_image(Code::relink_identity_read, image.id,
                        "could not be safely read in the chosen folder");
  };
  const IoResult<files::File> file = dir.open_file(path, files::Links::beneath);
  // Only a missing file is answered with false. Each other failure to open it is an error, since a
  // file that is there but cannot be read proves nothing.
  if (!file && file.error().kind == IoErrorKind::not_found) return false;
  const IoResult<files::Metadata> found = file ? file->metadata() : fail(file.error());
  if (!found) return unreadable();
  // Asked after the file was found to exist, so a photo without an identity blocks the relink only
  // if there is a file that would have to be compared.
  if (!image.file_size || !image.quick_fp) {
    return refuse_image(Code::relink_identity_unavailable, image.id,
                        "has no recorded identity; it needs identity backfill before relinking");
  }
  // The size is compared first, so that a file of another size is refused without being
  // fingerprinted.
  if (found->size != *image.file_size) {
    return refuse_image(Code::relink_size_mismatch, image.id, "has a different file size");
  }
  const IoResult<std::string> fingerprint = files::fingerprint(*file, found->size);
  if (!fingerprint) return unreadable();
  if (*fingerprint != *image.quick_fp) {
    return refuse_image(Code::relink_fingerprint_mismatch, image.id, "has a different fingerprint");
  }
  return true;
}

// Compares the folder held open with whatever the path leads to now. If either cannot be read, the
// answer is false, the same as for another folder.
bool is_still_at(const files::Dir& dir, const Path& path) {
  const IoResult<files::Metadata> held = dir.metadata();
  const IoResult<files::Metadata> found = files::stat_path(path);
  return held && found && held->id == found->id;
}

RootResult<void> verify_folder(const files::Dir& dir, const RelinkSnapshot& snapshot) {
  bool any_found = false;
  for (const ImageSnapshot& image : snapshot.images) {
    if (image.set_aside) continue;  // It has no file to be found by.
    const std::string path = TRY(safe_path(image.id, image.rel_path, snapshot.root.path));
    // Missing files are tolerated, but a file that differs ends the relink. Of three photos, two
    // matching and one missing will do; three missing will not, nor will a root without photos.
    any_found |= TRY(verify_original(dir, path, image));
  }
  // Asked after the files were read, because the folder at the path may have been replaced in the
  // meantime.
  if (!is_still_at(dir, snapshot.new_path)) return root_changed();
  if (!any_found)
    return refuse(Code::relink_unverifiable, "no original in this folder could be verified");
  return {};
}

RootResult<RelinkSnapshot> read_snapshot(sqlite::Connection& db, Root root,
                                         std::string_view new_path) {
  // Asks for one row more than is allowed, so a result of 1,000,001 rows tells a root that is too
  // large from one that is exactly full.
  auto images = TRY(db.all<ImageSnapshot>(
      fmt::format("{} WHERE i.root_id = ?1 ORDER BY i.id LIMIT ?2", select_images), root.id,
      max_images + 1));
  if (std::ssize(images) > max_images) {
    return refuse(Code::too_many_images,
                  fmt::format("relink contains more than {} images", max_images));
  }
  std::vector<Root> others = TRY(list_roots(db));
  // The root itself must not count among the others, or its new place would be judged against its
  // old one. This has to come before `root` is moved into the snapshot.
  std::erase(others, root);
  return RelinkSnapshot{std::move(root), std::string(new_path), std::move(images),
                        std::move(others)};
}

RootError collision_at(std::int64_t image_id) {
  return {Code::path_key_collision,
          fmt::format("relink produces a path-key collision at image {}", image_id)};
}

// A constraint failure while a key is written is reported as a collision at this photo; other
// database errors pass through as they are.
RootError collision_or_failure(std::int64_t image_id, const sqlite::Error& error) {
  if (!error.is_constraint()) return error;
  return collision_at(image_id);
}

// Puts the photo at `rel_path` of a root, under the key that this has on the root's volume.
RootResult<void> move_image(sqlite::Connection& db, const ImageSnapshot& image,
                            std::int64_t root_id, std::string_view rel_path,
                            std::optional<files::NameRules> rules) {
  // Without a key there is nothing for the suffix to follow: NULL is stored, and `path_key_state`
  // is worked out from that.
  std::optional<std::string> key = path_key(rel_path, rules);
  if (key) *key += image.path_key_suffix.value_or("");
  TRY(db.execute("UPDATE images SET root_id = ?2, rel_path = ?3, path_key = ?4, path_key_state = "
                 "?5 WHERE id = ?1",
                 image.id, root_id, rel_path, key, path_key_state(key))
          .map_error(std::bind_front(collision_or_failure, image.id)));
  return {};
}

// A photo's key on a volume with the new folder's rules.
struct NewKey {
  std::int64_t id = 0;
  std::optional<std::string> key;
};

// What relinking changes of the root's keys: a folder moved to a drive of the same kind keeps
// every key and writes none.
struct KeyChanges {
  std::vector<NewKey> changed;
  // Photos whose present key another photo is to have: these let theirs go first.
  std::vector<std::int64_t> giving_way;
};

// A photo of the root as it is stored now.
struct StoredImage {
  std::int64_t id = 0;
  std::string rel_path;
  std::optional<std::string> path_key_suffix;
  std::optional<std::uint64_t> file_size;
  std::optional<std::string> quick_fp;
  bool set_aside = false;
  std::optional<std::string> path_key;
  std::string path_key_state;

  // Leaves out the key and its state, which relinking works out anew, and compares the rest of the
  // row with what was probed.
  bool is(const ImageSnapshot& image) const {
    return id == image.id && rel_path == image.rel_path &&
           path_key_suffix == image.path_key_suffix && file_size == image.file_size &&
           quick_fp == image.quick_fp && set_aside == image.set_aside;
  }
};

// `relink_retry` unless the root, its photos and the other roots are as the snapshot has them.
// Answers what the new folder's rules change of the photos' keys. Every photo of the root is read,
// so two photos under one key are found before anything is written; the first in order of id
// keeps it.
RootResult<KeyChanges> key_changes(sqlite::Connection& db, const RelinkSnapshot& snapshot,
                                   std::optional<files::NameRules> rules) {
  const RootResult<Root> root = get_root(db, snapshot.root.id);
  // A root deleted since the snapshot is a reason to retry; a failing database is passed on as its
  // own error.
  if (!root && root.error().code != Code::root_not_found) return fail(root.error());
  if (!root || *root != snapshot.root) return root_changed();
  std::vector<Root> others = TRY(list_roots(db));
  std::erase(others, *root);
  // The new place was checked against these roots, so that check holds only while they are the
  // same.
  if (others != snapshot.other_roots) return root_changed();

  std::size_t next = 0;
  bool differs = false;
  std::optional<std::int64_t> collision;
  std::unordered_set<std::string> taken;
  std::unordered_map<std::string, std::int64_t> leaving;  // Old keys of the changed photos.
  KeyChanges changes;
  // The limit is one row above the snapshot's count. With two photos in the snapshot, an added
  // third shows up as a row past the end, and a deleted one leaves `next` at 1, which is caught
  // after the loop.
  TRY(db.each<StoredImage>(
      R"(
          SELECT i.id, i.rel_path, i.path_key_suffix, m.file_size, NULLIF(m.quick_fp, ''),
                 i.set_aside, i.path_key, i.path_key_state
          FROM images i LEFT JOIN image_meta m ON m.image_id = i.id
          WHERE i.root_id = ?1 ORDER BY i.id LIMIT ?2)",
      [&](StoredImage&& stored) {
        // The bound is tested before the index is used. After the first difference the remaining
        // rows are passed over.
        if (differs || next == snapshot.images.size() || !stored.is(snapshot.images[next])) {
          differs = true;
          return;
        }
        ++next;
        // A photo set aside has no place to be keyed by until it is located.
        std::optional<std::string> key =
            stored.set_aside ? std::nullopt : path_key(stored.rel_path, rules);
        if (key) *key += stored.path_key_suffix.value_or("");
        // Keys that stay as they are get entered as well, so a changed photo cannot take one of
        // them unnoticed. Only the first collision is kept for the message.
        if (key && !taken.insert(*key).second && !collision) collision = stored.id;
        // The state must agree too: a photo with the right key under an outdated state is still
        // written.
        if (key == stored.path_key && stored.path_key_state == path_key_state(key)) return;
        if (stored.path_key) leaving.emplace(std::move(*stored.path_key), stored.id);
        changes.changed.push_back({stored.id, std::move(key)});
      },
      snapshot.root.id, snapshot.images.size() + 1));
  if (differs || next != snapshot.images.size()) return root_changed();
  if (collision) return fail(collision_at(*collision));

  // Say photo 1 goes from key "a" to "b" and photo 2 from "b" to "c". `leaving` maps "b" to photo
  // 2, so photo 2 gives way before photo 1 is written. A photo that keeps its key and changes only
  // its state finds itself as the holder and does not give way.
  for (const NewKey& image : changes.changed) {
    if (!image.key) continue;
    const auto holder = leaving.find(*image.key);
    if (holder != leaving.end() && holder->second != image.id)
      changes.giving_way.push_back(holder->second);
  }
  return changes;
}

// Each statement is prepared once. Keys that stay are not written.
RootResult<void> write_keys(sqlite::Connection& db, const KeyChanges& changes) {
  // Two photos that swap keys could not be written one after the other while each still holds the
  // other's. Those cleared here are all among the changed ones, so the second loop gives them
  // their final keys.
  for (const std::int64_t id : changes.giving_way) {
    TRY(db.execute("UPDATE images SET path_key = NULL WHERE id = ?1", id));
  }
  for (const NewKey& image : changes.changed) {
    TRY(db.execute("UPDATE images SET path_key = ?2, path_key_state = ?3 WHERE id = ?1", image.id,
                   image.key, path_key_state(image.key))
            .map_error(std::bind_front(collision_or_failure, image.id)));
  }
  return {};
}

// A move to the Trash that was cut off noted where the photos' files were: after a relink they are
// judged where the photos are now, or they would never be seen again.
RootResult<void> move_trash_notes(sqlite::Connection& db, std::int64_t root_id,
                                  std::string_view root_path,
                                  std::optional<std::int64_t> image_id = std::nullopt) {
  // Without an `image_id`, ?2 is NULL and the notes of the whole root are taken. The relative path
  // comes from the photo's row, so a new one must be written there first.
  const auto noted = TRY(db.all<std::pair<std::int64_t, std::string>>(R"(
      SELECT t.image_id, i.rel_path FROM trash_pending t JOIN images i ON i.id = t.image_id
      WHERE i.root_id = ?1 AND NOT i.set_aside AND (?2 IS NULL OR i.id = ?2))",
                                                                      root_id, image_id));
  for (const auto& [id, stored] : noted) {
    const std::string path = TRY(safe_path(id, stored, root_path));
    TRY(db.execute("UPDATE trash_pending SET path = ?2 WHERE image_id = ?1", id,
                   (Path(root_path) / path).native()));
  }
  return {};
}

RootResult<ImageSnapshot> read_image(sqlite::Connection& db, std::int64_t image_id) {
  auto image =
      TRY(db.optional<ImageSnapshot>(fmt::format("{} WHERE i.id = ?1", select_images), image_id));
  if (!image) return fail(RootError::not_found());
  return std::move(*image);
}

RootResult<PreparedOriginal> place_of(const ImageSnapshot& image, std::vector<Root>& roots,
                                      const Path& resolved_file) {
  // Each root is resolved as the file was, so that links in either path do not hide that one lies
  // in the other. The first root that contains the file is moved out of `roots`, which is not to
  // be used afterwards.
  for (Root& root : roots) {
    const Path folder = files::canonical(root.path).value_or(Path());
    const std::optional<Path> below = files::relative_below(resolved_file, folder);
    if (!below) continue;
    files::Dir dir = TRY(files::Dir::open(folder).map_error(RootError::unreachable_target));
    return PreparedOriginal{image, std::move(root), std::move(dir), *below};
  }
  return refuse(Code::relink_outside_roots,
                "the chosen original is outside library folders; add its folder first");
}

}  // namespace

// Hands out a second handle on the folder that was verified. Opening it again by its path could
// reach another folder.
RootResult<files::Dir> PreparedRelink::verified_dir() const {
  return dir.duplicate().map_error(RootError::unreachable_target);
}

RootResult<RelinkSnapshot> snapshot_relink(sqlite::Connection& db, std::int64_t root_id,
                                           std::string_view new_path) {
  TRY(check_root_path(new_path));
  Root root = TRY(get_root(db, root_id));
  // A photo's path is the root's followed by its own, so the separator must stay on the same side.
  if (ends_in_separator(root.path) != ends_in_separator(new_path)) {
    // A root "/old" goes with "/a.jpg", and "/old/" with "a.jpg". Changing the first to "/new/"
    // would double the separator, and changing the second to "/new" would give "/newa.jpg".
    return refuse(Code::root_separator_mismatch,
                  "new root path must preserve the old path's trailing separator");
  }
  TRY(upgrade::require(db, upgrade::TrialFeature::relink));
  return read_snapshot(db, std::move(root), new_path);
}

RootResult<PreparedRelink> probe_verified_relink(RelinkSnapshot snapshot,
                                                 const RootAnswers& answers) {
  // The folder is opened once and the same handle serves for the photos, the name rules and the
  // identity, so they all describe one folder.
  files::Dir dir =
      TRY(files::Dir::open(snapshot.new_path).map_error(RootError::unreachable_target));
  TRY(verify_folder(dir, snapshot));
  TRY(check_root_place(snapshot.new_path, snapshot.other_roots));
  TRY(check_root_identity(snapshot.new_path, snapshot.other_roots, answers));
  const std::optional<files::NameRules> rules = files::name_rules(dir);
  // An identity that cannot be read does not stop the relink; the root is then stored without one.
  std::optional<files::SourceIdentity> identity = files::SourceIdentity::of_dir(dir).ok();
  return PreparedRelink{std::move(snapshot), std::move(dir), rules, std::move(identity)};
}

RootResult<void> is_still_verified(const PreparedRelink& prepared) {
  // The photos were verified in this folder: one moved in its place since is another.
  if (!is_still_at(prepared.dir, prepared.snapshot.new_path)) return root_changed();
  return {};
}

RootResult<Relinked> apply_relink(sqlite::Connection& db, const PreparedRelink& prepared) {
  const RelinkSnapshot& snapshot = prepared.snapshot;
  const std::int64_t root_id = snapshot.root.id;
  // Asked again, since the library's mode may have changed after the snapshot was taken.
  TRY(upgrade::require(db, upgrade::TrialFeature::relink));

  // The immediate transaction holds SQLite's write lock from here on, so no other connection can
  // change the rows between the comparison and the updates.
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  const KeyChanges keys = TRY(key_changes(db, snapshot, prepared.rules));
  // The folder's identity takes the place of the old one's, and with it the volume's, so that the
  // root is known by them after its drive mounts elsewhere again.
  const std::optional<files::SourceIdentity>& identity = prepared.identity;
  // Neither column falls back to its old value: with no new identity both become NULL, because the
  // old ones describe the folder that was left.
  TRY(db.execute(R"(
      UPDATE roots SET path = ?2, identity = ?3, volume_uuid = ?4, revision = revision + 1
      WHERE id = ?1)",
                 root_id, snapshot.new_path,
                 identity ? std::optional(json::write(*identity)) : std::nullopt,
                 identity ? identity->volume : std::nullopt));
  TRY(write_keys(db, keys));
  TRY(move_trash_notes(db, root_id, snapshot.new_path));
  TRY(transaction.commit());
  const std::uint64_t images = snapshot.images.size();
  // The last value counts the photos whose keys could not be worked out for want of name rules:
  // none if the rules are known, otherwise all of them.
  return Relinked{root_id, snapshot.new_path, images, prepared.rules ? 0 : images};
}

RootResult<OriginalSnapshot> snapshot_original(sqlite::Connection& db, std::int64_t image_id) {
  ImageSnapshot image = TRY(read_image(db, image_id));
  TRY(upgrade::require(db, upgrade::TrialFeature::relink));
  return OriginalSnapshot{std::move(image), TRY(list_roots(db))};
}

RootResult<PreparedOriginal> probe_original(OriginalSnapshot snapshot, const Path& file) {
  TRY(check_root_path(file));
  const Path resolved = TRY(files::canonical(file).map_error(RootError::unreachable_target));
  // Checked again after resolving, as a link may lead to a path that differs from the one that was
  // chosen.
  TRY(check_root_path(resolved));
  PreparedOriginal place = TRY(place_of(snapshot.image, snapshot.roots, resolved));
  TRY(check_root_place(resolved, {}));
  const std::string path = TRY(safe_path(place.image.id, place.relative_path, place.root.path));
  // For a single chosen file, a missing one is an error, unlike in a folder, where other photos
  // can still vouch for it.
  if (!TRY(verify_original(place.dir, path, place.image))) {
    return fail(RootError::unreachable_target({IoErrorKind::not_found, {}}));
  }
  place.rules = files::name_rules(place.dir);
  return place;
}

RootResult<void> is_still_verified(const PreparedOriginal& place) {
  // The file was verified in the folder that was then at the root's path.
  if (!is_still_at(place.dir, place.root.path)) {
    return refuse(Code::relink_retry,
                  "image location changed while relink was being prepared; retry");
  }
  return {};
}

RootResult<Root> apply_original(sqlite::Connection& db, const PreparedOriginal& place) {
  // The path keeps the separator that the root lacks: "2024/a.jpg" is stored as "/2024/a.jpg"
  // under "/photos" and unchanged under "/photos/".
  const std::string rel_path =
      (ends_in_separator(place.root.path) ? "" : "/") + place.relative_path;
  const std::string filename = Path(place.relative_path).filename();

  sqlite::Transaction transaction = TRY(db.begin_immediate());
  // A failed read becomes an empty value that equals nothing prepared, so a photo or root deleted
  // meanwhile also ends in a retry.
  if (read_image(db, place.image.id).ok() != place.image ||
      get_root(db, place.root.id).ok() != place.root) {
    return refuse(Code::relink_retry,
                  "image location changed while relink was being prepared; retry");
  }
  TRY(move_image(db, place.image, place.root.id, rel_path, place.rules));
  TRY(db.execute(
      "UPDATE images SET filename = ?2, missing_since = NULL, set_aside = 0 WHERE id = ?1",
      place.image.id, filename));
  // The search index holds its own copy of the filename, under the photo's id as rowid, and must
  // change along with it.
  TRY(db.execute("UPDATE images_fts SET filename = ?2 WHERE rowid = ?1", place.image.id, filename));
  // Has to follow both updates of the photo: it reads the new relative path from the row and
  // passes over photos that are still set aside.
  TRY(move_trash_notes(db, place.root.id, place.root.path, place.image.id));
  TRY(transaction.commit());
  return place.root;
}

// Goes through all the stages on one connection, but opens the transaction only in the last, after
// the file has been read.
RootResult<Root> relink_original(sqlite::Connection& db, std::int64_t image_id, const Path& file) {
  OriginalSnapshot snapshot = TRY(snapshot_original(db, image_id));
  const PreparedOriginal prepared = TRY(probe_original(std::move(snapshot), file));
  TRY(is_still_verified(prepared));
  return apply_original(db, prepared);
}

}  // namespace vorlen::catalog
