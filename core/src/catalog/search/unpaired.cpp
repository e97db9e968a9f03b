/*
 * Turns a search of several text terms into SQL that yields image ids, or into a capped count or a
 * proof that nothing matches. Each term is first resolved to the fields it can match (file name,
 * shoot, camera, lens), and those lists run parallel to the terms, so one index serves both. A
 * plan picks one term as the seed that the FROM clause starts from and turns the others into AND
 * conditions on the ids it meets. SQL text and bound values grow together in one BoundSql. An
 * empty optional means that no plan or bound applies, which is different from a statement or count
 * that finds nothing.
 */
#include "catalog/search/unpaired.h"

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"
#include "catalog/search/criteria.h"
#include "catalog/search/sources.h"
#include "catalog/search/trigram_index.h"
#include "catalog/store/logical_photo.h"

namespace vorlen::catalog::search {
namespace {

// Both ends belong to the range: a term with 1001 or 20000 matches can be the seed, one with 1000
// or 20001 cannot.
constexpr std::int64_t medium_least = 1001;
constexpr std::int64_t medium_most = 20000;
// Counts stop here, so a result of 2001 means 2001 or more, while any smaller result is exact.
constexpr std::int64_t bound_cap = 2001;

using Sources = std::vector<Field>;

// False for a term with no sources as well as for one with several.
bool only(const Sources& sources, Field field) {
  return sources.size() == 1 && sources.front() == field;
}
bool is_metadata_only(const Sources& sources) {
  // The emptiness test matters because all_of is true for an empty list. A term found among both
  // cameras and lenses passes.
  return !sources.empty() && std::ranges::all_of(sources, [](Field field) {
    return field == Field::camera || field == Field::lens;
  });
}

// For values compared with an already folded column. Statements that bind the value as typed fold
// it in SQL instead.
std::string folded(const TextTerm& term) {
  return unicode::casefold(term.value);
}

SqlResult<std::vector<Sources>> sources_of(sqlite::Connection& db,
                                           const std::vector<TextTerm>& terms) {
  // One entry for each term, in the same order, even when a term has no sources. Callers index
  // both lists with the same number.
  std::vector<Sources> all;
  for (const TextTerm& term : terms) all.push_back(TRY(candidate_sources(db, term)));
  return all;
}

// Whether the value as typed is part of the name of a shoot, camera or lens.
SqlResult<bool> names_a_thing(sqlite::Connection& db, const std::string& value) {
  // The coalesce calls keep a device with only a make or only a model searchable, since joining
  // text to NULL gives NULL in SQL.
  return db.one<bool>(R"(
      SELECT EXISTS(SELECT 1 FROM shoots WHERE instr(vorlen_casefold(name),vorlen_casefold(?1))>0)
          OR EXISTS(SELECT 1 FROM cameras WHERE instr(vorlen_casefold(
                 coalesce(make,'')||' '||coalesce(model,'')),vorlen_casefold(?1))>0)
          OR EXISTS(SELECT 1 FROM lenses WHERE instr(vorlen_casefold(
                 coalesce(make,'')||' '||coalesce(model,'')),vorlen_casefold(?1))>0))",
                      value);
}

std::string limited(std::optional<std::int64_t> limit) {
  // The leading space lets the text be appended straight to a finished statement.
  return limit ? fmt::format(" LIMIT {}", *limit) : "";
}

std::string either(const std::vector<std::string>& parts) {
  // The parentheses keep the alternatives together, because AND binds tighter than OR. An empty
  // list would give "()", which is not valid SQL, so callers deal with terms without sources
  // first.
  return fmt::format("({})", text::join(parts, " OR "));
}

std::string all_of(const std::vector<std::string>& predicates) {
  // With no predicates the text is "1", so that a WHERE in front of it is still valid and lets
  // each row through.
  return predicates.empty() ? "1" : text::join(predicates, " AND ");
}

// Whether the file `id` is in a shoot whose name holds the value `v`.
std::string in_shoot(std::string_view id, std::string_view v) {
  // The aliases si2 and s2 differ from the outer si and s on purpose: `id` may be "si.image_id",
  // and an inner si would capture it and compare the row with itself.
  return fmt::format(R"(EXISTS (SELECT 1 FROM shoot_images si2 JOIN shoots s2 ON s2.id=si2.shoot_id
      WHERE si2.image_id={} AND instr(vorlen_casefold(s2.name),vorlen_casefold({}))>0))",
                     id, v);
}

