#pragma once

#include "base/json/union.h"

// A search as it travels to the interface and back.
namespace vorlen::catalog::search {

constexpr std::size_t max_text_length = 512;  // In characters.
constexpr std::size_t max_terms = 32;

NAMED_ENUM(Field, any, file, shoot, camera, lens);
NAMED_ENUM(SearchSort, relevance, newest, oldest, filename, score, sharpness);

struct TextTerm {
  Field field = Field::any;
  std::string value;    // As typed, less the quotes.
  bool phrase = false;  // It was written with quotes.
};
JSON_RECORD(TextTerm, field, value, phrase);

struct Undated {};

// Days as "2024-05-31", both included. An end that is left out is open.
struct DayRange {
  std::optional<std::string> from;
  std::optional<std::string> to;
};
JSON_RECORD_WITH(DayRange, exported_as("SearchDayRange"), from, to);

using DateFilter = std::variant<Undated, DayRange>;
JSON_UNION(DateFilter, external, unknown, range);

// A photo matches when it meets every term and filter, each through either of its files.
struct QueryDescriptor {
  std::uint8_t version = 1;
  std::string text;
  std::vector<TextTerm> terms;
  std::vector<std::string> hints;  // Notices for the user.
  std::optional<DateFilter> date;
  std::optional<std::string> shoot_uid;
  std::optional<std::uint8_t> cull_effective;
  bool hide_rejects = false;  // Counts only without `cull_effective`.
  SearchSort sort = SearchSort::relevance;
  json::Decimal catalog_revision;
  std::uint32_t generation = 0;
};
JSON_RECORD(QueryDescriptor, version, text, terms, hints, date, shoot_uid, cull_effective,
            hide_rejects, sort, catalog_revision, generation);

// The scope that a page was read in, and the place of its last row.
struct SearchCursor {
  json::Decimal catalog_revision;
  std::uint32_t generation = 0;
  bool index_available = false;
  std::int32_t tier = 0;
  json::Decimal sort_key;
  std::optional<std::string> filename_key;
  std::string logical_id;
};
JSON_RECORD(SearchCursor, catalog_revision, generation, index_available, tier, sort_key,
            filename_key, logical_id);

}  // namespace vorlen::catalog::search
