/*
 * Keeps each preset as a row of numbered versions, which are added and read here but never
 * updated. Adding one picks the next number and inserts it in one transaction; reading one checks
 * the recipe against the number and hash stored beside it, and listing and seeding read through
 * that same check. The last two functions tie presets to the older `export_presets` and
 * `export_crops` tables.
 */
#include "handoff/ledger/presets.h"

#include <map>

namespace vorlen::handoff::ledger {
namespace {

using Kind = LedgerError::Kind;
using sqlite::Connection;
using Link = std::optional<std::string>;

// Counts presets, not versions: an existing one can get new versions even when the limit is
// reached.
constexpr std::size_t max_presets = 1000;

// Must run inside the transaction that inserts the version, or two writers could be given the same
// number. The limit matters only for a new `uid`: with 999 presets one more is accepted, with 1000
// it is refused.
LedgerResult<std::uint32_t> next_version(Connection& db, const std::string& uid, const Link& link) {
  const auto latest = TRY(db.optional<std::pair<std::uint32_t, Link>>(R"(
      SELECT version, legacy_preset_uid FROM handoff_presets
      WHERE uid = ?1 ORDER BY version DESC LIMIT 1)",
                                                                      uid));
  if (!latest) {
    const auto presets =
        TRY(db.one<std::size_t>("SELECT count(DISTINCT uid) FROM handoff_presets"));
    if (presets >= max_presets) return fail(Kind::preset_limit);
    return 1;
  }
  // The link to the older preset is the same for all versions of a `uid`, and its absence counts
  // as a value too.
  if (latest->second != link) return fail(Kind::conflict);
  // Adding one to the largest number would wrap to 0, which would sort as the oldest version.
  if (latest->first == UINT32_MAX) return fail(LedgerError::invalid("preset version overflow"));
  return latest->first + 1;
}

}  // namespace

LedgerResult<PresetVersion> add_preset_version(Connection& db, const std::string& uid,
                                               Recipe recipe, const Link& legacy_preset_uid,
                                               const std::string& now) {
  TRY(recipe.validate());
  if (!is_printable(uid, 128) || !is_printable(now, 128) ||
      (legacy_preset_uid && !is_printable(*legacy_preset_uid, 128))) {
    return fail(LedgerError::invalid("preset id or timestamp"));
  }
  // Takes the write lock before the latest version is read, so the number is still free at the
  // insert.
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  // Any version that the caller set is replaced, and this must come before `encode`, because
  // reading compares the number inside the JSON with the column.
  recipe.version = TRY(next_version(db, uid, legacy_preset_uid));
  TRY(db.execute(R"(
      INSERT INTO handoff_presets (uid, version, recipe_json, recipe_hash, legacy_preset_uid, created_at)
      VALUES (?1, ?2, ?3, ?4, ?5, ?6))",
                 uid, recipe.version, recipe.encode(), recipe.fingerprint(), legacy_preset_uid,
                 now));
  TRY(transaction.commit());
  return PresetVersion{uid, recipe.version, recipe, legacy_preset_uid, now};
}

LedgerResult<PresetVersion> get_preset_version(Connection& db, const std::string& uid,
                                               std::uint32_t version) {
  struct Row {
    std::string recipe_json;
    std::string recipe_hash;
    Link legacy_preset_uid;
    std::string created_at;
  };
  const std::optional<Row> row = TRY(db.optional<Row>(R"(
      SELECT recipe_json, recipe_hash, legacy_preset_uid, created_at FROM handoff_presets
      WHERE uid = ?1 AND version = ?2)",
                                                      uid, version));
  if (!row) return fail(Kind::not_found);
  const Recipe recipe = TRY(Recipe::decode(row->recipe_json));
  // A row whose JSON disagrees with its own version or hash is answered as `conflict` and never
  // handed out as a recipe.
  if (recipe.version != version || recipe.fingerprint() != row->recipe_hash) {
    return fail(Kind::conflict);
  }
  return PresetVersion{uid, version, recipe, row->legacy_preset_uid, row->created_at};
}

LedgerResult<std::vector<PresetVersion>> list_presets(Connection& db) {
  // Asks for one more than the limit, so 1001 rows reveal an overfull table, which is refused
  // instead of silently cut short.
  const auto latest = TRY(db.all<std::pair<std::string, std::uint32_t>>(
      "SELECT uid, max(version) FROM handoff_presets GROUP BY uid ORDER BY uid LIMIT ?1",
      max_presets + 1));
  if (latest.size() > max_presets) return fail(Kind::preset_limit);
  std::vector<PresetVersion> presets;
  for (const auto& [uid, version] : latest)
    presets.push_back(TRY(get_preset_version(db, uid, version)));
  return presets;
}

// Can be run again at any time: presets that are stored and equal are passed over. It stops at the
// first problem, and those added before it stay, as each has its own transaction.
LedgerResult<void> seed_builtin_social(Connection& db, const std::string& now) {
  for (const Recipe& recipe : Recipe::builtin_social()) {
    const std::string uid = "builtin-" + recipe.slug;
    const LedgerResult<PresetVersion> stored = get_preset_version(db, uid, 1);
    // A stored version 1 that differs from the built-in recipe is reported, not overwritten.
    if (stored && stored->recipe != recipe) return fail(Kind::conflict);
    if (stored) continue;
    // Only `not_found` leads to an insert; a damaged row or a database error is passed on.
    if (stored.error().kind != Kind::not_found) return fail(stored.error());
    TRY(add_preset_version(db, uid, recipe, TRY(builtin_legacy_link(db, uid)), now));
  }
  return {};
}

// Empty in two cases: the preset replaces no older one, or the older one is not in
// `export_presets` as a built-in.
LedgerResult<Link> builtin_legacy_link(Connection& db, std::string_view preset_uid) {
  static const std::map<std::string_view, std::string_view> replaced = {
      {"builtin-facebook-cover", "preset_fb_cover"},
      {"builtin-facebook-post", "preset_fb_post"},
      {"builtin-twitter-header", "preset_twitter_header"},
      {"builtin-twitter-post", "preset_twitter_post"},
      {"builtin-youtube-thumbnail", "preset_yt_thumb"},
      {"builtin-tiktok-video", "preset_tiktok"},
      {"builtin-instagram-story", "preset_ig_story"},
      {"builtin-instagram-portrait", "preset_ig_portrait"},
      {"builtin-instagram-square", "preset_ig_square"},
      {"builtin-pinterest-pin", "preset_pinterest"},
  };
  const auto found = replaced.find(preset_uid);
  if (found == replaced.end()) return std::nullopt;
  return TRY(db.optional<std::string>(
      "SELECT uid FROM export_presets WHERE uid = ?1 AND builtin = 1", found->second));
}

LedgerResult<std::optional<NormalizedCrop>> legacy_saved_crop(Connection& db,
                                                              std::string_view legacy_preset_uid,
                                                              std::int64_t image_id) {
  // Crops refer to a preset by its row id, so the join is needed to find them by `uid`.
  const auto crop = TRY(db.optional<NormalizedCrop>(R"(
      SELECT c.crop_x, c.crop_y, c.crop_w, c.crop_h
      FROM export_crops c JOIN export_presets p ON p.id = c.preset_id
      WHERE p.uid = ?1 AND c.image_id = ?2)",
                                                    legacy_preset_uid, image_id));
  // No saved crop is a plain empty answer, but a saved one that is not valid is an error, so the
  // caller can tell the two apart.
  if (crop && !crop->valid()) return fail(LedgerError::invalid("legacy saved crop"));
  return crop;
}

}  // namespace vorlen::handoff::ledger
