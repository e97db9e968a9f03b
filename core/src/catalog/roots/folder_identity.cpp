#include "catalog/roots/folder_identity.h"

#include "base/json/codec.h"
#include "catalog/store/image_source.h"
#include "files/digest.h"
#include "files/drive.h"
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

struct Candidate {
  Unknown root;
  std::vector<Recorded> photos;
};

// The folder's identity, if a photo of the root is found in it. Reads the drive.
std::optional<files::SourceIdentity> identity_of(const Candidate& candidate,
                                                 const OpenRoot& open_root) {
  const files::SourceResult<files::Dir> dir = open_root(Path(candidate.root.path));
  if (!dir) return std::nullopt;
  const bool windows_style = is_windows_style(candidate.root.path);
  for (const Recorded& photo : candidate.photos) {
    if (is_there(*dir, photo, windows_style)) return files::SourceIdentity::of_dir(*dir).ok();
  }
  return std::nullopt;
}

// Beyond this a drive is taken for one that does not answer, and its folder is left for next time.
constexpr Duration look_limit = std::chrono::seconds(10);

}  // namespace

SqlResult<std::uint64_t> record_folder_identities(sqlite::Connection& db,
                                                  const OpenRoot& open_root) {
  return record_folder_identities([&db](const auto& work) { return work(db); }, open_root);
}

SqlResult<std::uint64_t> record_folder_identities(
    const identity_backfill::WithCatalog& with_catalog, const OpenRoot& open_root) {
  std::vector<Candidate> candidates;
  TRY(with_catalog([&](sqlite::Connection& db) -> SqlResult<void> {
    for (Unknown& root :
         TRY(db.all<Unknown>("SELECT id, path FROM roots WHERE identity IS NULL ORDER BY id"))) {
      std::vector<Recorded> photos = TRY(db.all<Recorded>(R"(
          SELECT i.rel_path, m.file_size, m.quick_fp
          FROM images i JOIN image_meta m ON m.image_id = i.id
          WHERE i.root_id = ?1 AND i.origin = 'native' AND i.missing_since IS NULL
            AND NOT i.set_aside AND m.file_size >= 0 AND m.quick_fp <> ''
          ORDER BY i.id LIMIT ?2)",
                                                          root.id, photos_tried));
      candidates.push_back({std::move(root), std::move(photos)});
    }
    return {};
  }));

  std::uint64_t recorded = 0;
  for (const Candidate& candidate : candidates) {
    const std::optional<std::optional<files::SourceIdentity>> found =
        files::drive_of(Path(candidate.root.path))->call(look_limit, [candidate, open_root] {
          return identity_of(candidate, open_root);
        });
    if (!found || !*found) continue;
    const files::SourceIdentity& identity = **found;
    // Unless the root was moved or given one meanwhile.
    TRY(with_catalog([&](sqlite::Connection& db) -> SqlResult<void> {
      recorded += TRY(db.execute(R"(
          UPDATE roots SET identity = ?3, volume_uuid = coalesce(volume_uuid, ?4)
          WHERE id = ?1 AND path = ?2 AND identity IS NULL)",
                                 candidate.root.id, candidate.root.path, json::write(identity),
                                 identity.volume));
      return {};
    }));
  }
  return recorded;
}

}  // namespace vorlen::catalog
