/*
 * Keeps the catalog's own record of which shoots sync, and works out what the cloud and the phone
 * still need of them. A shoot enters through `begin_shoot`, after which the batch functions walk
 * its photos by ascending id and queue sync operations. `plan_page` then lists the renditions not
 * yet uploaded, `prepare` reads the bytes of one, and `record_rendition` notes how far it got.
 * Progress is kept in the `settings` and `sync_*` tables, so work can go on after a restart from
 * the last committed batch.
 */
#include "catalog/companion/companion.h"

#include <fmt/core.h>

#include "base/hash.h"
#include "catalog/sync/emit.h"
#include "catalog/sync/fields.h"
#include "catalog/sync/publish.h"
#include "catalog/sync/records.h"
#include "catalog/sync/stored_json.h"
#include "files/drive.h"

namespace vorlen::catalog::companion {
namespace {

constexpr std::string_view link_key = "companion.sync.v1";
// Photos per batch, for seeding and for stopping alike. `seed_next_batch` takes a page shorter
// than this as the last one, so the query limit and that comparison have to use the same number.
constexpr std::int64_t seed_page = 100;

// The setting under this key holds the id of the last photo seeded, or -1 once all are seeded. No
// setting means that seeding starts before the first photo.
std::string seed_key(std::string_view shoot) {
  return fmt::format("companion.seed.{}", shoot);
}

struct ShootPhoto {
  std::int64_t id;
  std::string uid;
  std::optional<int> cull;
  int rotation;
};

// The shoot's photos after `after`, by file id, each as its logical photo's record.
SqlResult<std::vector<ShootPhoto>> shoot_photos(sqlite::Connection& db, std::string_view shoot,
                                                std::int64_t after, std::int64_t limit) {
  // In SQLite a CROSS JOIN keeps the written order, so the query goes from the one shoot to its
  // photos and not through all images. Paging by `id > ?2` instead of an offset keeps the place
  // even when photos join or leave the shoot between two batches.
  return db.all<ShootPhoto>(R"(
      SELECT i.id, i.uid, i.cull, i.rotation
      FROM shoots s CROSS JOIN shoot_images m ON m.shoot_id = s.id
      CROSS JOIN images i ON i.id = m.image_id
      WHERE s.uid = ?1 AND i.id > ?2 ORDER BY i.id LIMIT ?3)",
                            shoot, after, limit);
}

// Translates the stored number into the word that the sync log uses: 1 gives "pick", 3 gives
// "reject". Null and numbers outside 0 to 3 give none, which also keeps the array index in range.
std::optional<std::string> cull_word(std::optional<int> cull) {
  static constexpr std::string_view words[] = {"unflagged", "pick", "maybe", "reject"};
  if (!cull || *cull < 0 || *cull > 3) return std::nullopt;
  return std::string(words[*cull]);
}

}  // namespace

std::string sync_started_key(std::string_view shoot) {
  return fmt::format("companion.sync_started.{}", shoot);
}

// No stored link is a normal answer, an empty optional. A link that cannot be decoded is reported
// as `invalid_stored`, and other failures of the load keep the kind `sync`.
CompanionResult<std::optional<CompanionLink>> link(sqlite::Connection& db) {
  auto stored = sync::load<CompanionLink>(db, link_key, "companion link");
  if (!stored && stored.error().kind == sync::SyncError::Kind::invalid) {
    return fail(CompanionError::invalid_stored("companion link"));
  }
  return TRY(std::move(stored));
}

CompanionResult<void> save_link(sqlite::Connection& db, const CompanionLink& value) {
  TRY(sync::store(db, link_key, value));
  return {};
}

// A row in state `not_synced` counts as no row, so a shoot that stopped looks the same as one that
// never synced. A word that neither enum knows is an error and not a default.
CompanionResult<std::optional<ShootSync>> shoot_state(sqlite::Connection& db,
                                                      std::string_view shoot) {
  const auto row = TRY(db.optional<std::pair<std::string, std::string>>(
      "SELECT sync_option, state FROM sync_shoots WHERE shoot_uid = ?1 AND state <> 'not_synced'",
      shoot));
  if (!row) return std::optional<ShootSync>();
  const auto option = from_name<SyncOption>(row->first);
  const auto state = from_name<ShootSyncState>(row->second);
  if (!option || !state) return fail(CompanionError::invalid_stored("sync option"));
  return std::optional(ShootSync{*option, *state});
}

