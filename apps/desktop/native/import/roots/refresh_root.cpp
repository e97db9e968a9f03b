#include "native/import/roots/refresh_root.h"

#include "base/log.h"
#include "files/bounded.h"
#include "files/labels.h"
#include "files/locations.h"

namespace vorlen::ipc {
namespace {

using Writer = library::CatalogState::Connection;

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

IpcResult<catalog::Root> refresh_root(library::CatalogState& state, std::int64_t root_id,
                                      library::VolumeProbe claim) {
  std::weak_ptr<const catalog::CatalogLease> library;
  const catalog::Root root =
      TRY(state.with_writer(IpcErrorDto::no_catalog(), [&](Writer& db) -> IpcResult<catalog::Root> {
        library = db.lease();
        return TRY(catalog::get_root(db, root_id));
      }));

  // The look holds the claim too, for as long as it goes on after the refresh has given up on it.
  std::optional<files::SourceResult<files::Dir>> opened =
      files::bounded(files::location_look_limit,
                     [claim, path = Path(root.path)] { return files::open_root(path); });
  if (!opened) {
    log_line("a library root's drive did not answer within {} s",
             std::chrono::duration_cast<std::chrono::seconds>(files::location_look_limit).count());
    if (claim) state.volume_probes().mark_unanswered(root_id);
    return fail(not_answering(root.path));
  }

  return state.with_writer(IpcErrorDto::no_catalog(), [&](Writer& db) -> IpcResult<catalog::Root> {
    if (db.lease() != library.lock() || TRY(catalog::get_root(db, root_id)) != root) {
      return fail(try_again());
    }
    state.roots().install_root_id(root_id, std::move(*opened));
    return root;
  });
}

}  // namespace vorlen::ipc
