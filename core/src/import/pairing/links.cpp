#include "import/pairing/links.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include "import/relative_path.h"

namespace vorlen::import::pairing {
namespace {

using Kind = PartnerOutcome::Kind;

struct StoredRow {
  std::int64_t id;
  std::int64_t root_id;
  std::string rel_path;
  std::string filename;
  std::string file_type;
  std::optional<std::int64_t> exif_capture_ts;
  std::int64_t cull;
  bool paired;
  std::optional<std::string> card;
};

std::optional<Row> row_of(const StoredRow& stored) {
  std::optional<std::string> stem = pairing_stem(stored.filename);
  if (!stem) return std::nullopt;
  return Row{.id = stored.id,
             .root_id = stored.root_id,
             .folder = std::string(folder_of(stored.rel_path)),
             .stem = std::move(*stem),
             .exif_capture_ts = stored.exif_capture_ts,
             .cull = stored.cull,
             .is_raw = stored.file_type == "raw",
             .is_developed = stored.file_type == "developed",
             .paired = stored.paired,
             .card = stored.card};
}

template <class... Args>
SqlResult<std::vector<Row>> native_rows(sqlite::Connection& db, std::string_view condition,
                                        const Args&... args) {
  std::string sql = R"(
      SELECT i.id, i.root_id, i.rel_path, i.filename, i.file_type, m.exif_capture_ts,
             COALESCE(i.cull, 0), i.pair_image_id IS NOT NULL, i.card
      FROM images i LEFT JOIN image_meta m ON m.image_id = i.id
      WHERE i.origin = 'native' AND )";
  std::vector<Row> rows;
  const auto keep_pairable = [&](const StoredRow& stored) {
    if (std::optional<Row> row = row_of(stored)) rows.push_back(std::move(*row));
  };
  TRY(db.each<StoredRow>(sql.append(condition), keep_pairable, args...));
  return rows;
}

// Stored paths sort byte by byte, so a name's spellings in upper and lower case lie apart in the
// root's index of paths. This finds those that some path of the root begins with, trying both
// cases of a letter only after a beginning that some path has, so that what it reads follows the
// folders it looks in and never the names of the rest of the root.
class Spellings {
 public:
  Spellings(sqlite::Connection& db, std::int64_t root_id) : db_(db), root_id_(root_id) {}

  // Each of `beginnings` followed by `text` (in lower case) as some path may spell it. A spelling
  // that ends in letters is one that a path begins with; one that ends otherwise may not be.
  SqlResult<std::vector<std::string>> of(std::vector<std::string> beginnings,
                                         std::string_view text) {
    for (const char lower : text) {
      if (lower < 'a' || lower > 'z') {
        for (std::string& spelled : beginnings) spelled += lower;
        continue;
      }
      std::vector<std::string> longer;
      for (const std::string& spelled : beginnings) {
        for (const char letter : {static_cast<char>(lower - 'a' + 'A'), lower}) {
          std::string next = spelled + letter;
          if (TRY(begins_a_path(next))) longer.push_back(std::move(next));
        }
      }
      beginnings = std::move(longer);
    }
    return beginnings;
  }

 private:
  // `beginning` ends in an ASCII letter, so the next letter bounds what follows it.
  SqlResult<bool> begins_a_path(const std::string& beginning) {
    if (const auto known = known_.find(beginning); known != known_.end()) return known->second;
    std::string after = beginning;
    ++after.back();
    const bool found =
        TRY(db_.one<bool>("SELECT EXISTS(SELECT 1 FROM images WHERE root_id = ?1 AND rel_path >= "
                          "?2 AND rel_path < ?3)",
                          root_id_, beginning, after));
    known_.emplace(beginning, found);
    return found;
  }

  sqlite::Connection& db_;
  std::int64_t root_id_;
  std::map<std::string, bool> known_;
};

// Beyond this many files of one name in a root, its folders are looked in one by one.
constexpr int few_namesakes = 16;

// The present files of the root whose names start with the photo's stem and a dot.
SqlResult<std::vector<Row>> all_namesakes(sqlite::Connection& db, const Row& photo) {
  return native_rows(db,
                     "i.root_id = ?1 AND lower(i.filename) >= ?2 AND lower(i.filename) < ?3 "
                     "AND i.missing_since IS NULL",
                     photo.root_id, photo.stem + ".", photo.stem + "/");
}

// Counts the root's names that start as the photo's do, up to one more than `few_namesakes`, in
// the index of names alone.
SqlResult<bool> has_few_namesakes(sqlite::Connection& db, const Row& photo) {
  return db.one<bool>(R"(
      SELECT count(*) <= ?4 FROM (
        SELECT 1 FROM images WHERE root_id = ?1 AND lower(filename) >= ?2 AND lower(filename) < ?3
        LIMIT ?4 + 1))",
                      photo.root_id, photo.stem + ".", photo.stem + "/", few_namesakes);
}