CompanionResult<void> begin_shoot(sqlite::Connection& db, std::string_view shoot,
                                  std::string_view library, SyncOption option, bool started_here) {
  // The row, the catch-up mark, the start time and the cleared seed position are committed
  // together. A shoot that is `syncing` without its mark could be edited before the phone's side
  // has arrived.
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  TRY(db.execute(R"(
      INSERT INTO sync_shoots (shoot_uid, cloud_library_uid, state, sync_option, started_here)
      VALUES (?1, ?2, 'syncing', ?3, ?4)
      ON CONFLICT (shoot_uid) DO UPDATE SET cloud_library_uid = excluded.cloud_library_uid,
        state = 'syncing', sync_option = excluded.sync_option,
        started_here = excluded.started_here, updated_at = datetime('now'))",
                 shoot, library, name_of(option), started_here));
  TRY(db.execute(R"(
      INSERT OR REPLACE INTO settings (key, value, updated_at)
      VALUES ('companion.catchup.' || ?1, '1', datetime('now')))",
                 shoot));
  // Julian day 2440587.5 is the start of Unix time and a day has 86,400,000 milliseconds, so one
  // day after the epoch, Julian day 2440588.5, is stored as 86400000.
  TRY(db.execute(R"(
      INSERT OR REPLACE INTO settings (key, value, updated_at)
      VALUES (?1, CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER), datetime('now')))",
                 sync_started_key(shoot)));
  // A shoot that synced before may still have -1 here, and `seed_next_batch` would then report it
  // as seeded without queueing anything.
  TRY(db.execute("DELETE FROM settings WHERE key = ?1", seed_key(shoot)));
  TRY(transaction.commit());
  return {};
}

// The mark is written in the same transaction as the operation, so a refused emit leaves no mark
// and a later call tries again. When the mark exists, the early return gives up a transaction that
// has written nothing.
CompanionResult<void> publish_name_once(sqlite::Connection& db, std::string_view shoot) {
  const std::string key = fmt::format("companion.name-published.{}", shoot);
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  if (TRY(db.one<bool>("SELECT EXISTS (SELECT 1 FROM settings WHERE key = ?1)", key))) return {};
  const std::string name =
      TRY(db.one<std::string>("SELECT name FROM shoots WHERE uid = ?1", shoot));
  TRY(sync::emit_after_edit(db, shoot, "name", sync::kinds::set, name));
  TRY(db.execute("INSERT INTO settings (key, value, updated_at) VALUES (?1, '1', datetime('now'))",
                 key));
  TRY(transaction.commit());
  return {};
}

// A shoot of 250 photos takes three calls, of 100, 100 and 50, and the third answers true. One of
// exactly 200 also takes three: the second page is full, so only the empty third one proves the
// end.
CompanionResult<bool> seed_next_batch(sqlite::Connection& db, std::string_view shoot) {
  const std::string key = seed_key(shoot);
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  const auto after = TRY(
      db.optional<std::int64_t>("SELECT CAST(value AS INTEGER) FROM settings WHERE key = ?1", key));
  if (after && *after < 0) return true;  // Seeded completely.
  const auto photos = TRY(shoot_photos(db, shoot, after.value_or(0), seed_page));
  const std::string membership = sync::membership_field(shoot);
  for (const ShootPhoto& photo : photos) {
    const std::string record = TRY(sync::canonical_record(db, photo.uid));
    TRY(sync::emit_after_edit(db, record, membership, sync::kinds::add, "1"));
    TRY(sync::emit_photo_metadata(db, record));
    // Two files of one logical photo share a record. Membership and metadata are emitted for that
    // record from either file, but the cull and the rotation come only from the file whose uid is
    // the record, so its partner's values cannot replace them.
    if (record != photo.uid) continue;
    TRY(sync::emit_existing_photo_decision(db, record, "cull", cull_word(photo.cull)));
    TRY(sync::emit_existing_photo_decision(db, record, "rotation", std::to_string(photo.rotation)));
  }
  const bool done = static_cast<std::int64_t>(photos.size()) < seed_page;
  // `photos.back()` is evaluated only when the page is full, hence not empty. The position commits
  // with the operations it covers, so a failed batch is queued again from its start.
  TRY(sync::store(db, key, done ? std::int64_t{-1} : photos.back().id));
  TRY(transaction.commit());
  return done;
}

