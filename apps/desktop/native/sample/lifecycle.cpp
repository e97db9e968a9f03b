/*
 * Cancels sample work, takes the sample out of a library and deletes the pack once no library owns
 * it. A removal spans the catalog and the disk, which cannot change in one transaction, so
 * `take_out_of_catalog` first leaves a marker with the pack and `release` clears it at the end. If
 * the program stops in between, `retry_cleanup` finds the marker after a later opening and hands
 * over to `cleanup_orphan`. The service's `running` flag keeps a removal command from overlapping
 * a run.
 */
#include "native/sample/lifecycle.h"

#include "base/scope_exit.h"
#include "catalog/roots/sample.h"
#include "native/bridge/commands.h"
#include "native/browse/previews/image_protocol.h"
#include "native/cull/preview_purge.h"
#include "native/library/catalog_revision.h"
#include "native/library/catalog_state.h"
#include "native/sample/preconditions.h"
#include "upgrade/trial.h"

namespace vorlen::sample_ipc {
namespace {

using library::CatalogState;

struct Photo {
  std::int64_t id = 0;
  std::string uid;
};

// Collected before the rows are deleted, because the caches and the table of open roots must be
// told afterwards which photos and which root are gone.
struct Taken {
  pack::Owner owner;
  std::vector<std::int64_t> ids;
  std::vector<std::string> uids;
  std::optional<std::int64_t> root_id;
};

// Everything that happens under the catalog lock: the marker, then the catalog's transaction.
SampleResult<Taken> take_out_of_catalog(App& app, const pack::PackRoot& pack) {
  auto& catalog = app.state<CatalogState>();
  const auto writer = catalog.lock();
  if (!*writer) return fail(error());
  sqlite::Connection& db = **writer;
  if (!is_normal(db)) return fail(unsupported_library());
  Taken taken{TRY(catalog_owner(db, pack.root()))};
  const auto photos = db.all<std::pair<std::int64_t, std::string>>(R"(
          SELECT i.id, i.uid FROM images i JOIN roots r ON r.id = i.root_id WHERE r.path = ?1)",
                                                                   pack.root().native());
  if (!photos) return fail(error(SampleErrorCode::removal_failed));
  for (const auto& [id, uid] : *photos) {
    taken.ids.push_back(id);
    taken.uids.push_back(uid);
  }
  // The marker must be on the disk before the catalog changes; otherwise a stop right after the
  // removal would leave a pack that nothing remembers to delete. One left by an earlier attempt
  // serves again.
  if (!pack.removal_pending() && !pack.tombstone(false)) {
    return fail(error(SampleErrorCode::removal_failed));
  }
  const auto sample_root = catalog::sample::root(db, pack.root());
  if (!sample_root) return fail(error(SampleErrorCode::removal_failed));
  if (*sample_root) taken.root_id = (*sample_root)->id;
  if (!catalog::sample::remove(db, pack.root())) {
    return fail(error(SampleErrorCode::removal_failed));
  }
  // The history reaches back to a catalog that still had these photos, so it is emptied, but only
  // after the removal has succeeded.
  catalog.history()->clear();
  return taken;
}

// Lets go of the pack for this library; the marker stays for the clean-up if any step fails.
void release(const pack::PackRoot& pack, const Path& catalog) {
  const pack::PackResult<bool> others = pack.release_owner(catalog);
  if (!others) return;
  // With libraries A and B as owners, removing from A finds another owner: the files stay and the
  // marker goes. Removing from B then finds none, so the files are deleted first and the marker
  // after them.
  if (*others || pack.remove()) (void)pack.tombstone(true);
}

}  // namespace

bool is_normal(sqlite::Connection& db) {
  const auto mode = upgrade::require(db, upgrade::TrialFeature::import_into_library_root);
  // A mode that cannot be read counts as not normal, so in doubt the library is left alone.
  return mode && *mode == upgrade::LibraryMode::normal;
}

std::optional<Path> catalog_file(const sqlite::Connection& db) {
  const std::string path = db.path();
  if (path.empty()) return std::nullopt;
  return Path(path);
}

std::optional<Path> current_catalog(App& app) {
  // The lock is let go on return, so the answer may be out of date at once. That is why `follow`
  // keeps asking and `prepare` tests the connection itself under the lock.
  const auto writer = app.state<CatalogState>().lock();
  return *writer ? catalog_file(**writer) : std::nullopt;
}

SampleResult<pack::Owner> catalog_owner(sqlite::Connection& db, const Path& sample) {
  const std::optional<Path> catalog = catalog_file(db);
  if (!catalog) return fail(error());
  const auto sample_root = catalog::sample::root(db, sample);
  if (!sample_root) return fail(error());
  // No sample root is a valid answer with an empty uid, distinct from a failed lookup.
  // `cleanup_orphan` relies on the difference: it deletes only when the root is known to be gone.
  return pack::Owner{catalog->native(),
                     *sample_root ? std::optional((*sample_root)->uid) : std::nullopt};
}

