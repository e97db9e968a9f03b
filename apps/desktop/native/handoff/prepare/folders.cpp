/*
 * Settles which folders a prepare request writes into, and pins those it brings no token for. The
 * shoot's root is read from the catalog first, into a value that may be absent or hold an error,
 * and `resolve` works from that value with no connection. Its result holds one chosen token, a
 * token for each member folder key, or neither when nothing is to be written. The names already
 * taken are looked up through those same tokens, and `drop_unused` lets go of the folders that
 * ended up with no output.
 */
#include "native/handoff/prepare/folders.h"

namespace vorlen::handoff {
namespace {

using enum HandoffJobError;

constexpr std::size_t max_reserved_names = 2'000'000;

// A member that is not available, or that has a sidecar already, adds no folder.
bool takes_a_sidecar(const Member& member) {
  return member.kind == FileKind::proprietary_raw && member.available && !member.has_sidecar;
}

JobResult<PlanFolders> beside_originals(Destinations& destinations,
                                        const std::vector<Snapshot>& photos) {
  // Grouped by path, so that a folder shared by many photos is pinned once while every key its
  // members carry is kept. If members with keys 7 and 9 lie in one folder, it gets one label, and
  // both keys lead to that label's token.
  std::map<Path, std::set<std::uint64_t>> keys_by_folder;
  std::vector<Path> originals;
  for (const Snapshot& snapshot : photos) {
    for (std::size_t i = 0; i < snapshot.photo.members.size(); ++i) {
      const Member& member = snapshot.photo.members[i];
      if (!takes_a_sidecar(member)) continue;
      const Path& file = originals.emplace_back(snapshot.files.at(i));
      if (!file.has_parent_path()) return fail(job_fail(photo_unavailable).as("none"));
      keys_by_folder[file.parent_path()].insert(member.folder);
    }
  }
  // No member needs a sidecar: a success without folders, and nothing is pinned.
  if (originals.empty()) return PlanFolders();

  std::vector<Path> paths;
  for (const auto& [path, keys] : keys_by_folder) paths.push_back(path);
  PlanFolders folders;
  folders.labels =
      TRY(destinations.pin_adjacent(paths, originals).map_error(job_fail(destination_refused)));
  // Labels are matched to `paths` by position, so `paths` must keep the order in which it was
  // pinned.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    for (const std::uint64_t key : keys_by_folder[paths[i]]) {
      folders.adjacent[key] = folders.labels.at(i).token;
    }
  }
  return folders;
}

// The shoot whose own Selects folder the request may write into, if there is one.
const ShootScope* selects_shoot(const HandoffPrepareRequest& request) {
  return request.target == HandoffTarget::selects ? std::get_if<ShootScope>(&request.scope)
                                                  : nullptr;
}

JobResult<ShootRoot> root_of(sqlite::Connection& db, const ShootScope& shoot) {
  const std::int64_t id =
      TRY(shoot_id_for_uid(db, shoot.shoot_uid).map_error(job_fail(invalid_request)));
  return shoot_root(db, id).map_error(job_fail(shoot_root_unavailable));
}

// `shoot_root` is there when the request may write into its shoot's own Selects folder.
JobResult<PlanFolders> picked_folder(const PlanFolders::ShootRootRead& shoot_root,
                                     const Destinations& destinations, const Token& token) {
  const DestinationKind kind =
      TRY(destinations.kind(token).map_error(job_fail(destination_required)));
  const bool is_in_shoot = kind == DestinationKind::shoot_selects;
  // A package folder is accepted on its token alone. Any other must be the Selects folder of the
  // very shoot that the request is for; a comparison that fails counts as no match. An error from
  // reading the root comes out only here, so it does not stop a package token.
  if (kind != DestinationKind::package) {
    if (!is_in_shoot || !shoot_root) return fail(destination_refused);
    const ShootRoot root = TRY(*shoot_root);
    if (!destinations.shoot_selects_matches(token, root.folder).value_or(false)) {
      return fail(destination_refused);
    }
  }
  DestinationLabel label = TRY(destinations.label(token).map_error(job_fail(destination_refused)));
  return PlanFolders{.labels = {std::move(label)}, .chosen = token, .is_in_shoot = is_in_shoot};
}

JobResult<PlanFolders> shoot_selects(const JobResult<ShootRoot>& shoot_root,
                                     Destinations& destinations) {
  const ShootRoot root = TRY(shoot_root);
  const DestinationLabel label = TRY(destinations.pin_shoot_selects(root.folder, root.files)
                                         .map_error(job_fail(shoot_root_unavailable)));
  return PlanFolders{.labels = {label}, .chosen = label.token, .is_in_shoot = true};
}

}  // namespace

PlanFolders::ShootRootRead PlanFolders::shoot_root_of(sqlite::Connection& db,
                                                      const HandoffPrepareRequest& request) {
  const ShootScope* shoot = selects_shoot(request);
  // Absent means that the request is not for a shoot's Selects folder; a root that could not be
  // read is present, and holds its error.
  if (shoot == nullptr) return std::nullopt;
  return root_of(db, *shoot);
}

JobResult<PlanFolders> PlanFolders::resolve(const ShootRootRead& shoot_root,
                                            Destinations& destinations,
                                            const HandoffPrepareRequest& request,
                                            const std::vector<Snapshot>& photos) {
  if (request.is_for_lightroom()) {
    if (!request.write_xmp_next_to_originals) return PlanFolders();
    return beside_originals(destinations, photos);
  }
  // A token goes before the shoot's own Selects folder, which is pinned only when no token came.
  if (request.destination_token) {
    return picked_folder(shoot_root, destinations, *request.destination_token);
  }
  if (shoot_root) return shoot_selects(*shoot_root, destinations);
  return fail(destination_required);
}

JobResult<NameReservations> PlanFolders::reservations(const Destinations& destinations) const {
  const JobFail refused = job_fail(destination_refused);
  if (chosen) return destinations.reservations(*chosen, max_reserved_names).map_error(refused);
  // Nothing was pinned, so there is no folder to list: no names are taken, under the same limit.
  if (adjacent.empty()) return NameReservations(max_reserved_names);
  return destinations.adjacent_reservations(adjacent, max_reserved_names).map_error(refused);
}

void PlanFolders::drop_unused(Destinations& destinations, const std::set<Token>& used) {
  if (chosen) return;
  const auto is_unused = [&](const DestinationLabel& folder) {
    return !used.contains(folder.token);
  };
  // Discarded before the labels are erased, since the tokens are read from them. `adjacent` keeps
  // its entries, so its tokens may no longer be used for a dropped folder.
  for (const DestinationLabel& folder : labels) {
    if (is_unused(folder)) destinations.discard(folder.token);
  }
  std::erase_if(labels, is_unused);
}

}  // namespace vorlen::handoff
