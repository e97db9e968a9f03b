#include "native/handoff/prepare/photos.h"

#include <set>

#include "base/text.h"

namespace vorlen::handoff {
namespace {

using enum HandoffJobError;
using Ids = std::vector<std::int64_t>;

constexpr std::size_t max_explicit_ids = 20'000;
constexpr std::size_t max_photos = 500'000;

JobResult<Ids> ids(sqlite::Connection&, const ExplicitScope& scope) {
  if (scope.ids.size() > max_explicit_ids) return fail(invalid_request);
  std::set<std::int64_t> distinct;
  for (const std::string& written : scope.ids) {
    const auto id = text::parse_integer<std::int64_t>(written);
    if (!id || *id <= 0) return fail(job_fail(invalid_request).as("none"));
    distinct.insert(*id);
  }
  return Ids(distinct.begin(), distinct.end());
}

JobResult<Ids> ids(sqlite::Connection& db, const ShootScope& scope) {
  const std::int64_t shoot =
      TRY(shoot_id_for_uid(db, scope.shoot_uid).map_error(job_fail(invalid_request)));
  return owner_ids_for_shoot(db, shoot).map_error(job_fail(photo_unavailable));
}

JobResult<Ids> ids(sqlite::Connection& db, const LibraryScope&) {
  return all_owner_ids(db).map_error(job_fail(photo_unavailable));
}

}  // namespace

JobResult<ScopeSnapshot> snapshots(sqlite::Connection& db, const HandoffScope& scope) {
  // One read, so that every photo is as the revision says.
  const sqlite::Transaction reading = TRY(db.begin_deferred().map_error(job_fail(writer_failed)));
  ScopeSnapshot snapshot;
  snapshot.revision = TRY(catalog_revision(db).map_error(job_fail(plan_changed)));
  const Ids wanted = TRY(std::visit([&](const auto& kind) { return ids(db, kind); }, scope));
  if (wanted.empty() || wanted.size() > max_photos) return fail(invalid_request);
  snapshot.photos.reserve(wanted.size());
  for (const std::int64_t id : wanted) {
    snapshot.photos.push_back(TRY(catalog_snapshot(db, id).map_error(job_fail(photo_unavailable))));
  }
  return snapshot;
}

void look_at_files(std::vector<Snapshot>& photos, const files::LibraryRoots& roots) {
  FileLooks looks;
  for (Snapshot& photo : photos) handoff::look_at_files(photo, roots, looks);
}

}  // namespace vorlen::handoff
