#include "native/import/roots/refresh_root.h"

namespace vorlen::ipc {

using Writer = library::CatalogState::Connection;

IpcErrorDto try_again() {
  return catalog::RootError(catalog::RootErrorCode::relink_retry,
                            "root or its images changed while relink was being prepared; retry");
}

IpcResult<catalog::Root> refresh_root(library::CatalogState& state, std::int64_t root_id) {
  std::weak_ptr<const catalog::CatalogLease> library;
  const catalog::Root root =
      TRY(state.with_writer(IpcErrorDto::no_catalog(), [&](Writer& db) -> IpcResult<catalog::Root> {
        library = db.lease();
        return TRY(catalog::get_root(db, root_id));
      }));

  files::SourceResult<files::Dir> opened = files::open_root(root.path);

  return state.with_writer(IpcErrorDto::no_catalog(), [&](Writer& db) -> IpcResult<catalog::Root> {
    if (db.lease() != library.lock() || TRY(catalog::get_root(db, root_id)) != root) {
      return fail(try_again());
    }
    state.roots().install_root_id(root_id, std::move(opened));
    return root;
  });
}

}  // namespace vorlen::ipc