std::string device_part(Field field, std::string_view v) {
  // Any field but camera is treated as a lens, so callers must handle file and shoot beforehand.
  // The outer statement must supply image_meta as mm; where a LEFT JOIN found no row, the NULL id
  // fails the test.
  return field == Field::camera
             ? fmt::format("mm.camera_id IN (SELECT id FROM cameras WHERE {})", device_holds("", v))
             : fmt::format("mm.lens_id IN (SELECT id FROM lenses WHERE {})", device_holds("", v));
}

// No term can match a file name: the photos are found through their shoots or their metadata.
SqlResult<BoundSql> metadata_plan(sqlite::Connection& db, const QueryDescriptor& query,
                                  const std::vector<Sources>& sources,
                                  std::optional<std::int64_t> limit) {
  const std::vector<TextTerm>& terms = query.terms;
  // The first term that can match nothing but shoots becomes the seed. Without one, the statement
  // starts from image_meta and each term is a predicate.
  const auto seed = std::ranges::find_if(sources, [](auto& s) { return only(s, Field::shoot); });
  const std::optional<std::size_t> seeded =
      seed == sources.end() ? std::nullopt : std::optional<std::size_t>(seed - sources.begin());
  BoundSql statement;
  Parameters& parameters = statement.parameters;
  std::vector<std::string> predicates;
  for (std::size_t at = 0; at < terms.size(); ++at) {
    // An empty optional equals no index, so without a seed no term is skipped here.
    if (at == seeded) continue;
    // If two terms name exactly the same shoots, a photo found through the seed already satisfies
    // the other, and its test can be dropped.
    if (seeded && only(sources[at], Field::shoot) &&
        TRY(same_shoot_candidates(db, terms[*seeded], terms[at]))) {
      continue;
    }
    std::vector<std::string> parts;
    for (const Field field : sources[at]) {
      // The value is bound once for each field, so a term found among cameras and lenses adds two
      // parameters.
      const std::string v = parameters.bind(terms[at].value);
      parts.push_back(field == Field::shoot ? in_shoot("mm.image_id", v) : device_part(field, v));
    }
    predicates.push_back(either(parts));
  }
  std::string text;
  if (seeded) {
    // CROSS JOIN makes SQLite read the matching shoots first and then their photos. The seed's
    // value is bound after those of the predicates although it stands earlier in the text, so each
    // placeholder has to identify its own value.
    text = fmt::format(R"(shoots s CROSS JOIN shoot_images si JOIN image_meta mm
        ON mm.image_id=si.image_id WHERE si.shoot_id=s.id
        AND instr(vorlen_casefold(s.name),vorlen_casefold({}))>0)",
                       parameters.bind(terms[*seeded].value));
    for (const std::string& predicate : predicates) text += " AND " + predicate;
  } else {
    text = "image_meta mm WHERE " + all_of(predicates);
  }
  if (query.hide_rejects) {
    // The join has to land in the FROM clause. The first " WHERE " is the outer one, as those
    // inside the predicates' subqueries come later in the text.
    text.insert(text.find(" WHERE "), " JOIN images i ON i.id=mm.image_id");
    text += " AND i.cull_effective<>3";
  }
  // A photo in two matching shoots would otherwise appear twice. The limit is applied after
  // DISTINCT, so it counts photos and not rows.
  statement.sql = "SELECT DISTINCT mm.image_id FROM " + text + limited(limit);
  return statement;
}

// Whether the file-name plan can start from the trigram index: every file-name term has trigrams,
// and none of only file names is too common, unless a camera or lens can start it instead.
SqlResult<bool> filename_plan_applies(sqlite::Connection& db, const std::vector<TextTerm>& terms,
                                      const std::vector<Sources>& sources) {
  for (std::size_t at = 0; at < terms.size(); ++at) {
    // This must hold before filename_candidates runs, which takes the MATCH text of each such term
    // without checking that there is one.
    if (has(sources[at], Field::file) && !has_trigrams(terms[at])) return false;
  }
  // Returning here also skips the trigram counts below.
  if (std::ranges::any_of(sources, is_metadata_only)) return true;
  for (std::size_t at = 0; at < terms.size(); ++at) {
    // A term that can also match a shoot or device is not counted, because it cannot be the file
    // seed.
    if (only(sources[at], Field::file) &&
        TRY(trigram_count(db, folded(terms[at]))) >= trigram_count_cap) {
      return false;
    }
  }
  return true;
}