// Goes on until it meets an empty page, and then moves the stop request to `await_ack`. A shoot of
// 100 photos therefore takes two calls: one that queues the removals and one that changes the
// phase.
CompanionResult<void> seed_stop_batch(sqlite::Connection& db, std::string_view shoot) {
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  const auto cursor = TRY(db.one<std::optional<std::string>>(
      "SELECT cursor FROM sync_stop_requests WHERE shoot_uid = ?1", shoot));
  const std::int64_t after = cursor ? std::stoll(*cursor) : 0;
  const auto photos = TRY(shoot_photos(db, shoot, after, seed_page));
  const std::string membership = sync::membership_field(shoot);
  for (const ShootPhoto& photo : photos) {
    const std::string record = TRY(sync::canonical_record(db, photo.uid));
    TRY(sync::emit_after_edit(db, record, membership, sync::kinds::remove, std::nullopt));
  }
  if (photos.empty()) {
    TRY(db.execute("UPDATE sync_stop_requests SET phase = 'await_ack' WHERE shoot_uid = ?1",
                   shoot));
  } else {
    TRY(db.execute("UPDATE sync_stop_requests SET cursor = ?2 WHERE shoot_uid = ?1", shoot,
                   std::to_string(photos.back().id)));
  }
  TRY(transaction.commit());
  return {};
}

CompanionResult<PlanPage> plan_page(sqlite::Connection& db, std::string_view shoot,
                                    SyncOption option, std::optional<std::int64_t> position,
                                    std::int64_t page_size) {
  struct Row {
    std::int64_t id;
    std::string uid;
    std::optional<int> cull;
    std::int64_t root_id;
    std::string rel_path;
    bool set_aside;
  };
  const auto rows = TRY(db.all<Row>(R"(
      SELECT i.id, i.uid, i.cull, i.root_id, i.rel_path, i.set_aside
      FROM shoots s CROSS JOIN shoot_images m ON m.shoot_id = s.id
      CROSS JOIN images i ON i.id = m.image_id
      WHERE s.uid = ?1 AND i.id > ?2 ORDER BY i.id LIMIT ?3)",
                                    shoot, position.value_or(0), page_size));
  PlanPage page;
  // Counts rows and not items: a full page may yield no item, when its photos are partners or are
  // uploaded already, and the scan must still go on behind it.
  page.more = static_cast<std::int64_t>(rows.size()) == page_size;
  // An empty page keeps the old position, so the scan does not fall back to the start.
  page.next = rows.empty() ? position.value_or(0) : rows.back().id;
  for (const Row& row : rows) {
    // Only the owner of a logical photo is sent; its partner travels with it.
    if (TRY(sync::canonical_record(db, row.uid)) != row.uid) continue;
    // The order matters to a caller that takes the first item of a page: a photo's thumb goes
    // before its preview, and both before the full file.
    std::vector<RenditionKind> wanted = {RenditionKind::thumb, RenditionKind::preview};
    // The phone is sent a JPEG in full: a RAW file's developed partner, when it has one.
    const auto developed = TRY(db.optional<std::pair<std::int64_t, std::string>>(R"(
        SELECT p.root_id, p.rel_path FROM images i
        JOIN images p ON p.id = i.pair_image_id OR p.pair_image_id = i.id
        WHERE i.id = ?1 AND i.file_type = 'raw' AND p.file_type = 'developed' AND NOT p.set_aside
        LIMIT 1)",
                                                                                 row.id));
    // A photo set aside has its kept previews and no file: the one at its old place is another's.
    const bool full =
        option == SyncOption::full_res || (option == SyncOption::full_res_picks && row.cull == 1);
    if (full && (developed || !row.set_aside)) wanted.push_back(RenditionKind::full);
    for (const RenditionKind kind : wanted) {
      // A rendition recorded as `pending` does not count as sent, so an upload that failed is
      // planned again.
      if (TRY(db.one<bool>(R"(
              SELECT EXISTS (SELECT 1 FROM sync_renditions
                             WHERE shoot_uid = ?1 AND photo_uid = ?2 AND kind = ?3
                               AND state = 'uploaded'))",
                           shoot, row.uid, name_of(kind)))) {
        continue;
      }
      if (kind == RenditionKind::full && developed) {
        // Only the place of the file is the partner's. The uid and the scan position stay those of
        // the owner, under whose record the rendition is stored.
        page.items.push_back({row.uid, kind, row.id, developed->first, developed->second});
      } else {
        page.items.push_back({row.uid, kind, row.id, row.root_id, row.rel_path});
      }
    }
  }
  return page;
}

