#pragma once

#include "handoff/destinations/destinations.h"

namespace vorlen::handoff {

// The folders that the user has agreed to in this library, so as not to ask again.
struct Preferences {
  std::vector<FolderConsent> consents;  // Oldest first.

  // A damaged record reads as empty: it costs only another question.
  static SqlResult<Preferences> read(sqlite::Connection& db);
  SqlResult<void> save(sqlite::Connection& db) const;

  DestinationResult<void> remember(const Destinations& destinations, const Tokens& tokens);
  bool remembers(const Destinations& destinations, const Token& token) const;

  // The stored destination of the latest Selects hand-off.
  static SqlResult<std::optional<std::string>> last_selects(sqlite::Connection& db);
};
JSON_RECORD(Preferences, consents);

}  // namespace vorlen::handoff
