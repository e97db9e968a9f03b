#include "catalog/roots/folder_identity.h"

#include "base/json/codec.h"
#include "catalog/roots/roots.h"
#include "files/drive.h"
#include "files/identity.h"

namespace vorlen::catalog {
namespace {

struct Unknown {
  std::int64_t id;
  std::string path;
};

struct Candidate {
  Unknown root;
  std::vector<files::RecordedPhoto> photos;
};

// The folder's identity, if a photo of the root is found in it. Reads the drive.
std::optional<files::SourceIdentity> identity_of(const Candidate& candidate,
                                                 const OpenRoot& open_root) {
  const files::SourceResult<files::Dir> dir = open_root(Path(candidate.root.path));
  if (!dir || !files::holds_any(*dir, candidate.photos)) return std::nullopt;
  return files::SourceIdentity::of_dir(*dir).ok();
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
      std::vector<files::RecordedPhoto> photos = TRY(catalog::recorded_photos(db, root.id));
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
