#include "catalog/roots/folder_identity.h"

#include "base/json/codec.h"
#include "catalog/store/image_source.h"
#include "files/digest.h"
#include "files/identity.h"

namespace vorlen::catalog {
namespace {

// A few are enough: one found tells the folder, and none found leaves it for the next time.
constexpr int photos_tried = 8;

struct Unknown {
  std::int64_t id;
  std::string path;
};

struct Recorded {
  std::string rel_path;
  std::uint64_t size;
  std::string quick_fp;
};

bool is_there(const files::Dir& root, const Recorded& photo, bool windows_style) {
  const std::optional<std::string> path = safe_relative_path(photo.rel_path, windows_style);
  if (!path) return false;
  const IoResult<files::File> file = root.open_file(*path, files::Links::beneath);
  const IoResult<files::Metadata> found = file ? file->metadata() : fail(file.error());
  if (!found || found->size != photo.size) return false;
  return files::fingerprint(*file, found->size).value_or("") == photo.quick_fp;
}

// The folder's identity, if a photo of the root is found in it.
SqlResult<std::optional<files::SourceIdentity>> identity_of(sqlite::Connection& db,
                                                            const Unknown& root,
                                                            const OpenRoot& open_root) {
  const auto photos = TRY(db.all<Recorded>(R"(
      SELECT i.rel_path, m.file_size, m.quick_fp
      FROM images i JOIN image_meta m ON m.image_id = i.id
      WHERE i.root_id = ?1 AND i.origin = 'native' AND i.missing_since IS NULL AND NOT i.set_aside
        AND m.file_size >= 0 AND m.quick_fp <> ''
      ORDER BY i.id LIMIT ?2)",
                                           root.id, photos_tried));
  const files::SourceResult<files::Dir> dir = open_root(Path(root.path));
  if (!dir) return std::optional<files::SourceIdentity>();
  const bool windows_style = is_windows_style(root.path);
  for (const Recorded& photo : photos) {
    if (is_there(*dir, photo, windows_style)) return files::SourceIdentity::of_dir(*dir).ok();
  }
  return std::optional<files::SourceIdentity>();
}

}  // namespace

SqlResult<std::uint64_t> record_folder_identities(sqlite::Connection& db,
                                                  const OpenRoot& open_root) {
  const auto unknown =
      TRY(db.all<Unknown>("SELECT id, path FROM roots WHERE identity IS NULL ORDER BY id"));
  std::uint64_t recorded = 0;
  for (const Unknown& root : unknown) {
    const std::optional<files::SourceIdentity> identity = TRY(identity_of(db, root, open_root));
    if (!identity) continue;
    // Unless the root was moved or given one meanwhile.
    recorded += TRY(db.execute(R"(
        UPDATE roots SET identity = ?3, volume_uuid = coalesce(volume_uuid, ?4)
        WHERE id = ?1 AND path = ?2 AND identity IS NULL)",
                               root.id, root.path, json::write(*identity), identity->volume));
  }
  return recorded;
}

}  // namespace vorlen::catalog