// The files whose names hold the term: ASCII ones through the index, the others one by one.
std::string filename_candidates(std::size_t k, const TextTerm& term, Parameters& parameters) {
  // MATCH narrows the names and instr decides. A name such as "abc-bcd" has both trigrams of
  // "abcd" without containing it.
  const std::string q = parameters.bind(*literal_fts(folded(term)));
  const std::string raw = parameters.bind(term.value);
  const std::string raw2 = parameters.bind(term.value);
  // For an ASCII term, comparing characters with bytes keeps only ASCII names: "café.jpg" has 8
  // characters but 9 bytes in UTF-8. Names like that come from the second half of the UNION ALL,
  // so the two halves do not overlap. SQLite's plain lower() is enough for the names left.
  const std::string filter =
      text::is_ascii(term.value)
          ? fmt::format(
                "length(doc.filename)=length(CAST(doc.filename AS BLOB)) AND "
                "instr(lower(doc.filename),lower({}))>0",
                raw)
          : fmt::format("instr(vorlen_casefold(doc.filename),vorlen_casefold({}))>0", raw);
  // The number in the name is the term's index, which later conditions use to refer to it. INDEXED
  // BY makes the statement fail, not fall back to a scan, if that index cannot serve the query.
  // For a term that is not ASCII the two halves may share a file; the DISTINCT or IN around them
  // absorbs it.
  return fmt::format(R"(filename_candidates_{0}(image_id) AS (
      SELECT search_filename_trigram.rowid FROM search_filename_trigram
      JOIN search_owner_document doc ON doc.owner_id=search_filename_trigram.rowid
      WHERE search_filename_trigram MATCH {1} AND {2}
      UNION ALL
      SELECT id FROM images INDEXED BY search_images_filename_nonascii
      WHERE length(filename)<>length(CAST(filename AS BLOB))
        AND instr(vorlen_casefold(filename),vorlen_casefold({3}))>0))",
                     k, q, filter, raw2);
}

// What the file-name plan starts from, and the SQL for the id of a file it meets.
struct FilenameSeed {
  // `none` covers two starts, from a camera or lens and from all images; first_metadata tells them
  // apart. `at` has a meaning only for the other two kinds.
  enum Kind { file, shoot, none } kind = none;
  std::size_t at = 0;
  // This has to name an alias that from() introduces for the same kind, since conditions are built
  // on it before the FROM text exists.
  std::string id = "i.id";
  std::optional<std::size_t> first_metadata;

  explicit FilenameSeed(const std::vector<Sources>& sources) {
    const auto first = [&](auto test) -> std::optional<std::size_t> {
      const auto found = std::ranges::find_if(sources, test);
      if (found == sources.end()) return std::nullopt;
      return found - sources.begin();
    };
    // Recorded even when a file or shoot term becomes the seed, but from() reads it only when
    // neither did.
    first_metadata = first(is_metadata_only);
    // A term of only file names comes first, then one of only shoots, then a camera or lens. Terms
    // with mixed sources cannot start the plan, as one source would miss photos found through
    // another.
    if (const auto file_only = first([](auto& s) { return only(s, Field::file); })) {
      kind = file;
      at = *file_only;
    } else if (const auto shoot_only = first([](auto& s) { return only(s, Field::shoot); })) {
      kind = shoot;
      at = *shoot_only;
      // Taken from shoot_images because this start has no images table, and the image_meta row may
      // be missing.
      id = "si.image_id";
    } else if (first_metadata) {
      id = "mm.image_id";
    }
  }

