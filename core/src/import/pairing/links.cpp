#include "import/pairing/links.h"

#include <algorithm>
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

// The present files of the root whose names start with the photo's stem and a dot.
SqlResult<std::vector<Row>> namesakes(sqlite::Connection& db, const Row& photo) {
  return native_rows(db,
                     "i.root_id = ?1 AND lower(i.filename) >= ?2 AND lower(i.filename) < ?3 "
                     "AND i.missing_since IS NULL",
                     photo.root_id, photo.stem + ".", photo.stem + "/");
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
