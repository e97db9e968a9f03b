/*
 * Probes the catalog for where a term's text occurs: file names, shoot names, and the names of
 * cameras and lenses. `candidate_sources` folds the value once and hands that key to a query per
 * field that the term covers, and `sole_candidate_source` reduces the list to one field or none.
 * File names go through the trigram index when it is available and the key has trigrams, otherwise
 * through `images`.
 */
#include "catalog/search/sources.h"

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"
#include "catalog/search/trigram_index.h"

namespace vorlen::catalog::search {
namespace {

bool covers(const TextTerm& term, Field field) {
  return term.field == Field::any || term.field == field;
}

// Names beyond ASCII are only found by folding them one by one.
SqlResult<bool> some_filename_holds(sqlite::Connection& db, const std::string& key) {
  const std::optional<std::string> trigrams = literal_fts(key);
  bool found = false;
  if (trigrams && TRY(index_available(db))) {
    // A match only means that each trigram occurs somewhere in the name. The key "abcd" asks for
    // "abc" and "bcd", which "bcd-abc" also has, so a yes here may be wrong.
    found =
        TRY(db.one<bool>("SELECT EXISTS(SELECT 1 FROM search_filename_trigram WHERE "
                         "search_filename_trigram MATCH ?1)",
                         *trigrams));
  } else {
    // SQLite's `lower` folds ASCII alone, which is enough here because equal character and byte
    // lengths admit only ASCII names.
    found = TRY(db.one<bool>(R"(
        SELECT EXISTS(SELECT 1 FROM images INDEXED BY search_images_filename_ascii
                      WHERE length(filename)=length(CAST(filename AS BLOB))
                        AND instr(lower(filename),?1)>0))",
                             key));
  }
  if (found) return true;
  return db.one<bool>(R"(
      SELECT EXISTS(SELECT 1 FROM images INDEXED BY search_images_filename_nonascii
                    WHERE length(filename)<>length(CAST(filename AS BLOB))
                      AND instr(vorlen_casefold(filename),?1)>0))",
                      key);
}

}  // namespace

SqlResult<bool> is_unpaired(sqlite::Connection& db) {
  return db.one<bool>(R"(
      SELECT NOT EXISTS(SELECT 1 FROM images INDEXED BY images_pair_image
                        WHERE pair_image_id IS NOT NULL))");
}

SqlResult<bool> has_nonascii_filename(sqlite::Connection& db) {
  return db.one<bool>(R"(
      SELECT EXISTS(SELECT 1 FROM images INDEXED BY search_images_filename_nonascii
                    WHERE length(filename)<>length(CAST(filename AS BLOB))))");
}

// Both arguments are pasted into the SQL, so `v` must be a placeholder or expression, not user
// text. Without `coalesce`, a null make would turn the whole name null; `trim` drops the space
// that a missing half leaves.
std::string device_holds(std::string_view name, std::string_view v) {
  return fmt::format(
      "instr(vorlen_casefold(trim(coalesce({0}make,'')||' '||coalesce({0}model,''))),"
      "vorlen_casefold({1}))>0",
      name, v);
}

SqlResult<std::vector<Field>> candidate_sources(sqlite::Connection& db, const TextTerm& term) {
  const std::string key = unicode::casefold(term.value);
  std::vector<Field> sources;
  if (covers(term, Field::file) && TRY(some_filename_holds(db, key))) {
    sources.push_back(Field::file);
  }
  if (covers(term, Field::shoot) &&
      TRY(db.one<bool>(
          "SELECT EXISTS(SELECT 1 FROM shoots WHERE instr(vorlen_casefold(name),?1)>0)", key))) {
    sources.push_back(Field::shoot);
  }
  for (const auto& [field, table] :
       {std::pair{Field::camera, "cameras"}, {Field::lens, "lenses"}}) {
    if (covers(term, field) &&
        TRY(db.one<bool>(
            fmt::format("SELECT EXISTS(SELECT 1 FROM {} WHERE {})", table, device_holds("", "?1")),
            key))) {
      sources.push_back(field);
    }
  }
  return sources;
}

SqlResult<std::optional<Field>> sole_candidate_source(sqlite::Connection& db,
                                                      const TextTerm& term) {
  const auto plain = [](char c) { return text::is_alnum(c) || c == '_'; };
  // "IMG_01" passes, while "IMG-01" returns no field before any query is run.
  if (!std::ranges::all_of(term.value, plain)) return std::optional<Field>();
  const std::vector<Field> sources = TRY(candidate_sources(db, term));
  // No candidate and several candidates give the same empty result, so it does not mean that
  // nothing matches.
  if (sources.size() != 1) return std::optional<Field>();
  return sources.front();
}

SqlResult<std::int64_t> trigram_count(sqlite::Connection& db, std::string_view key) {
  const std::optional<std::string> trigrams = literal_fts(key);
  if (!trigrams) return fail(sqlite::Error{0, "the text cannot be looked up by trigrams"});
  // The limit sits in the inner query so that reading stops at the cap; on the outer one it would
  // only limit the single row of the count.
  return db.one<std::int64_t>(R"(
      SELECT count(*) FROM (SELECT rowid FROM search_filename_trigram
                            WHERE search_filename_trigram MATCH ?1 LIMIT ?2))",
                              *trigrams, trigram_count_cap);
}

bool has_trigrams(const TextTerm& term) {
  return literal_fts(unicode::casefold(term.value)).has_value();
}

}  // namespace vorlen::catalog::search
