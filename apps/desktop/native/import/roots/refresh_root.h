#pragma once

#include "catalog/roots/roots.h"
#include "native/library/catalog_state.h"
#include "native/library/ipc_error.h"

namespace vorlen::ipc {

// Opens a root's folder again, without holding the catalog while its drive answers. A folder that
// cannot be opened is no failure: the root then reads as unavailable.
IpcResult<catalog::Root> refresh_root(library::CatalogState& state, std::int64_t root_id);

// The answer while another look at the same drive is under way, or when things changed during one.
IpcErrorDto try_again();

}  // namespace vorlen::ipc
