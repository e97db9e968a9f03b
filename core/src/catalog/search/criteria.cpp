#include "catalog/search/criteria.h"

#include <algorithm>

#include "base/civil_time.h"
#include "base/text.h"
#include "base/unicode.h"
#include "catalog/search/language.h"
#include "catalog/search/trigram_index.h"

namespace vorlen::catalog::search {
namespace {

constexpr std::size_t max_uid_bytes = 255;

bool is_supported(const QueryDescriptor& query) {
  const auto is_term = [](const TextTerm& term) {
    return !term.value.empty() && check_length(term.value).has_value();
  };
  return query.version == 1 && check_length(query.text) && query.terms.size() <= max_terms &&
         std::ranges::all_of(query.terms, is_term) && query.cull_effective <= 3 &&
         query.shoot_uid.value_or("").size() <= max_uid_bytes;
}

// The fields that a term is looked for in, the most telling first.
std::vector<Field> fields_of(const TextTerm& term) {
  if (term.field != Field::any) return {term.field};
  return {Field::file, Field::shoot, Field::camera, Field::lens};
}

// A fact that files share with others: the column of `table` that says which `ids` a file has.
struct Link {
  std::string_view table;
  std::string_view column;
  std::string ids;

  std::string of(std::string_view file) const {
    return fmt::format("EXISTS (SELECT 1 FROM {} WHERE image_id = {}.id AND +{} IN ({}))", table,
                       file, column, ids);
  }
  Criterion criterion() const {
    return {fmt::format("({} OR {})", of("i"), of("p")),
            fmt::format("SELECT image_id FROM {} WHERE {} IN ({})", table, column, ids)};
  }
};

Link shoots_where(std::string_view condition) {
  return {"shoot_images", "shoot_id", fmt::format("SELECT id FROM shoots WHERE {}", condition)};
}

// The shoots, cameras or lenses whose name holds the key.
Link named(Field field, std::string_view key) {
  if (field == Field::shoot) return shoots_where(holds("name", key));
  const bool is_camera = field == Field::camera;
  return {"image_meta", is_camera ? "camera_id" : "lens_id",
          fmt::format("SELECT id FROM {} WHERE {}", is_camera ? "cameras" : "lenses",
                      holds(device_name_sql, key))};
}

std::string file_matches(std::string_view file, Field field, std::string_view key) {
  if (field != Field::file) return named(field, key).of(file);
  return holds(fmt::format("coalesce({}.filename, '')", file), key);
}

// Whether either name, folded, meets `test`, in which {0} is the name and {1} the key.
std::string either_name(std::string_view test, std::string_view key) {
  const auto of = [&](std::string_view name) { return fmt::format(fmt::runtime(test), name, key); };
  return fmt::format("({} OR {})", of("vorlen_casefold(i.filename)"),
                     of("vorlen_casefold(coalesce(p.filename, ''))"));
}

// Neither index folds case as fully as a search does, so names beyond ASCII are read one by one.
std::string name_candidates(std::string_view key, const std::optional<std::string>& trigrams,
                            Parameters& parameters) {
  const std::string ascii =
      trigrams ? "SELECT rowid FROM search_filename_trigram WHERE search_filename_trigram MATCH " +
                     parameters.bind(*trigrams)
               : fmt::format(R"(SELECT id FROM images INDEXED BY search_images_filename_ascii
                                WHERE length(filename) = length(CAST(filename AS BLOB))
                                  AND instr(lower(filename), {}) > 0)",
                             key);
  return fmt::format(R"({} UNION ALL
      SELECT id FROM images INDEXED BY search_images_filename_nonascii
      WHERE length(filename) <> length(CAST(filename AS BLOB)) AND {})",
                     ascii, holds("filename", key));
}

// Fields in which nothing has such a name are left out, so that no photo is tested for them.
SqlResult<Criterion> term_criterion(sqlite::Connection& db, const TextTerm& term,
                                    Parameters& parameters) {
  const std::string folded = unicode::casefold(term.value);
  const std::string key = parameters.bind(folded);
  std::vector<std::string> tests = {"0"};
  std::string candidates = "SELECT 0 WHERE 0";
  for (const Field field : fields_of(term)) {
    Criterion part;
    if (field == Field::file) {
      const auto trigrams = TRY(index_available(db)) ? literal_fts(folded) : std::nullopt;
      // The complete index tells at once that no name holds the key, and then no photo is tested
      // for it.
      if (trigrams && !TRY(db.one<bool>(R"(
              SELECT EXISTS (SELECT 1 FROM search_filename_trigram
                             WHERE search_filename_trigram MATCH ?1)
                  OR EXISTS (SELECT 1 FROM images INDEXED BY search_images_filename_nonascii
                             WHERE length(filename) <> length(CAST(filename AS BLOB))
                               AND instr(vorlen_casefold(filename), ?2) > 0))",
                                        *trigrams, folded))) {
        continue;
      }
      part = {either_name("instr({0}, {1}) > 0", key), name_candidates(key, trigrams, parameters)};
    } else if (TRY(db.optional<std::int64_t>(named(field, "?1").ids, folded))) {
      part = named(field, key).criterion();
    } else {
      continue;
    }
    tests.push_back(part.test);
    // Names go last: they cost the most, and are not read once the others have proved too many.
    candidates = fmt::format("{} UNION ALL {}", part.candidates, candidates);
  }
  return Criterion{fmt::format("({})", text::join(tests, " OR ")), candidates};
}