  // The FROM text, whose own conditions are added to `predicates`.
  std::string from(const std::vector<TextTerm>& terms, const std::vector<Sources>& sources,
                   std::vector<std::string>& predicates, Parameters& parameters) const {
    if (kind == file) {
      // The candidate list exists because the seed term has a file source, and one is written for
      // each such term. LEFT JOIN keeps files without metadata, which may still match the
      // remaining terms in other ways.
      return fmt::format(R"(filename_candidates_{} seed JOIN images i ON i.id=seed.image_id
          LEFT JOIN image_meta mm ON mm.image_id=i.id)",
                         at);
    }
    if (kind == shoot) {
      predicates.emplace_back("si.shoot_id=s.id");
      predicates.push_back(fmt::format("instr(vorlen_casefold(s.name),vorlen_casefold({}))>0",
                                       parameters.bind(terms[at].value)));
      return "shoots s CROSS JOIN shoot_images si LEFT JOIN image_meta mm "
             "ON mm.image_id=si.image_id";
    }
    // Every term has mixed sources, so all images are read and the predicates decide.
    if (!first_metadata) return "images i LEFT JOIN image_meta mm ON mm.image_id=i.id";
    const Sources& device = sources[*first_metadata];
    if (only(device, Field::camera)) {
      // The caller tests this term too, since the kind is `none`. The condition is repeated here
      // so that the statement can go from the matching cameras to their photos.
      predicates.emplace_back("mm.camera_id=c.id");
      predicates.push_back(device_holds("c.", parameters.bind(terms[*first_metadata].value)));
      return "cameras c CROSS JOIN image_meta mm INDEXED BY image_meta_camera_time";
    }
    if (only(device, Field::lens)) {
      predicates.emplace_back("mm.lens_id=l.id");
      predicates.push_back(device_holds("l.", parameters.bind(terms[*first_metadata].value)));
      return "lenses l CROSS JOIN image_meta mm INDEXED BY search_image_meta_lens";
    }
    // The term fits both cameras and lenses, so neither table alone would reach all its photos.
    // The caller's predicate does the filtering.
    return "image_meta mm";
  }
};

// Some term can match a file name: those terms start from the trigram index.
SqlResult<std::optional<BoundSql>> unpaired_filename_intersection_query(
    sqlite::Connection& db, const QueryDescriptor& query, const std::vector<Sources>& sources,
    std::optional<std::int64_t> limit) {
  const std::vector<TextTerm>& terms = query.terms;
  if (!TRY(filename_plan_applies(db, terms, sources))) return std::nullopt;
  BoundSql statement;
  Parameters& parameters = statement.parameters;
  std::vector<std::string> ctes;
  for (std::size_t k = 0; k < terms.size(); ++k) {
    // Terms 0 and 2 with a file source give filename_candidates_0 and filename_candidates_2. The
    // caller has made sure that at least one term has such a source, so the WITH clause is not
    // empty.
    if (has(sources[k], Field::file)) ctes.push_back(filename_candidates(k, terms[k], parameters));
  }

  const FilenameSeed seed(sources);
  std::vector<std::string> predicates;
  for (std::size_t at = 0; at < terms.size(); ++at) {
    // Without the test of the kind, term 0 would lose its condition whenever there is no seed,
    // because `at` is then still 0.
    if (seed.kind != FilenameSeed::none && at == seed.at) continue;
    // Every shoot that the seed names may already hold this term.
    if (seed.kind == FilenameSeed::shoot && has(sources[at], Field::shoot) &&
        TRY(db.one<bool>(R"(
            SELECT NOT EXISTS(SELECT 1 FROM shoots WHERE instr(vorlen_casefold(name),?1)>0
                                                     AND instr(vorlen_casefold(name),?2)=0))",
                         folded(terms[seed.at]), folded(terms[at])))) {
      // With the seed "wedding" and the term "wed", no shoot holds the first without the second,
      // so the condition is already met. That is true even if the term has other sources, as they
      // are joined with OR.
      continue;
    }
    std::vector<std::string> parts;
    for (const Field field : sources[at]) {
      if (field == Field::file) {
        parts.push_back(
            fmt::format("{} IN (SELECT image_id FROM filename_candidates_{})", seed.id, at));
        continue;
      }
      const std::string v = parameters.bind(terms[at].value);
      parts.push_back(field == Field::shoot ? in_shoot(seed.id, v) : device_part(field, v));
    }
    predicates.push_back(either(parts));
  }
  // This must come before the statement is put together, since from() adds its join conditions to
  // `predicates`.
  const std::string from = seed.from(terms, sources, predicates, parameters);

  const std::string inner = fmt::format("SELECT DISTINCT {} image_id FROM {} WHERE {}", seed.id,
                                        from, all_of(predicates));
  const std::string with = "WITH " + text::join(ctes, ", ");
  // When rejects are hidden the limit goes on the outer statement, so that they do not use up
  // places in it.
  statement.sql = query.hide_rejects ? fmt::format(R"({} SELECT owner.image_id FROM ({}) owner
                            JOIN images i ON i.id=owner.image_id WHERE i.cull_effective<>3{})",
                                                   with, inner, limited(limit))
                                     : fmt::format("{} {}{}", with, inner, limited(limit));
  return statement;
}

