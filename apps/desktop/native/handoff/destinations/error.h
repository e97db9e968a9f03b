#pragma once

#include "handoff/destinations/error.h"
#include "native/handoff/wire_error.h"

namespace vorlen::handoff {

// `destination_cannot_rename_safely`: the folder is on a drive that cannot rename a file without
// replacing another, such as exFAT. `destination_cannot_publish`: its checks could not be made
// there or cleaned up after. `destination_not_answering`: its drive is there but did not answer the
// looks at it in time.
NAMED_ENUM(HandoffDestinationError, no_catalog_open, invalid_request, source_not_found,
           destination_refused, destination_changed, destination_unavailable,
           destination_not_answering, destination_cannot_rename_safely, destination_cannot_publish,
           destination_full, consent_required, token_unknown, not_supported_yet,
           host_action_failed);

Failure classify(HandoffDestinationError code);
HandoffDestinationError wire_code(const DestinationError& error);

template <class T>
using FolderResult = Result<T, WireError<HandoffDestinationError>>;

}  // namespace vorlen::handoff