// `condition` follows a capture time, which is that of a file's metadata or else of its row. The
// candidates are the files whose metadata or row meets it, each read from an index alone; a file
// whose two times both meet it is named twice.
Criterion time_criterion(std::string_view condition) {
  const auto of = [&](std::string_view file) {
    return fmt::format(R"(({0}.id IS NOT NULL AND coalesce(
        (SELECT capture_ts FROM image_meta WHERE image_id = {0}.id), {0}.capture_ts) {1}))",
                       file, condition);
  };
  return {.test = fmt::format("({} OR {})", of("i"), of("p")),
          .candidates = fmt::format(R"(
      SELECT image_id FROM image_meta WHERE camera_id IS NULL AND capture_ts {0} UNION ALL
      SELECT image_id FROM image_meta
      WHERE camera_id IN (SELECT id FROM cameras) AND capture_ts {0} UNION ALL
      SELECT id FROM images WHERE capture_ts {0})",
                                    condition),
          .repeats = true};
}

Searched<Criterion> range_criterion(const DayRange& days, Parameters& parameters) {
  const std::int64_t first = TRY(exact_day(days.from.value_or("0001-01-01")));
  const std::int64_t last = TRY(exact_day(days.to.value_or("9999-12-31"))) + seconds_per_day - 1;
  const std::string from = parameters.bind(first);
  return time_criterion(fmt::format("BETWEEN {} AND {}", from, parameters.bind(last)));
}

}  // namespace

Searched<std::vector<Criterion>> criteria_of(sqlite::Connection& db, const QueryDescriptor& query,
                                             Parameters& parameters) {
  if (!is_supported(query)) return fail(SearchError::invalid("unsupported descriptor"));
  std::vector<Criterion> criteria;
  if (query.shoot_uid) {
    criteria.push_back(shoots_where("uid = " + parameters.bind(*query.shoot_uid)).criterion());
  }
  if (query.date) {
    const auto* days = std::get_if<DayRange>(&*query.date);
    if (days == nullptr) {
      criteria.push_back(time_criterion("IS NULL"));
    } else if (days->from || days->to) {
      criteria.push_back(TRY(range_criterion(*days, parameters)));
    }
  }
  for (const TextTerm& term : query.terms)
    criteria.push_back(TRY(term_criterion(db, term, parameters)));
  return criteria;
}

std::string tier_sql(const TextTerm& term, Parameters& parameters) {
  const std::string key = parameters.bind(unicode::casefold(term.value));
  std::vector<std::string> tests;
  for (const Field field : fields_of(term)) {
    if (field == Field::file) {
      for (const char* test : {"{0} = {1}", "instr({0}, {1}) = 1", "instr({0}, {1}) > 0"}) {
        tests.push_back(either_name(test, key));
      }
    } else if (field == Field::shoot) {
      tests.push_back(shoots_where("vorlen_casefold(name) = " + key).criterion().test);
      tests.push_back(named(field, key).criterion().test);
    }
  }
  tests.emplace_back("1");
  std::string sql = "CASE";
  for (std::size_t tier = 0; tier < tests.size(); ++tier) {
    sql += fmt::format(" WHEN {} THEN {}", tests[tier], tier);
  }
  return sql + " END";
}

std::string match_sql(const TextTerm& term, Parameters& parameters) {
  const std::string key = parameters.bind(unicode::casefold(term.value));
  std::string reason;
  std::string member;
  for (const Field field : fields_of(term)) {
    for (const std::string file : {"i", "p"}) {
      const std::string test = file_matches(file, field, key);
      reason += fmt::format(" WHEN {} THEN '{}'", test, name_of(field));
      member +=
          fmt::format(" WHEN {} THEN {}", test, field == Field::shoot ? "NULL" : file + ".id");
    }
  }
  return fmt::format("CASE{} END, CASE{} END", reason, member);
}

}  // namespace vorlen::catalog::search