CompanionResult<Preparation> prepare(const WorkItem& item, const files::LibraryRoots& roots,
                                     const preview::PreviewStore& previews, Duration patience,
                                     const CancellationToken* stop) {
  using Found = Preparation::Found;
  std::optional<Bytes> bytes;
  if (item.kind == RenditionKind::full) {
    auto root = roots.get(item.root_id);
    if (!root) {
      // A root that does not answer may come back, so nothing is concluded about the file. Any
      // other failure to get the root counts as a missing original.
      const bool waits = root.error().kind == files::SourceGuardError::Kind::root_not_answering;
      return Preparation{waits ? Found::not_answering : Found::missing};
    }
    // The path is opened beneath the root folder and must be relative: "/2024/a.jpg" becomes
    // "2024/a.jpg".
    std::string_view path = item.rel_path;
    while (path.starts_with('/')) path.remove_prefix(1);
    files::RootHandle folder = std::move(*root);
    const std::string beneath(path);
    // The outer optional is empty when the drive gave no answer or the wait was cancelled, the
    // inner one when the file could not be opened or read. The lambda captures copies, since the
    // read may outlive this call.
    std::optional<std::optional<Bytes>> read =
        files::drive_of(*folder, Path(beneath))
            ->call(
                patience,
                [folder, beneath]() -> std::optional<Bytes> {
                  auto file = folder->open_file(beneath);
                  if (!file) return std::nullopt;
                  return file->read_all(max_full_rendition_bytes).ok();
                },
                stop);
    // Must come before the next check, as a cancelled wait also leaves `read` empty and would pass
    // for a silent drive.
    if (!read && stop && stop->is_cancelled()) return Preparation{Found::stopped};
    if (!read) return Preparation{Found::not_answering};
    bytes = std::move(*read);
  } else {
    // The names differ between the two enums: the phone's `preview` is the store's `full` preview,
    // not the original file.
    const auto kind = item.kind == RenditionKind::thumb ? preview::PreviewKind::thumb
                                                        : preview::PreviewKind::full;
    // The JPEG variant is preferred and the RAW one is the fallback. A failed read of the store is
    // treated like an absent preview.
    for (const auto variant : {preview::PreviewVariant::jpeg, preview::PreviewVariant::raw}) {
      auto read = previews.read({item.photo_uid, kind, variant});
      if (read && *read) {
        bytes = std::move(**read);
        break;
      }
    }
  }
  // An empty file has nothing to send and counts as missing.
  if (!bytes || bytes->empty()) return Preparation{Found::missing};
  std::string hash = blake3_hex(*bytes);
  return Preparation{Found::ready, Prepared{std::move(*bytes), std::move(hash)}};
}

// There is one row per shoot, photo and kind, so a second call replaces the hash, size and state
// of the first. That is how a `pending` row becomes `uploaded`.
CompanionResult<void> record_rendition(sqlite::Connection& db, std::string_view shoot,
                                       std::string_view photo, RenditionKind kind,
                                       std::string_view hash, std::int64_t size, bool uploaded) {
  TRY(db.execute(R"(
      INSERT INTO sync_renditions (shoot_uid, photo_uid, kind, blob_hash, bytes, state, updated_at)
      VALUES (?1, ?2, ?3, ?4, ?5, ?6, datetime('now'))
      ON CONFLICT (shoot_uid, photo_uid, kind) DO UPDATE SET blob_hash = excluded.blob_hash,
        bytes = excluded.bytes, state = excluded.state, updated_at = excluded.updated_at)",
                 shoot, photo, name_of(kind), hash, size, uploaded ? "uploaded" : "pending"));
  return {};
}

}  // namespace vorlen::catalog::companion
