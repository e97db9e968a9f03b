/*
 * Turns photos that the phone took into catalog rows and follows them until their originals are
 * placed. `materialize_join` validates a snapshot, then writes the shoot, the cloud root, the
 * image, the phone's facts and the field versions in one transaction; `retry_held` can then apply
 * the log entries that waited for that record. A new image first stands under the cloud root, and
 * `link_placed` later points it to its real file. Progress is kept in the `phone_*` tables and in
 * settings rather than in memory, and most of the other functions only read it.
 */
#include "catalog/companion/phone_placement.h"

#include <algorithm>
#include <charconv>

#include "base/json/codec.h"
#include "base/unicode.h"
#include "base/uuid.h"
#include "catalog/store/connection_setup.h"
#include "catalog/store/images.h"
#include "catalog/sync/apply.h"
#include "catalog/sync/decision_order.h"
#include "catalog/sync/fields.h"
#include "catalog/sync/held.h"
#include "catalog/sync/records.h"
#include "catalog/sync/values.h"
#include "files/dir.h"

namespace vorlen::catalog::phone_placement {
namespace {

using companion::CompanionError;

CompanionError placement_error(std::string_view why) {
  return {CompanionError::Kind::placement, std::string(why)};
}

struct PhoneShoot {
  std::string uid;
  std::string title;
};

// A cloud's id that becomes a folder of a stored path: letters, digits, hyphens and underscores
// only, so that it can never climb out of its folder or name another.
bool is_safe_id(std::string_view id) {
  constexpr std::size_t max_id_bytes = 128;
  // Bytes are compared with fixed ranges, so the locale has no say and the bytes of non-ASCII
  // letters fail. Both ".." and "a/b" are refused, at the dot and at the slash.
  return !id.empty() && id.size() <= max_id_bytes && std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

// A title as the phone wrote it, without the control characters that no name shows.
std::string clean_title(std::string_view title) {
  // Filtering is done on code points because a character may take several bytes, and dropping
  // single bytes could cut one apart.
  std::u32string points = unicode::code_points(title);
  std::erase_if(points, unicode::is_control);
  // Trimming comes after the control characters are gone, since one at either end would otherwise
  // shield the spaces next to it.
  const std::string cleaned(unicode::trim(unicode::from_code_points(points)));
  // A title of nothing but spaces and control characters, or a missing one, still gives the shoot
  // a name.
  return cleaned.empty() ? "Phone" : cleaned;
}

// The first entry with the origin "phone" and a uid that is not empty wins; later ones are
// ignored. Values of the wrong JSON type count as absent. A missing title does not disqualify a
// shoot, but a missing uid does.
std::optional<PhoneShoot> phone_shoot_of(const json::Value& snapshot) {
  const json::Value* shoots = snapshot.find("_shoots");
  const auto* list = shoots ? shoots->as_array() : nullptr;
  if (!list) return std::nullopt;
  for (const json::Value& shoot : *list) {
    const json::Value* origin = shoot.find("origin");
    const json::Value* uid = shoot.find("uid");
    if (!origin || !origin->as_string() || *origin->as_string() != "phone" || !uid ||
        !uid->as_string() || uid->as_string()->empty()) {
      continue;
    }
    const json::Value* title = shoot.find("title");
    return PhoneShoot{*uid->as_string(),
                      clean_title(title && title->as_string() ? *title->as_string() : "")};
  }
  return std::nullopt;
}

// A missing field and one that is not a string both give an empty value. Numbers are therefore
// read only when the snapshot carries them as text: "4032" is found, a bare JSON 4032 is not.
sync::FieldValue text_of(const json::Value& snapshot, std::string_view field) {
  const json::Value* value = snapshot.find(field);
  if (!value || !value->as_string()) return std::nullopt;
  return *value->as_string();
}

// The whole text must be one integer that fits 64 bits. "4032" gives 4032, while "4032px", "
// 4032", the empty text and an overflowing number give nothing.
std::optional<std::int64_t> number_of(const sync::FieldValue& text) {
  if (!text) return std::nullopt;
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return number;
}

// Decides between the two file types of a new image. "IMG_1.HEIC" is developed, and so is a name
// without a dot; "IMG_1.DNG" and other extensions outside the list make the caller store a raw.
bool is_developed(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return true;
  std::string extension(name.substr(dot + 1));
  // The cast to unsigned char is needed because `std::tolower` is undefined for negative values,
  // which a plain char may hold for non-ASCII bytes.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == "jpg" || extension == "jpeg" || extension == "heic" || extension == "heif" ||
         extension == "png";
}

// The first call creates the root and registers it in `phone_cloud_roots`; later calls return the
// registered root. Both inserts belong in the caller's transaction, because `library_root_paths`
// tells the cloud's root from the library's own ones by that registration alone.
companion::CompanionResult<PlacedRoot> cloud_root(sqlite::Connection& db, const Path& installation,
                                                  std::string_view library) {
  using Row = std::tuple<std::int64_t, std::string, std::string>;
  if (const auto known = TRY(db.optional<Row>(R"(
          SELECT r.id, r.uid, r.path FROM phone_cloud_roots c JOIN roots r ON r.id = c.root_id
          ORDER BY r.id LIMIT 1)"))) {
    const auto& [id, uid, path] = *known;
    return PlacedRoot{id, uid, path};
  }
  PlacedRoot root{0, new_uid(), installation / "phone" / std::string(library)};
  TRY(db.execute("INSERT INTO roots (uid, kind, path, label) VALUES (?1, 'library', ?2, 'Phone')",
                 root.uid, root.path.native()));
  // Must be read before the next insert, which may change the connection's last row id.
  root.root_id = db.last_insert_rowid();
  TRY(db.execute("INSERT INTO phone_cloud_roots (root_id) VALUES (?1)", root.root_id));
  return root;
}

// The joined record's fields get the versions that the snapshot names.
companion::CompanionResult<void> install_versions(sqlite::Connection& db, std::string_view library,
                                                  std::string_view record,
                                                  const json::Value& snapshot) {
  const json::Value* versions = snapshot.find("_versions");
  const auto* entries = versions ? versions->as_object() : nullptr;
  // A snapshot without versions is accepted, and nothing is installed for it.
  if (!entries) return {};
  for (const json::Member& entry : *entries) {
    const auto version = json::read<sync::Version>(json::write(entry.value)).ok();
    // The device is what stands before the last colon of the version's id, so "a:b:17" belongs to
    // device "a:b". An entry that cannot be read, or an id without a colon, fails the whole join
    // before it is committed.
    const auto colon = version ? version->id.rfind(':') : std::string::npos;
    if (colon == std::string::npos) return fail(placement_error("phone photo version"));
    sync::Operation op;
    op.id = version->id;
    op.device = version->id.substr(0, colon);
    op.record = record;
    op.field = entry.key;
    // The key alone tells the kind of operation: a field that names a shoot membership is an add,
    // and any other is a set.
    op.kind = sync::shoot_of_membership(entry.key) ? sync::kinds::add : sync::kinds::set;
    op.value = text_of(snapshot, entry.key);
    op.wall = version->wall;
    op.count = version->count;
    TRY(sync::store_log_version(db, op));
    // The version is stored for every field, but only a decision field that has a value in the
    // snapshot is also remembered as a decision and applied to the catalog.
    if (sync::is_decision_field(op.field) && op.value) {
      TRY(sync::decision_order::remember_log(db, op));
      TRY(sync::apply_value(db, library, op));
    }
  }
  return {};
}

}  // namespace

// Asks the same question that `materialize_join` asks first, so a record accepted here is not
// refused there for lack of a phone shoot.
bool is_phone_record(const json::Value& snapshot) {
  return phone_shoot_of(snapshot).has_value();
}

companion::CompanionResult<PlacedRoot> materialize_join(sqlite::Connection& db,
                                                        const Path& installation,
                                                        std::string_view library,
                                                        std::string_view record,
                                                        const json::Value& snapshot) {
  // All checks of the snapshot come before the transaction, so a refused photo leaves no trace in
  // the catalog.
  const auto shoot = phone_shoot_of(snapshot);
  if (!shoot) return fail(placement_error("the photo names no shoot of the phone"));
  // All three become folders of the photo's path.
  if (!is_safe_id(library) || !is_safe_id(shoot->uid) || !is_safe_id(record)) {
    return fail(placement_error("the phone photo or its shoot has an unusable id"));
  }
  const auto filename = text_of(snapshot, "filename");
  // The name becomes the last part of the stored path, so a slash in it would add a folder level.
  if (!filename || !sync::valid_filename(*filename) || filename->find('/') != std::string::npos) {
    return fail(placement_error("the phone photo has no usable file name"));
  }

  // Takes the write lock at once, so no other connection can write between the check for an
  // existing image and the inserts that depend on it.
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  // A temp table belongs to this connection alone, so other connections do not see the guard.
  // SQLite rolls temp tables back with the rest, so the row does not outlast a transaction that is
  // undone.
  TRY(db.execute_batch(R"(
      CREATE TEMP TABLE IF NOT EXISTS sync_apply_guard (active INTEGER);
      INSERT INTO temp.sync_apply_guard VALUES (1);)"));
  // The photos of one shoot arrive one by one. The first creates the shoot with the phone's title,
  // and later ones keep the name it has by then.
  TRY(db.execute(R"(
      INSERT INTO shoots (uid, name, created_at, updated_at)
      VALUES (?1, ?2, datetime('now'), datetime('now'))
      ON CONFLICT (uid) DO NOTHING)",
                 shoot->uid, shoot->title));
  // Ignoring a duplicate here and in the next insert keeps the state that the shoot has reached
  // since its first photo.
  TRY(db.execute(
      "INSERT OR IGNORE INTO phone_shoots (shoot_uid, cloud_library_uid) VALUES (?1, ?2)",
      shoot->uid, library));
  TRY(db.execute(R"(
      INSERT OR IGNORE INTO sync_shoots (shoot_uid, cloud_library_uid, state, started_here)
      VALUES (?1, ?2, 'synced', 0))",
                 shoot->uid, library));
  const PlacedRoot root = TRY(cloud_root(db, installation, library));

  // A photo that is already known keeps its image row, which `link_placed` may have pointed to a
  // real file since. Only its phone facts and field versions are refreshed below.
  if (!TRY(db.one<bool>("SELECT EXISTS (SELECT 1 FROM images WHERE uid = ?1)", record))) {
    const std::optional<std::int64_t> captured = number_of(text_of(snapshot, "captured_at"));
    // For shoot S, record R and IMG_1.HEIC this gives "/S/R/IMG_1.HEIC". The record's own folder
    // keeps two photos of the same name in one shoot apart.
    const std::string rel = "/" + shoot->uid + "/" + std::string(record) + "/" + *filename;
    const std::int64_t id = TRY(insert_native_image(
        db,
        {record, root.root_id, rel, *filename,
         is_developed(*filename) ? FileType::developed : FileType::raw, captured},
        std::nullopt));
    // These facts come from the snapshot rather than from a file, and each one that is missing or
    // unreadable is stored as NULL.
    TRY(db.execute(R"(
        INSERT INTO image_meta (image_id, capture_ts, width, height, content_hash, quick_fp,
                                exif_probed)
        VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0))",
                   id, captured, number_of(text_of(snapshot, "width")),
                   number_of(text_of(snapshot, "height")), text_of(snapshot, "content_hash"),
                   text_of(snapshot, "quick_fp")));
    TRY(db.execute(R"(
        INSERT OR IGNORE INTO shoot_images (shoot_id, image_id, added_at)
        VALUES ((SELECT id FROM shoots WHERE uid = ?1), ?2, datetime('now')))",
                   shoot->uid, id));
  }
  // A repeated join replaces the three hashes but leaves `placed` alone, so a photo that was
  // already linked does not become unplaced again.
  TRY(db.execute(R"(
      INSERT INTO phone_photos (photo_uid, shoot_uid, content_hash, thumb_hash, preview_hash)
      VALUES (?1, ?2, ?3, ?4, ?5)
      ON CONFLICT (photo_uid) DO UPDATE SET content_hash = excluded.content_hash,
        thumb_hash = excluded.thumb_hash, preview_hash = excluded.preview_hash)",
                 record, shoot->uid, text_of(snapshot, "content_hash"),
                 text_of(snapshot, "rendition:thumb"), text_of(snapshot, "rendition:preview")));
  // Comes after the inserts, because the snapshot's decisions are applied to the image that they
  // created.
  TRY(install_versions(db, library, record, snapshot));
  // Removed within the same transaction, so that later writes on this connection do not find the
  // guard still active.
  TRY(db.execute("DELETE FROM temp.sync_apply_guard"));
  TRY(transaction.commit());
  return root;
}

