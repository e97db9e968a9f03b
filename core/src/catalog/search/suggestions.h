#pragma once

#include "catalog/search/trigram_index.h"

namespace vorlen::catalog::search {

struct FilenameSuggestion {
  json::Decimal logical_id;
  std::string filename;  // The one of the photo's names that holds the text.
  bool missing = false;  // The file that the grid would show is.
};
JSON_RECORD(FilenameSuggestion, logical_id, filename, missing);

// Up to five of each kind of name.
struct SearchSuggestions {
  json::Decimal catalog_revision;
  std::uint32_t generation = 0;
  std::vector<std::string> shoots;
  std::vector<std::string> cameras;
  std::vector<std::string> lenses;
  std::vector<FilenameSuggestion> filenames;  // Only from a complete index.
  SearchIndexState index_state;
  std::optional<std::string> syntax_error;  // Why the text cannot be searched for.
};
JSON_RECORD(SearchSuggestions, catalog_revision, generation, shoots, cameras, lenses, filenames,
            index_state, syntax_error);

// The names that hold the whole of `text`, whatever its case.
Searched<SearchSuggestions> suggestions(sqlite::Connection& db, std::string_view text,
                                        std::uint32_t generation);

}  // namespace vorlen::catalog::search
