#include "native/handoff/prepare/photos.h"

#include <set>

#include "base/text.h"
#include "files/drive.h"

namespace vorlen::handoff {
namespace {

using enum HandoffJobError;
using Ids = std::vector<std::int64_t>;

constexpr std::size_t max_explicit_ids = 20'000;
constexpr std::size_t max_photos = 500'000;
// Each is an opening, two looks and a read, and its folder's listing the first time.
constexpr std::size_t photos_a_call = 16;
// A call looks at photos for about this long, at least one: on a slow share it ends soon with what
// it has looked at, and the photos that are left go in the next call.
constexpr Duration call_time = std::chrono::seconds(1);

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

files::DriveRef drive_of(const Snapshot& photo, const files::LibraryRoots& roots) {
  for (const MemberLocation& location : photo.locations) {
    if (location.missing) continue;
    const files::SourceResult<files::RootHandle> root = roots.get(location.root_id);
    return root ? files::drive_of(**root, Path(location.relative_path)) : nullptr;
  }
  return nullptr;
}

files::DriveRef OriginalDrives::of(const Snapshot& photo) {
  const auto placed = std::ranges::find(photo.locations, false, &MemberLocation::missing);
  if (placed == photo.locations.end()) return nullptr;
  auto [found, is_new] = found_.try_emplace(
      std::pair(placed->root_id, Path(placed->relative_path).parent_path().native()));
  // A folder that could not be had is asked again, as its opening may have ended since.
  if (is_new || !found->second) found->second = drive_of(photo, roots_);
  return found->second;
}

void look_at_files(std::vector<Snapshot>& photos, const files::LibraryRoots& roots) {
  // What a drive's looks have listed, for its next call; each call that is given up on keeps its
  // own, since it may go on using it.
  std::map<files::DriveRef, std::shared_ptr<FileLooks>> looks;
  std::set<files::DriveRef> quiet;
  OriginalDrives found(roots);
  std::vector<files::DriveRef> drives;
  drives.reserve(photos.size());
  for (const Snapshot& photo : photos) drives.push_back(found.of(photo));
  for (std::size_t first = 0; first < photos.size();) {
    const files::DriveRef& drive = drives[first];
    std::size_t end = first + 1;
    while (end < photos.size() && end - first < photos_a_call && drives[end] == drive) ++end;
    auto& listed = looks[drive];
    if (!listed) listed = std::make_shared<FileLooks>();
    auto looked_at = [batch = std::vector(photos.begin() + first, photos.begin() + end), roots,
                      listed]() mutable {
      const Instant until = system_clock().now() + call_time;
      std::size_t looked = 0;
      while (looked < batch.size()) {
        handoff::look_at_files(batch[looked++], roots, *listed);
        if (system_clock().now() >= until) break;
      }
      batch.resize(looked);
      return std::move(batch);
    };
    std::optional<std::vector<Snapshot>> looked;
    if (!drive) {
      looked = looked_at();
    } else if (!quiet.contains(drive)) {
      looked = drive->call(original_look_limit, std::move(looked_at));
      if (!looked) quiet.insert(drive);
    }
    if (looked) {
      std::ranges::move(*looked, photos.begin() + first);
      first += looked->size();
    } else {
      first = end;
    }
  }
}

}  // namespace vorlen::handoff