// The order of the tests is the rule: `unavailable` beats even "complete", and `retry` counts only
// while placing. So "placing" with a retry note gives `retrying`, "complete" with one stays
// `placed`, and an unlisted state such as "pending" gives `offered`.
PlacementStatus shoot_status(std::string_view prompt_state, bool unavailable,
                             const std::optional<std::string>& retry) {
  if (unavailable) return PlacementStatus::unavailable;
  if (prompt_state == "complete") return PlacementStatus::placed;
  if (prompt_state == "placing")
    return retry ? PlacementStatus::retrying : PlacementStatus::placing;
  if (prompt_state == "deferred") return PlacementStatus::deferred;
  return PlacementStatus::offered;
}

companion::CompanionResult<std::vector<OfferedShoot>> offered_shoots(sqlite::Connection& db) {
  using Row = std::tuple<std::string, std::string, std::int64_t, std::string, bool,
                         std::optional<std::string>>;
  // A shoot without photos drops out through the inner join. A deferred shoot appears only when it
  // is also marked unavailable, so this list does not return the status `deferred`. Settings hold
  // JSON text, which is why the dismissed value is compared with its quotes.
  const auto rows = TRY(db.all<Row>(R"(
      SELECT p.shoot_uid, s.name, COUNT(i.photo_uid), p.prompt_state, u.key IS NOT NULL,
             (SELECT value FROM settings WHERE key = 'phone_place.retry.' || p.shoot_uid)
      FROM phone_shoots p JOIN shoots s ON s.uid = p.shoot_uid
      JOIN phone_photos i ON i.shoot_uid = p.shoot_uid
      LEFT JOIN settings u ON u.key = 'phone_place.unavailable.' || p.shoot_uid
      WHERE (u.key IS NULL AND p.prompt_state IN ('pending', 'placing', 'complete'))
         OR (u.key IS NOT NULL AND u.value <> '"dismissed"')
      GROUP BY p.shoot_uid
      ORDER BY (CASE WHEN u.key IS NULL AND p.prompt_state = 'complete' THEN 0
                     WHEN u.key IS NULL AND p.prompt_state = 'pending' THEN 1 ELSE 2 END),
               p.discovered_at, p.shoot_uid
      LIMIT 20)"));
  std::vector<OfferedShoot> offered;
  for (const auto& [uid, name, photos, prompt, unavailable, retry] : rows) {
    offered.push_back({uid, name, photos, shoot_status(prompt, unavailable, retry)});
  }
  return offered;
}

companion::CompanionResult<void> mark_cached(sqlite::Connection& db, std::string_view photo,
                                             bool thumb, std::string_view hash) {
  // The statement is chosen whole because SQL parameters can stand for values but not for column
  // names. If the photo has been given another hash meanwhile, no row matches and the call still
  // succeeds.
  TRY(db.execute(thumb ? "UPDATE phone_photos SET thumb_cached = 1 WHERE photo_uid = ?1 AND "
                         "thumb_hash = ?2"
                       : "UPDATE phone_photos SET preview_cached = 1 WHERE photo_uid = ?1 AND "
                         "preview_hash = ?2",
                 photo, hash));
  return {};
}

companion::CompanionResult<std::vector<VerifiedHash>> verified_hashes(sqlite::Connection& db,
                                                                      std::string_view shoot) {
  // The left join keeps photos that have no placement file yet; their name and state are then
  // empty. The columns must stay in the order of the fields of `VerifiedHash`.
  return TRY(db.all<VerifiedHash>(R"(
      SELECT p.content_hash, f.final_name, f.state, p.placed
      FROM phone_photos p LEFT JOIN phone_place_files f ON f.photo_uid = p.photo_uid
      WHERE p.shoot_uid = ?1 ORDER BY p.photo_uid)",
                                  shoot));
}

