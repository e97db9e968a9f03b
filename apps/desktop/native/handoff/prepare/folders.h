#pragma once

#include <set>

#include "handoff/plan/snapshot.h"
#include "native/handoff/jobs/error.h"
#include "native/handoff/prepare/wire.h"

namespace vorlen::handoff {

// Where a plan writes: into one chosen folder, beside its originals or, if it only counts, nowhere.
struct PlanFolders {
  std::vector<DestinationLabel> labels = {};
  std::optional<Token> chosen = {};
  std::map<std::uint64_t, Token> adjacent = {};  // By the members' folder keys.
  bool is_in_shoot = false;

  // The root of the shoot whose own Selects folder the request may write into, if it is for one.
  // Asks only the catalog.
  using ShootRootRead = std::optional<JobResult<ShootRoot>>;
  static ShootRootRead shoot_root_of(sqlite::Connection& db, const HandoffPrepareRequest& request);

  // Pins whatever the request has no token for, with `shoot_root` as it read. Asks no catalog.
  static JobResult<PlanFolders> resolve(const ShootRootRead& shoot_root, Destinations& destinations,
                                        const HandoffPrepareRequest& request,
                                        const std::vector<Snapshot>& photos);

  // The names that are taken already.
  JobResult<NameReservations> reservations(const Destinations& destinations) const;

  // Forgets the folders beside originals that receive nothing. A job knows only the others, and so
  // could never have the whole group confirmed again after a restart.
  void drop_unused(Destinations& destinations, const std::set<Token>& used);
};

}  // namespace vorlen::handoff