// The camera's name, folded, for the statements below.
constexpr std::string_view camera_name =
    "vorlen_casefold(trim(coalesce(c.make,'')||' '||coalesce(c.model,'')))";

using IdRange = std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>;

bool before(const IdRange& a, const IdRange& b) {
  // Ranges that share an id are not apart: 10 to 20 is before 21 to 30, but not before 20 to 30. A
  // range without ends is before nothing, so an empty one does not settle the matter here.
  return a.second && b.first && *a.second < *b.first;
}

}  // namespace

SqlResult<std::optional<std::size_t>> medium_filename_seed(sqlite::Connection& db,
                                                           const std::vector<TextTerm>& terms) {
  std::optional<std::size_t> seed;
  // Without a complete index the counts could be too low, so no seed is chosen.
  if (!TRY(index_available(db))) return seed;
  std::int64_t fewest = 0;
  for (std::size_t at = 0; at < terms.size(); ++at) {
    const TextTerm& term = terms[at];
    if (term.field != Field::any && term.field != Field::file) continue;
    if (!has_trigrams(term)) continue;
    // A term for any field that also names a shoot, camera or lens could find photos whose file
    // names lack it, and starting from file names would lose them.
    if (term.field == Field::any && TRY(names_a_thing(db, term.value))) continue;
    const std::int64_t matches = TRY(trigram_count(db, folded(term)));
    if (matches < medium_least || matches > medium_most) continue;
    // On a tie the earlier term stays.
    if (!seed || matches < fewest) {
      seed = at;
      fewest = matches;
    }
  }
  return seed;
}

SqlResult<bool> same_shoot_candidates(sqlite::Connection& db, const TextTerm& a,
                                      const TextTerm& b) {
  // A term with several sources, or none, also ends here.
  if (TRY(sole_candidate_source(db, a)) != Field::shoot) return false;
  if (TRY(sole_candidate_source(db, b)) != Field::shoot) return false;
  const auto shoots = [&](const TextTerm& term) {
    // The order makes the two lists comparable. Shoots 4 and 9 for both terms give true; 4 alone
    // against 4 and 9 gives false, which merely keeps a test in the plan.
    return db.all<std::int64_t>(
        "SELECT id FROM shoots WHERE instr(vorlen_casefold(name),?1)>0 ORDER BY id", folded(term));
  };
  return TRY(shoots(a)) == TRY(shoots(b));
}

SqlResult<std::optional<BoundSql>> unpaired_named_intersection_query(
    sqlite::Connection& db, const QueryDescriptor& query, std::optional<std::int64_t> limit) {
  if (query.terms.empty()) return std::nullopt;
  std::vector<Sources> sources;
  for (const TextTerm& term : query.terms) {
    sources.push_back(TRY(candidate_sources(db, term)));
    // Every term has to match, so one without sources empties the result. That is returned as a
    // statement without rows, because nullopt would tell the caller that there is no plan.
    if (sources.back().empty()) return BoundSql{"SELECT image_id FROM image_meta WHERE 0"};
  }
  if (std::ranges::any_of(sources, [](auto& s) { return has(s, Field::file); })) {
    return unpaired_filename_intersection_query(db, query, sources, limit);
  }
  const auto can_seed = [](const Sources& s) {
    return (has(s, Field::camera) || has(s, Field::lens)) && !has(s, Field::shoot);
  };
  // No term has a file source at this point, so one that can seed must match a camera or lens.
  // Each photo found therefore has an image_meta row, and the inner join in metadata_plan loses
  // none.
  if (std::ranges::none_of(sources, can_seed)) return std::nullopt;
  return TRY(metadata_plan(db, query, sources, limit));
}