companion::CompanionResult<void> retry_held(sqlite::Connection& db, std::string_view library,
                                            std::string_view record) {
  // The sequences are read completely before the first one is applied, so changes to the held
  // entries do not disturb the loop. The first failure ends it and leaves the remaining entries
  // untried.
  for (const std::int64_t seq : TRY(sync::held_missing_record_sequences(db, library, record))) {
    TRY(sync::reapply_held(db, library, seq));
  }
  return {};
}

companion::CompanionResult<std::string> pinned_destination(sqlite::Connection& db,
                                                           std::string_view shoot) {
  // Returned as the stored JSON text; reading it is left to the caller.
  return TRY(
      db.one<std::string>("SELECT pinned_json FROM phone_place_jobs WHERE shoot_uid = ?1", shoot));
}

companion::CompanionResult<std::string> root_uid(sqlite::Connection& db, std::int64_t root_id) {
  return TRY(db.one<std::string>("SELECT uid FROM roots WHERE id = ?1", root_id));
}

companion::CompanionResult<void> link_placed(sqlite::Connection& db, std::string_view photo,
                                             std::int64_t root_id, std::string_view rel_path,
                                             std::string_view name) {
  // The four updates go into one durable write, so that the new path, the searchable name and the
  // two progress marks cannot part ways. Repeating the call with the same arguments sets the same
  // values again.
  TRY(write_durably(db, [&]() -> SqlResult<void> {
    // `path_key` belongs to the old path, so it is cleared and marked pending together with the
    // move.
    TRY(db.execute(R"(
        UPDATE images SET root_id = ?2, rel_path = ?3, filename = ?4, path_key = NULL,
                          path_key_state = 'pending'
        WHERE uid = ?1)",
                   photo, root_id, rel_path, name));
    // The search index keeps the file name under the image's id as its rowid and would otherwise
    // go on finding the photo by its old name.
    TRY(db.execute(
        "UPDATE images_fts SET filename = ?2 WHERE rowid = (SELECT id FROM images WHERE uid = ?1)",
        photo, name));
    TRY(db.execute("UPDATE phone_photos SET placed = 1 WHERE photo_uid = ?1", photo));
    TRY(db.execute("UPDATE phone_place_files SET state = 'linked' WHERE photo_uid = ?1", photo));
    return {};
  }));
  return {};
}

