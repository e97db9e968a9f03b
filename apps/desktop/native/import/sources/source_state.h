#pragma once

#include "native/bridge/app.h"
#include "native/import/sources/source_dto.h"

namespace vorlen::import_ipc {

// The folders and cards that the interface knows by token.
struct SourceState {
  explicit SourceState(const Clock& clock) : tokens(clock) {}

  // The token's source, as long as it is still the folder that was chosen.
  BoundaryResult<import::SharedSource> verified(const std::string& token);

  import::SourceTokens tokens;
};

BoundaryResult<ImportSourceDto> register_path(App& app, const Path& folder);
BoundaryResult<ImportSourceDto> register_card(App& app, import::Card card);

// Logs the refusal.
BoundaryError source_refusal(import::SourceError error);

template <class T>
BoundaryResult<T> at_boundary(import::SourceResult<T> result) {
  return std::move(result).map_error(source_refusal);
}

}  // namespace vorlen::import_ipc