Searched<std::optional<BoundSql>> unpaired_time_owner_query(sqlite::Connection& db,
                                                            const QueryDescriptor& query) {
  if (const auto seed = TRY(medium_filename_seed(db, query.terms))) {
    // The general road's own tests, started from the seed's candidates.
    BoundSql statement;
    const std::vector<Criterion> criteria = TRY(criteria_of(db, query, statement.parameters));
    // The terms' criteria are taken to be the last ones, one for each term in order: with 5
    // criteria and 2 terms they stand at 3 and 4.
    const std::size_t first_term = criteria.size() - query.terms.size();
    // Only the seed's candidate list enters the statement; the tests of all criteria, the seed's
    // included, follow. They are appended after logical_sql has filled in its placeholders, so
    // their text is not expanded.
    std::string tests = fmt::format("i.id IN ({})", criteria.at(first_term + *seed).candidates);
    for (const Criterion& criterion : criteria) tests += " AND " + criterion.test;
    if (query.hide_rejects) tests += " AND i.cull_effective<>3";
    // The limit is bound last, as the other terms' candidates are not part of the statement.
    statement.sql = logical_sql("SELECT i.id {owner_join} WHERE {is_owner} AND ") + tests +
                    " LIMIT " + statement.parameters.bind(owner_list_cap);
    return std::optional(std::move(statement));
  }
  const std::vector<Sources> sources = TRY(sources_of(db, query.terms));
  // Without a medium seed, this road is taken only for exactly two terms that both match nothing
  // but cameras or lenses.
  const bool two_devices = sources.size() == 2 && std::ranges::all_of(sources, is_metadata_only);
  if (!two_devices) return std::nullopt;
  return TRY(unpaired_named_intersection_query(db, query, owner_list_cap));
}

SqlResult<std::optional<BoundSql>> unpaired_bounded_owner_query(sqlite::Connection& db,
                                                                const QueryDescriptor& query) {
  // If the terms cannot be planned together, those of only file names are set aside, the rest are
  // planned, and the names are tested on the result. With "01" as a file name, a camera and a
  // lens, "01" has no trigrams and blocks the first plan but not the second.
  if (auto named = TRY(unpaired_named_intersection_query(db, query, owner_list_cap))) return named;
  // These point into query.terms, which stays unchanged while they are used.
  std::vector<const TextTerm*> files;
  QueryDescriptor rest = query;
  rest.terms.clear();
  for (const TextTerm& term : query.terms) {
    if (TRY(sole_candidate_source(db, term)) == Field::file) {
      files.push_back(&term);
    } else {
      rest.terms.push_back(term);
    }
  }
  if (files.empty() || rest.terms.size() < 2) return std::nullopt;
  // No limit yet: the file-name test still removes photos, and a list cut short here could lose
  // the ones that pass.
  auto named = TRY(unpaired_named_intersection_query(db, rest, std::nullopt));
  if (!named) return std::nullopt;
  std::vector<std::string> names;
  for (const TextTerm* term : files) {
    // Bound to the inner statement's own parameters, as both become one statement below.
    names.push_back(fmt::format("instr(vorlen_casefold(i.filename),vorlen_casefold({}))>0",
                                named->parameters.bind(term->value)));
  }
  named->sql = fmt::format(R"(SELECT named.image_id FROM ({}) named
      JOIN images i ON i.id=named.image_id WHERE {} LIMIT {})",
                           named->sql, text::join(names, " AND "), owner_list_cap);
  return named;
}

