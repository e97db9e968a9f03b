/*
 * Collects a few names of shoots, cameras, lenses and files that contain the typed text. The
 * catalog revision is read before the lookups and passed to `require_revision` after them, and an
 * error there discards the whole answer. File names are looked up only when the index state, read
 * earlier in the same call, says that the index is available.
 */
#include "catalog/search/suggestions.h"

#include "base/unicode.h"
#include "catalog/search/language.h"
#include "catalog/search/revision.h"
#include "catalog/search/sql_pieces.h"
#include "catalog/store/logical_photo.h"

namespace vorlen::catalog::search {
namespace {

constexpr int max_suggestions = 5;

SqlResult<std::vector<std::string>> names_in(sqlite::Connection& db, std::string_view table,
                                             std::string_view name, std::string_view key) {
  // `table` and `name` become part of the statement, so they must be fixed SQL from the code; the
  // key and the limit are bound.
  return db.all<std::string>(
      fmt::format("SELECT {} FROM {} WHERE {} ORDER BY 1 LIMIT ?2", name, table, holds(name, "?1")),
      key, max_suggestions);
}

// The photos that were added last come first.
SqlResult<std::vector<FilenameSuggestion>> filenames(sqlite::Connection& db, std::string_view key) {
  static const std::string describe = logical_sql(R"(
      SELECT iif(instr(vorlen_casefold(i.filename), ?2) > 0, i.filename, coalesce(p.filename, ''))
      {owner_join} WHERE i.id = ?1)");
  // Only a hint beside the name, so a failure to read it costs nothing else.
  static const std::string missing = logical_sql(R"(
      SELECT iif({display_id} = i.id, i.missing_since, p.missing_since) IS NOT NULL
      {owner_join} WHERE i.id = ?1)");
  std::vector<FilenameSuggestion> found;
  const std::optional<std::string> trigrams = literal_fts(key);
  // A key of fewer than three characters, such as "ab", gets no file names.
  if (!trigrams) return found;
  // The trigram match narrows the rows cheaply, and `instr` then drops names that have all the
  // trigrams but not the key in one piece.
  const std::vector<ImageId> owners = TRY(db.all<ImageId>(R"(
      SELECT rowid FROM search_filename_trigram
      WHERE search_filename_trigram MATCH ?1 AND instr(vorlen_casefold(filename), ?2) > 0
      ORDER BY rowid DESC LIMIT ?3)",
                                                          trigrams, key, max_suggestions));
  for (const ImageId id : owners) {
    const auto name = TRY(db.optional<std::string>(describe, id, key));
    if (name) found.push_back({id, *name, db.one<bool>(missing, id).value_or(false)});
  }
  return found;
}

}  // namespace

Searched<SearchSuggestions> suggestions(sqlite::Connection& db, std::string_view text,
                                        std::uint32_t generation) {
  TRY(check_length(text));
  const std::int64_t read_at = TRY(revision(db));
  SearchSuggestions found{read_at, generation};
  found.index_state = TRY(index_state(db));
  // Text that does not parse still gets names, with the reason beside them.
  if (const auto parsed = parse(text, read_at); !parsed) found.syntax_error = parsed.error().detail;
  const std::string key = unicode::casefold(unicode::trim(text));
  // Blank text returns just the state gathered so far.
  if (key.empty()) return found;

  found.shoots = TRY(names_in(db, "shoots", "name", key));
  found.cameras = TRY(names_in(db, "cameras", device_name_sql, key));
  found.lenses = TRY(names_in(db, "lenses", device_name_sql, key));
  if (std::holds_alternative<IndexAvailable>(found.index_state)) {
    found.filenames = TRY(filenames(db, key));
  }
  TRY(require_revision(db, read_at));
  return found;
}

}  // namespace vorlen::catalog::search
