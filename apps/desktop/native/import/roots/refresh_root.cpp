#include "native/import/roots/refresh_root.h"

#include "base/log.h"
#include "files/bounded.h"
#include "files/labels.h"
#include "files/locations.h"
#include "native/library/catalog_revision.h"

namespace vorlen::ipc {
namespace {

using Writer = library::CatalogState::Connection;

// A refresh's look at a root's folder, and what it was begun on.
struct Refresh {
  std::weak_ptr<const catalog::CatalogLease> library;
  catalog::Root root;
  files::RootLook at;
};

// The one way a refresh sets the root's folder, whether its look ended in time or not. Answers
// whether it did: a look that another look, a move or a removal of the root has overtaken leaves
// the newer folder be.
IpcResult<bool> install(library::CatalogState& state, const Refresh& refresh,
                        files::SourceResult<files::Dir> opened) {
  return state.with_writer(IpcErrorDto::no_catalog(), [&](Writer& db) -> IpcResult<bool> {
    if (db.lease() != refresh.library.lock() ||
        TRY(catalog::get_root(db, refresh.at.root_id)) != refresh.root) {
      return fail(try_again());
    }
    return state.roots().install_looked(refresh.at, std::move(opened));
  });
}

// On the thread of a look that the refresh gave up waiting for. The folder is told as not answering
// until `claim` goes, so it goes before the page is told to read again.
void install_late(const App& app, const Refresh& refresh, files::SourceResult<files::Dir> found,
                  library::VolumeProbe claim) {
  const IpcResult<bool> installed =
      install(app.state<library::CatalogState>(), refresh, std::move(found));
  claim.reset();
  if (installed.value_or(false)) library::publish_catalog_changed(app);
}

// The mount table names the drive, so the drive itself is not asked.
IpcErrorDto not_answering(const Path& folder) {
  const std::optional<files::DisplayLabel> drive = files::drive_label(folder);
  return IpcErrorDto::not_answering(drive ? std::optional(drive->text()) : std::nullopt);
}

}  // namespace

IpcErrorDto not_answering(library::CatalogState& state, std::int64_t root_id) {
  const IpcResult<catalog::Root> root = state.with_writer(
      IpcErrorDto::no_catalog(),
      [&](Writer& db) -> IpcResult<catalog::Root> { return TRY(catalog::get_root(db, root_id)); });
  return root ? not_answering(root->path) : root.error();
}

IpcErrorDto try_again() {
  return catalog::RootError(catalog::RootErrorCode::relink_retry,
                            "root or its images changed while relink was being prepared; retry");
}

IpcResult<catalog::Root> refresh_root(App& app, std::int64_t root_id, library::VolumeProbe claim) {
  library::CatalogState& state = app.state<library::CatalogState>();
  const Refresh refresh =
      TRY(state.with_writer(IpcErrorDto::no_catalog(), [&](Writer& db) -> IpcResult<Refresh> {
        // Under the catalog, as a move or a removal of the root sets the table, so that the look
        // is measured against whichever came last.
        return Refresh{db.lease(), TRY(catalog::get_root(db, root_id)),
                       state.roots().begin_look(root_id)};
      }));

  // The look holds the claim too, for as long as it goes on after the refresh has given up on it.
  std::optional<files::SourceResult<files::Dir>> opened = files::bounded_or_late(
      files::location_look_limit,
      [folder = Path(refresh.root.path)] { return files::open_root(folder); },
      [&app, refresh, claim](files::SourceResult<files::Dir> found) mutable {
        install_late(app, refresh, std::move(found), std::move(claim));
      });
  if (!opened) {
    log_line("a library root's drive did not answer within {} s",
             std::chrono::duration_cast<std::chrono::seconds>(files::location_look_limit).count());
    if (claim) state.volume_probes().mark_unanswered(root_id);
    return fail(not_answering(refresh.root.path));
  }
  TRY(install(state, refresh, std::move(*opened)));
  return refresh.root;
}

}  // namespace vorlen::ipc