SqlResult<std::optional<std::int64_t>> unpaired_broad_filename_bound(sqlite::Connection& db,
                                                                     const QueryDescriptor& query) {
  const std::vector<Sources> sources = TRY(sources_of(db, query.terms));
  bool broad = false;
  for (std::size_t at = 0; at < sources.size(); ++at) {
    // Exactly 20000 matches is not broad; that count still belongs to the medium range.
    if (only(sources[at], Field::file) && has_trigrams(query.terms[at]) &&
        TRY(trigram_count(db, folded(query.terms[at]))) > medium_most) {
      broad = true;
    }
  }
  if (!broad) return std::nullopt;
  // A term without sources can match nothing, so the bound is zero. It would also leave either()
  // with an empty list below.
  if (std::ranges::any_of(sources, &Sources::empty)) return 0;
  Parameters parameters;
  std::vector<std::string> predicates;
  for (std::size_t at = 0; at < sources.size(); ++at) {
    std::vector<std::string> parts;
    for (const Field field : sources[at]) {
      const std::string v = parameters.bind(query.terms[at].value);
      if (field == Field::file) {
        parts.push_back(fmt::format("instr(vorlen_casefold(i.filename),vorlen_casefold({}))>0", v));
      } else if (field == Field::shoot) {
        parts.push_back(fmt::format(R"(EXISTS (SELECT 1 FROM shoot_images si
            JOIN shoots s ON s.id=si.shoot_id WHERE si.image_id=i.id
            AND instr(vorlen_casefold(s.name),vorlen_casefold({}))>0))",
                                    v));
      } else {
        const bool camera = field == Field::camera;
        // For a camera this reads JOIN cameras c ON c.id=mm.camera_id; for a lens, JOIN lenses l
        // ON l.id=mm.lens_id.
        parts.push_back(fmt::format(R"(EXISTS (SELECT 1 FROM image_meta mm JOIN {0} {1}
            ON {1}.id=mm.{2} WHERE mm.image_id=i.id AND {3}))",
                                    camera ? "cameras" : "lenses", camera ? "c" : "l",
                                    camera ? "camera_id" : "lens_id",
                                    device_holds(camera ? "c." : "l.", v)));
      }
    }
    predicates.push_back(either(parts));
  }
  if (query.hide_rejects) predicates.emplace_back("i.cull_effective<>3");
  // The inner LIMIT ends the walk through the images once 2001 have matched. The order does not
  // affect the count.
  return TRY(db.one<std::int64_t>(fmt::format(R"(
      SELECT count(*) FROM (SELECT i.id FROM images i INDEXED BY images_time WHERE {}
                            ORDER BY i.capture_ts DESC,i.id DESC LIMIT {}))",
                                              text::join(predicates, " AND "), bound_cap),
                                  parameters.values));
}

SqlResult<std::optional<std::int64_t>> unpaired_source_intersection(sqlite::Connection& db,
                                                                    const TextTerm& a, Field from_a,
                                                                    const TextTerm& b,
                                                                    Field from_b) {
  const auto is = [&](Field x, Field y) {
    return (from_a == x && from_b == y) || (from_a == y && from_b == x);
  };
  // Puts the shoot's term second whichever side it came from: with a as the shoot and b as the
  // file, first is b and second is a. The statements with a shoot bind its text as ?1.
  const TextTerm& first = from_a == Field::shoot ? b : a;
  const TextTerm& second = from_a == Field::shoot ? a : b;
  std::string statement;
  std::string one;
  std::string other;
  if (is(Field::file, Field::shoot)) {
    statement = R"(SELECT DISTINCT si.image_id FROM shoots s CROSS JOIN shoot_images si
        JOIN images i ON i.id=si.image_id WHERE si.shoot_id=s.id
        AND instr(vorlen_casefold(s.name),?1)>0 AND instr(vorlen_casefold(i.filename),?2)>0)";
    one = folded(second);
    other = folded(first);
  } else if (is(Field::camera, Field::camera)) {
    // An image_meta row names a single camera, so both texts must occur in the name of the same
    // one.
    statement = fmt::format(R"(SELECT mm.image_id FROM cameras c
        CROSS JOIN image_meta mm INDEXED BY image_meta_camera_time
        WHERE mm.camera_id=c.id AND instr({0},?1)>0 AND instr({0},?2)>0)",
                            camera_name);
    one = folded(a);
    other = folded(b);
  } else if (is(Field::camera, Field::shoot)) {
    const auto camera = TRY(db.one<IdRange>(fmt::format(R"(
        SELECT min(mm.image_id),max(mm.image_id) FROM cameras c
        CROSS JOIN image_meta mm INDEXED BY image_meta_camera_time
        WHERE mm.camera_id=c.id AND instr({},?1)>0)",
                                                        camera_name),
                                            folded(first)));
    const auto shoot = TRY(db.one<IdRange>(R"(
        SELECT min(si.image_id),max(si.image_id) FROM shoots s CROSS JOIN shoot_images si
        WHERE si.shoot_id=s.id AND instr(vorlen_casefold(s.name),?1)>0)",
                                           folded(second)));
    // Ids 1 to 400 for the camera and 900 to 950 for the shoot cannot meet, so the count is
    // skipped. Overlapping ranges prove nothing, and the statement below has to decide.
    if (before(camera, shoot) || before(shoot, camera)) return 0;
    statement = fmt::format(R"(SELECT DISTINCT si.image_id FROM shoots s
        CROSS JOIN shoot_images si JOIN image_meta mm ON mm.image_id=si.image_id
        JOIN cameras c ON c.id=mm.camera_id WHERE si.shoot_id=s.id
        AND instr(vorlen_casefold(s.name),?1)>0 AND instr({},?2)>0)",
                            camera_name);
    one = folded(second);
    other = folded(first);
  } else {
    // Other pairs, such as two shoots or anything with a lens, are not counted. The empty result
    // differs from 0, so a caller does not take it as proof that they are disjoint.
    return std::nullopt;
  }
  return TRY(db.one<std::int64_t>(
      fmt::format("SELECT count(*) FROM ({} LIMIT {})", statement, bound_cap), one, other));
}

