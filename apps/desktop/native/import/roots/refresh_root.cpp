#include "native/import/roots/refresh_root.h"

#include <map>

#include "base/log.h"
#include "files/drive.h"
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

// Whether the root is still at the folder that was looked at. Its identity may have been recorded
// meanwhile, once the check of the originals found its photos there: that leaves it where it was.
bool is_where_it_was(const catalog::Root& now, const catalog::Root& looked) {
  return now.path == looked.path && now.revision == looked.revision;
}

// A folder found at the root's path, and what it is where a photo of it told it.
struct Found {
  files::Dir folder;
  std::optional<files::SourceIdentity> read_by_photos;
};

// The one way a refresh sets the root's folder, whether its look ended in time or not. Answers
// whether it did: a look that another look, a move or a removal of the root has overtaken leaves
// the newer folder be. A folder known again by a photo of it has what it is now recorded.
IpcResult<bool> install(library::CatalogState& state, const Refresh& refresh,
                        files::SourceResult<Found> found) {
  return state.with_writer(IpcErrorDto::no_catalog(), [&](Writer& db) -> IpcResult<bool> {
    if (db.lease() != refresh.library.lock() ||
        !is_where_it_was(TRY(catalog::get_root(db, refresh.at.root_id)), refresh.root)) {
      return fail(try_again());
    }
    if (found && found->read_by_photos) {
      TRY(catalog::record_identity_read(db, refresh.root.id, refresh.root.path,
                                        *found->read_by_photos));
    }
    if (!found) return state.roots().install_looked(refresh.at, fail(found.error()));
    return state.roots().install_looked(refresh.at, std::move(found->folder));
  });
}

// On the thread of a look that the refresh gave up waiting for. The folder is told as not answering
// until `claim` goes, so it goes before the page is told to read again.
void install_late(const App& app, const Refresh& refresh, files::SourceResult<Found> found,
                  library::VolumeProbe claim) {
  const IpcResult<bool> installed =
      install(app.state<library::CatalogState>(), refresh, std::move(found));
  claim.reset();
  if (installed.value_or(false)) library::publish_catalog_changed(app);
}

// The folder at the root's path, provided that it is the root's own where the library has recorded
// what that is: another disk mounted at the same place, as cards of one make are, is not it, nor is
// another share.
files::SourceResult<Found> open_own_folder(const catalog::Root& root) {
  files::Dir opened = TRY(files::open_root(root.path));
  if (!root.identity) return Found{std::move(opened)};
  std::optional<files::Recognised> found = files::recognise(opened, *root.identity, root.photos);
  if (!found) return fail(files::SourceGuardError{files::SourceGuardError::Kind::root_unavailable});
  std::optional<files::SourceIdentity> read;
  if (found->by_photos) read = std::move(found->found);
  return Found{std::move(opened), std::move(read)};
}

// Whether a look that ended in time installed what it found: its caller announces that.
struct Refreshed {
  catalog::Root root;
  bool installed = false;
};

// `claim` goes when this returns, or with the look if it gives up on it.
IpcResult<Refreshed> refresh(App& app, std::int64_t root_id, library::VolumeProbe claim) {
  library::CatalogState& state = app.state<library::CatalogState>();
  const Refresh look =
      TRY(state.with_writer(IpcErrorDto::no_catalog(), [&](Writer& db) -> IpcResult<Refresh> {
        // Under the catalog, as a move or a removal of the root sets the table, so that the look
        // is measured against whichever came last.
        return Refresh{db.lease(), TRY(catalog::get_root(db, root_id)),
                       state.roots().begin_look(root_id)};
      }));

  // The look holds the claim too, for as long as it goes on after the refresh has given up on it.
  std::optional<files::SourceResult<Found>> opened =
      files::drive_of(look.root.path)
          ->call_or_late(
              files::location_look_limit, [root = look.root] { return open_own_folder(root); },
              [&app, look, claim](files::SourceResult<Found> found) mutable {
                install_late(app, look, std::move(found), std::move(claim));
              });
  if (!opened) {
    log_line("a library root's drive did not answer within {} s",
             std::chrono::duration_cast<std::chrono::seconds>(files::location_look_limit).count());
    if (claim) state.volume_probes().mark_unanswered(root_id, library::Outcome::installed);
    return fail(not_answering(look.root.path));
  }
  const bool installed = TRY(install(state, look, std::move(*opened)));
  return Refreshed{look.root, installed};
}

}  // namespace

// The mount table names the drive, so the drive itself is not asked.
IpcErrorDto not_answering(const Path& folder) {
  const std::optional<files::DisplayLabel> drive = files::drive_label(folder);
  return IpcErrorDto::not_answering(drive ? std::optional(drive->text()) : std::nullopt);
}

IpcErrorDto not_answering(library::CatalogState& state, std::int64_t root_id) {
  const IpcResult<catalog::Root> root = state.with_writer(
      IpcErrorDto::no_catalog(),
      [&](Writer& db) -> IpcResult<catalog::Root> { return TRY(catalog::get_root(db, root_id)); });
  return root ? not_answering(root->path) : root.error();
}

catalog::RootAnswers answering_roots(library::CatalogState& state) {
  return [&state,
          known = std::make_shared<std::map<std::int64_t, bool>>()](const catalog::Root& root) {
    const auto [found, is_new] = known->try_emplace(root.id, false);
    if (!is_new) return found->second;
    if (state.waits_on_drive(root.id)) return false;
    const Path folder(root.path);
    found->second = files::drive_of(folder)
                        ->call(files::location_look_limit,
                               [folder] { return files::stat_path(folder).has_value(); })
                        .has_value();
    return found->second;
  };
}

IpcErrorDto try_again() {
  return catalog::RootError(catalog::RootErrorCode::relink_retry,
                            "root or its images changed while relink was being prepared; retry");
}

IpcResult<catalog::Root> refresh_root(App& app, std::int64_t root_id, library::VolumeProbe claim) {
  return TRY(refresh(app, root_id, std::move(claim))).root;
}

bool refresh_after_look(App& app, std::int64_t root_id) {
  return app.state<library::CatalogState>().volume_probes().after_unanswered_look(
      root_id, [&app, root_id] {
        library::VolumeProbe claim =
            app.state<library::CatalogState>().volume_probes().claim_root(root_id);
        // Another look began in between, and tells the folder's state itself.
        if (!claim) return;
        const IpcResult<Refreshed> refreshed = refresh(app, root_id, std::move(claim));
        if (refreshed && refreshed->installed) library::publish_catalog_changed(app);
      });
}

}  // namespace vorlen::ipc