SampleResult<void> cancel_pending(App& app, SamplePhase phase) {
  auto& service = app.state<SampleService>();
  // Both values come from one locking, so they belong to the same moment, and the lock is released
  // before the disk work below.
  const auto [running, pending] = [&] {
    const auto inner = service.lock();
    return std::pair(inner->running, is_pending(inner->status.phase));
  }();
  // A finished phase such as `ready` is not overwritten by a late cancel.
  if (!pending) return {};
  service.cancel().set();
  if (!running) {
    // A pending phase that no worker is left to end.
    const pack::PackRoot pack = TRY(root(app));
    // The installed folder is deleted only while no library owns the pack, since an owner's
    // catalog may list its photos.
    if (!TRY(pack.has_owners().or_error(error()))) {
      TRY(pack.check().or_error(error(SampleErrorCode::removal_failed)));
      TRY(pack.delete_child("1").or_error(error(SampleErrorCode::removal_failed)));
    }
  }
  mark(app, phase);
  return {};
}

SampleResult<SampleStatus> remove_inner(App& app) {
  const pack::PackRoot pack = TRY(root(app));
  TRY(pack.check().or_error(error(SampleErrorCode::removal_failed)));
  const Taken taken = TRY(take_out_of_catalog(app, pack));
  // From here on the catalog no longer has the sample. The open root, the cached images and the
  // previews follow, and the files go last, so that nothing is deleted while the catalog still
  // lists it.
  if (taken.root_id) app.state<CatalogState>().roots().remove_root_id(*taken.root_id);
  app.state<image_protocol::ImageProtocolState>().forget_removed(taken.ids, taken.uids);
  app.state<cull::PreviewPurge>().request();
  library::publish_catalog_changed(app);
  // A failure here does not fail the removal: the library is already rid of the sample, and the
  // marker leaves the rest to `retry_cleanup`.
  release(pack, taken.owner.catalog);

  const SampleStatus status = [&] {
    auto inner = app.state<SampleService>().lock();
    inner->status.phase = SamplePhase::removed;
    inner->status.shoot_uid.reset();
    inner->status.image_ids.clear();
    return inner->status;
  }();
  report_lifecycle(app, SamplePhase::removed);
  send_status(app, status);
  return status;
}

SampleResult<void> cleanup_orphan(App& app, const pack::PackRoot& pack) {
  // Kept until the return. Imports claim the pack under this same lock, so no claim from this
  // program can slip in between the question about owners and the deletion.
  const auto writer = app.state<CatalogState>().lock();
  if (!*writer) return fail(error());
  if (!is_normal(**writer)) return fail(unsupported_library());
  const pack::Owner owner = TRY(catalog_owner(**writer, pack.root()));
  if (owner.root_uid) return {};  // The marker stays until a removal succeeds.
  if (TRY(pack.release_owner(owner.catalog).or_error(error(SampleErrorCode::removal_failed)))) {
    return {};
  }
  TRY(pack.remove().or_error(error(SampleErrorCode::removal_failed)));
  // Last, so that a failed deletion is tried again after a later opening.
  TRY(pack.tombstone(true).or_error(error(SampleErrorCode::removal_failed)));
  return {};
}

void retry_cleanup(App& app) {
  if (!enabled::build(app).sample_library) return;
  if (app.state<SampleService>().lock()->running) return;  // The run cleans up itself.
  const SampleResult<pack::PackRoot> pack = root(app);
  if (!pack) return;
  // The staging folder is cleared only once a replaced pack has been dealt with. Errors are passed
  // over here, as the next opening tries again.
  if (pack->recover_replaced(pack::photo_count)) (void)pack->delete_child(".sample-staging");
  if (pack->removal_pending()) (void)cleanup_orphan(app, *pack);
}

void library_selected(App& app) {
  send_status(app, app.state<SampleService>().lock()->status);
  (void)cancel_pending(app, SamplePhase::existing_library);
}

void own_import_started(App& app) {
  // Every sample run is the user's own, so it goes on beside the user's import.
  (void)app.state<SampleService>().lock()->status.automatic;
}

// sample_cancel, sample_remove

namespace {

SampleResult<SampleStatus> sample_cancel(App& app, SampleService& service) {
  TRY(cancel_pending(app, SamplePhase::cancelled));
  return service.lock()->status;
}

SampleResult<SampleStatus> sample_remove(App& app, SampleService& service) {
  {
    // Testing and setting under one lock lets just one of two simultaneous requests through; the
    // other is told that the service is busy.
    auto inner = service.lock();
    if (inner->running) return fail(busy());
    inner->running = true;
  }
  const ScopeExit done([&] { service.lock()->running = false; });
  return remove_inner(app);
}

}  // namespace

void add_lifecycle_commands(bridge::CommandTable& table) {
  COMMAND(table, sync, sample_cancel);
  COMMAND(table, sync, sample_remove);
}

}  // namespace vorlen::sample_ipc