// The present files with the photo's stem that could pair with it or with its partner: those in its
// folder and, when that is a format folder, those in the format folders beside it. Camera counters
// repeat, so a large library holds a name in many folders.
SqlResult<std::vector<Row>> namesakes(sqlite::Connection& db, const Row& photo) {
  if (TRY(has_few_namesakes(db, photo))) return all_namesakes(db, photo);

  Spellings spellings(db, photo.root_id);
  const std::string name = photo.stem + ".";
  // A file directly in the root is stored with a leading "/" when the root's path lacks one.
  std::vector<std::string> found =
      TRY(spellings.of(photo.folder.empty() ? std::vector<std::string>{"", "/"}
                                            : std::vector<std::string>{photo.folder + "/"},
                       name));
  if (is_format_folder(photo.folder)) {
    const std::string_view parent = photo.folder;
    const std::string beside(parent.substr(0, parent.rfind('/') + 1));
    for (const std::string_view folder : format_folder_names()) {
      std::vector<std::string> more =
          TRY(spellings.of({beside}, std::string(folder).append("/").append(name)));
      found.insert(found.end(), std::make_move_iterator(more.begin()),
                   std::make_move_iterator(more.end()));
    }
  }
  std::ranges::sort(found);
  const auto [repeated, end] = std::ranges::unique(found);
  found.erase(repeated, end);

  std::vector<Row> rows;
  for (const std::string& start : found) {
    std::string after = start;
    after.back() = '/';  // Past the dot that ends the stem.
    std::vector<Row> named = TRY(native_rows(
        db, "i.root_id = ?1 AND i.rel_path >= ?2 AND i.rel_path < ?3 AND i.missing_since IS NULL",
        photo.root_id, start, after));
    rows.insert(rows.end(), std::make_move_iterator(named.begin()),
                std::make_move_iterator(named.end()));
  }
  return rows;
}

std::vector<const Row*> related_in(const std::vector<Row>& candidates, const Row& photo) {
  std::vector<const Row*> partners;
  for (const Row& candidate : candidates) {
    if (may_pair(photo, candidate)) partners.push_back(&candidate);
  }
  return partners;
}

PartnerOutcome judge(const Row& photo, const std::vector<Row>& candidates) {
  const std::vector<const Row*> partners = related_in(candidates, photo);
  if (partners.empty()) return {};

  const Row& partner = *partners.front();
  if (partners.size() > 1 || partner.paired || related_in(candidates, partner).size() > 1) {
    return {Kind::ambiguous};
  }
  const bool disagree = photo.cull != 0 && partner.cull != 0 && photo.cull != partner.cull;
  return {disagree ? Kind::conflict : Kind::link, partner.id};
}

SqlResult<std::int64_t> cull_of(sqlite::Connection& db, std::int64_t id) {
  return db.one<std::int64_t>("SELECT COALESCE(cull, 0) FROM images WHERE id = ?1", id);
}

SqlResult<void> share_decision(sqlite::Connection& db, std::int64_t a, std::int64_t b) {
  const std::int64_t cull_a = TRY(cull_of(db, a));
  const std::int64_t cull_b = TRY(cull_of(db, b));
  if (cull_a == cull_b) return {};

  TRY(db.execute("INSERT OR REPLACE INTO pair_cull_undo (image_id, cull) VALUES (?1, ?2), (?3, ?4)",
                 a, cull_a, b, cull_b));
  TRY(db.execute(R"(
      UPDATE images SET cull = ?3, cull_changed_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
      WHERE id IN (?1, ?2) AND COALESCE(cull, 0) <> ?3)",
                 a, b, std::max(cull_a, cull_b)));
  return {};
}

SqlResult<void> release(sqlite::Connection& db, std::int64_t id) {
  TRY(db.execute(R"(
      UPDATE images SET pair_image_id = NULL,
        cull = COALESCE((SELECT cull FROM pair_cull_undo WHERE image_id = ?1), cull),
        cull_changed_at = CASE WHEN EXISTS (SELECT 1 FROM pair_cull_undo WHERE image_id = ?1)
                          THEN strftime('%Y-%m-%dT%H:%M:%fZ', 'now') ELSE cull_changed_at END
      WHERE id = ?1 AND pair_image_id IS NOT NULL)",
                 id));
  TRY(db.execute("DELETE FROM pair_cull_undo WHERE image_id = ?1", id));
  return {};
}

}  // namespace

SqlResult<std::optional<Row>> load_any(sqlite::Connection& db, std::int64_t id) {
  std::vector<Row> rows = TRY(native_rows(db, "i.id = ?1", id));
  return rows.empty() ? std::nullopt : std::optional(std::move(rows.front()));
}

SqlResult<PartnerOutcome> find_partner(sqlite::Connection& db, std::int64_t id) {
  const std::vector<Row> rows = TRY(native_rows(db, "i.id = ?1 AND i.missing_since IS NULL", id));
  if (rows.empty() || rows.front().paired) return PartnerOutcome{};
  return judge(rows.front(), TRY(namesakes(db, rows.front())));
}

SqlResult<void> link_in(sqlite::Connection& db, std::int64_t a, std::int64_t b) {
  constexpr std::string_view point_at = "UPDATE images SET pair_image_id = ?2 WHERE id = ?1";
  TRY(db.execute(point_at, a, b));
  TRY(db.execute(point_at, b, a));
  return share_decision(db, a, b);
}

SqlResult<PartnerOutcome> link_with_partner(sqlite::Connection& db, std::int64_t id) {
  const PartnerOutcome outcome = TRY(find_partner(db, id));
  if (outcome.kind == Kind::link) TRY(link_in(db, id, outcome.partner_id));
  return outcome;
}

SqlResult<bool> unpair(sqlite::Connection& db, std::int64_t id) {
  const auto partner = TRY(
      db.one<std::optional<std::int64_t>>("SELECT pair_image_id FROM images WHERE id = ?1", id));
  if (!partner) return false;
  TRY(release(db, id));
  TRY(release(db, *partner));
  return true;
}

}  // namespace vorlen::import::pairing