companion::CompanionResult<std::int64_t> image_id(sqlite::Connection& db, std::string_view photo) {
  return TRY(db.one<std::int64_t>("SELECT id FROM images WHERE uid = ?1", photo));
}

companion::CompanionResult<bool> has_unplaced(sqlite::Connection& db, std::string_view shoot) {
  // A shoot without any phone photos gives false, just like one whose photos are all placed.
  return TRY(db.one<bool>(
      "SELECT EXISTS (SELECT 1 FROM phone_photos WHERE shoot_uid = ?1 AND placed = 0)", shoot));
}

companion::CompanionResult<std::vector<Path>> library_root_paths(sqlite::Connection& db) {
  const auto paths = TRY(db.all<std::string>(
      "SELECT path FROM roots WHERE id NOT IN (SELECT root_id FROM phone_cloud_roots)"));
  return std::vector<Path>(paths.begin(), paths.end());
}

// Compares whole path components, not text. With the root /a/lib, the folder /a/lib/x gives "x"
// and lies inside; /a/library gives "../library" and /a/lib itself gives ".", so neither does.
// Only the roots are made canonical here, so the destination must come in canonical form.
bool lies_inside(const Path& destination, const std::vector<Path>& roots) {
  for (const Path& root : roots) {
    const auto canonical = files::canonical(root);
    // A root that cannot be resolved is passed over rather than reported.
    if (!canonical) continue;
    const auto relative = destination.lexically_relative(*canonical);
    if (!relative.empty() && relative != "." && *relative.begin() != "..") return true;
  }
  return false;
}

}  // namespace vorlen::catalog::phone_placement