// True means that some pair of terms is proved to share no photo, which is enough since all terms
// must hold. False means just that no proof was found.
SqlResult<bool> disjoint_unpaired_sources(sqlite::Connection& db,
                                          const std::vector<TextTerm>& terms) {
  if (terms.size() < 2 || !TRY(is_unpaired(db))) return false;
  std::vector<std::optional<Field>> sole;
  for (const TextTerm& term : terms) sole.push_back(TRY(sole_candidate_source(db, term)));
  for (std::size_t i = 0; i < terms.size(); ++i) {
    for (std::size_t j = i + 1; j < terms.size(); ++j) {
      // A term with several sources could still match through another of them, so its pairs prove
      // nothing.
      if (!sole[i] || !sole[j]) continue;
      if (*sole[i] == Field::file && *sole[j] == Field::shoot) {
        if (TRY(file_shoot_ranges_disjoint(db, terms[i], terms[j]))) return true;
      } else if (*sole[i] == Field::shoot && *sole[j] == Field::file) {
        if (TRY(file_shoot_ranges_disjoint(db, terms[j], terms[i]))) return true;
      } else if (TRY(unpaired_source_intersection(db, terms[i], *sole[i], terms[j], *sole[j])) ==
                 0) {
        return true;
      }
    }
  }
  return false;
}

SqlResult<bool> file_shoot_ranges_disjoint(sqlite::Connection& db, const TextTerm& file,
                                           const TextTerm& shoot) {
  // The range below must cover every file name that could match. An incomplete index, or names
  // that are not ASCII, could leave it too narrow and make the answer wrongly true.
  if (!TRY(index_available(db)) || !has_trigrams(file) || TRY(has_nonascii_filename(db))) {
    return false;
  }
  const std::string trigrams = *literal_fts(folded(file));
  // Reads the lowest or highest id that has all the trigrams. Some of these names may not hold the
  // term itself, which can widen the range but not narrow it.
  const auto end = [&](std::string_view direction) {
    return db.optional<std::int64_t>(fmt::format(R"(SELECT rowid FROM search_filename_trigram
                       WHERE search_filename_trigram MATCH ?1 ORDER BY rowid {} LIMIT 1)",
                                                 direction),
                                     trigrams);
  };
  const auto file_first = TRY(end("ASC"));
  const auto file_last = TRY(end("DESC"));
  // No name has all the trigrams, so no file matches and there is nothing to share.
  if (!file_first || !file_last) return true;
  const auto shoots = TRY(db.all<std::int64_t>(
      "SELECT id FROM shoots WHERE instr(vorlen_casefold(name),?1)>0", folded(shoot)));
  std::optional<std::int64_t> shoot_first;
  std::optional<std::int64_t> shoot_last;
  for (const std::int64_t id : shoots) {
    const auto member = [&](std::string_view direction) {
      return db.optional<std::int64_t>(
          fmt::format("SELECT image_id FROM shoot_images WHERE shoot_id=?1 ORDER BY image_id {} "
                      "LIMIT 1",
                      direction),
          id);
    };
    const auto first = TRY(member("ASC"));
    const auto last = TRY(member("DESC"));
    // A shoot without photos adds nothing to the range.
    if (!first || !last) continue;
    // The first shoot with photos sets both ends and later ones widen them: 5 to 9 and 20 to 30
    // become 5 to 30. Files 12 to 15 then count as overlapping although they lie in the gap, so
    // the answer is false.
    shoot_first = std::min(shoot_first.value_or(*first), *first);
    shoot_last = std::max(shoot_last.value_or(*last), *last);
  }
  // Both shoot ends are set together, so testing the first covers both. No photos in the matching
  // shoots means disjoint; a shared end id does not.
  return !shoot_first || *file_last < *shoot_first || *shoot_last < *file_first;
}

}  // namespace vorlen::catalog::search
