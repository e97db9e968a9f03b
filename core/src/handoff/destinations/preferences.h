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
  // The same for the consents that `consents_of` gave, which looks at the folders, so that these
  // two need not: what a folder's kind never remembers is left out.
  void remember(const std::vector<FolderConsent>& given);
  bool remembers(const FolderConsent& asked) const;

  // The user's yes to each of `tokens` as its folder is now, in their order; nothing for a folder
  // of a kind that is never remembered.
  static DestinationResult<std::vector<std::optional<FolderConsent>>> consents_of(
      const Destinations& destinations, const Tokens& tokens);

  // The stored destination of the latest Selects hand-off.
  static SqlResult<std::optional<std::string>> last_selects(sqlite::Connection& db);
};
JSON_RECORD(Preferences, consents);

}  // namespace vorlen::handoff
