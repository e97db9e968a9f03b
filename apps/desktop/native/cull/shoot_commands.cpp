#include <thread>

#include "base/json/union.h"
#include "catalog/edits/removal/remove_shoot.h"
#include "catalog/edits/shoots.h"
#include "native/browse/shoot_id.h"
#include "native/cull/commands.h"
#include "native/cull/editing.h"
#include "native/import/jobs/import_jobs.h"

namespace vorlen::catalog {

using TextEditDto = TextEdit;
JSON_RECORD(SetText, value);
JSON_UNION(TextEditDto, tagged("kind"), keep, clear, set);
JSON_RECORD_WITH(SetShootDetailsRequest, exported_as("SetShootDetailsDto"), shoot_uid, description,
                 color, genre);

}  // namespace vorlen::catalog

namespace vorlen::cull {
namespace {

using namespace std::chrono_literals;

// Long enough for the decisions that wait for the writer to take it.
constexpr auto pause_between_parts = 2ms;

struct ShootRenameRequest {
  std::string shoot_id;
  std::string name;
};
JSON_RECORD(ShootRenameRequest, shoot_id, name);

struct ShootSkipRequest {
  std::string shoot_id;
  bool skipped = false;
};
JSON_RECORD(ShootSkipRequest, shoot_id, skipped);

struct ShootCreatedDto {
  std::string shoot_id;
};
JSON_RECORD(ShootCreatedDto, shoot_id);

struct ShootChangedDto {
  bool changed = false;  // False when the shoot already had the requested state.
};
JSON_RECORD(ShootChangedDto, changed);

struct SetShootDetailsResult {
  bool changed = false;  // False when the shoot already had these details.
};
JSON_RECORD(SetShootDetailsResult, changed);

template <class Edit>
BoundaryResult<ShootChangedDto> change_shoot(App& app, Edit edit) {
  return ShootChangedDto{publish_if(app, TRY(edit_catalog(app, edit)))};
}

BoundaryResult<ShootCreatedDto> shoots_create(App& app) {
  std::string uid = TRY(edit_catalog(app, [](sqlite::Connection& db) {
    return catalog::create_shoot(db, {std::string(catalog::untitled_shoot)});
  }));
  library::publish_catalog_changed(app);
  return ShootCreatedDto{std::move(uid)};
}

BoundaryResult<ShootChangedDto> shoots_rename(App& app, const ShootRenameRequest& request) {
  return change_shoot(app, [&](sqlite::Connection& db) {
    return catalog::rename_shoot(db, request.shoot_id, request.name);
  });
}

BoundaryResult<ShootChangedDto> shoots_set_skipped(App& app, const ShootSkipRequest& request) {
  return change_shoot(app, [&](sqlite::Connection& db) {
    return catalog::set_shoot_skipped(db, request.shoot_id, request.skipped);
  });
}

BoundaryResult<SetShootDetailsResult> catalog_set_shoot_details(
    App& app, const catalog::SetShootDetailsRequest& request) {
  const ShootChangedDto changed = TRY(change_shoot(
      app, [&](sqlite::Connection& db) { return catalog::set_shoot_details(db, request); }));
  return SetShootDetailsResult{changed.changed};
}

BoundaryResult<CancellationToken> closing_of(const catalog::CatalogLease::Share& lease) {
  if (!lease) return fail(library::NoCatalog{});
  return lease->closing();
}

// Part by part, each under the writer of its own, so that decisions land between the parts of a
// large shoot, and a switch to another library stops it between two. A part that fails, like a
// removal stopped so, leaves the shoot with fewer photos, to be removed again.
BoundaryResult<ShootChangedDto> remove_and_announce(App& app, std::string_view uid) {
  // Not the lease itself, which the switch waits to be let go.
  const CancellationToken leaving = TRY(closing_of(app.state<library::CatalogState>().lease()));
  bool changed = false;
  for (bool gone = false; !gone;) {
    if (leaving.is_cancelled()) return fail(library::NoCatalog{});
    BoundaryResult<catalog::ShootPart> part = edit_catalog(
        app, [&](sqlite::Connection& db) { return catalog::remove_shoot_part(db, uid); });
    if (!part) {
      if (changed) library::publish_catalog_changed(app);
      return fail(std::move(part).error());
    }
    forget_removed(app, part->removed);
    changed = true;
    gone = part->shoot_is_gone;
    // The writer's lock is not fair: taken again at once, it would go to the next part rather than
    // to a decision that waits for it.
    if (!gone) std::this_thread::sleep_for(pause_between_parts);
  }
  library::publish_catalog_changed(app);
  return ShootChangedDto{true};
}

// Any import may be about to put a photo into this shoot.
BoundaryResult<ShootChangedDto> shoots_remove(App& app, import_ipc::ImportJobs& jobs,
                                              const browse::ShootIdRequest& request) {
  BoundaryResult<ShootChangedDto> outcome = fail(ImportErrorCode::shoot_importing);
  jobs.run_while_idle([&] { outcome = remove_and_announce(app, request.shoot_id); });
  return outcome;
}

}  // namespace

void add_shoot_commands(bridge::CommandTable& table) {
  LIBRARY_COMMAND(table, sync, shoots_create);
  table.document("shoots_create",
                 "Makes an empty shoot named \"Untitled shoot\"; makes no folder.");
  LIBRARY_COMMAND(table, sync, shoots_rename, "request");
  LIBRARY_COMMAND(table, sync, shoots_set_skipped, "request");
  LIBRARY_COMMAND(table, sync, catalog_set_shoot_details, "request");
  table.document("catalog_set_shoot_details",
                 "Edits a shoot's description, color and genre, through the change log; answers "
                 "whether anything changed.");
  table.document_type("ShootColorDto",
                      "A color that a shoot can be given. The set is provisional: the previous "
                      "major version's colors, and `gray`, the default. A stored color outside it "
                      "is still shown, but it cannot be set.");
  LIBRARY_COMMAND(table, async, shoots_remove, "request");
  table.document("shoots_remove",
                 "Removes the shoot and its photos from the catalog, never the files on the disk; "
                 "refused while an import runs. The interface asks the user first.");
  // Of the photos that the moves and additions sent before it left in the shoot.
  table.reads({"shoots_remove"}, {bridge::sync_queue});
}

}  // namespace vorlen::cull
