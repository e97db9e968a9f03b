#include "native/browse/previews/changed_originals.h"

#include "base/log.h"
#include "import/exif/same_photo.h"
#include "native/browse/previews/image_protocol.h"
#include "native/browse/tiles/tile_protocol.h"
#include "native/library/catalog_revision.h"

namespace vorlen::image_protocol {
namespace {

struct NotOpen {};

// The photo's id, or none if it is no longer in the catalog.
Result<std::optional<std::int64_t>, NotOpen> note_in_catalog(library::CatalogState& catalog,
                                                             std::string_view uid, OriginalNow now,
                                                             std::int64_t at_millis) {
  return catalog.with_writer(
      NotOpen{}, [&](sqlite::Connection& db) -> Result<std::optional<std::int64_t>, NotOpen> {
        const auto id =
            db.optional<std::int64_t>(R"(
            UPDATE images SET preview_revision = preview_revision + 1,
                              original_changed_at = CASE WHEN ?2 THEN ?3 END,
                              partly_read = 0
            WHERE uid = ?1 RETURNING id)",
                                      uid, now == OriginalNow::changed_elsewhere, at_millis);
        if (!id) {
          log_line("changed original not noted: {}", id.error().message);
          return std::nullopt;
        }
        return *id;
      });
}

struct Facts {
  std::optional<std::int64_t> capture_time;
  std::optional<std::string> camera_make;
  std::optional<std::string> camera_model;
};

// The original is open anyway, to build the pyramid from: a look more, once a photo at 100 %.
// Another photo under its name, as in a folder filled again before it is brought in, leaves the
// photo's previews, its pyramid and its decision as they are, and nothing is built from it: the
// next bring-in sets the photo aside and takes the file in as a photo of its own. The catalog is
// asked only once the drive's call has ended.
tile_protocol::OriginalLook look_before_build(App& app, std::string_view uid,
                                              const files::PinnedSource& original) {
  const std::optional<preview::PreviewStore> store = app.state<ImageProtocolState>().store();
  const auto identity = original.identity();
  if (!store || !identity) return {};
  if (!store->source_changed(uid, *identity).value_or(false)) {
    // Previews kept before their stamps were can be told from a change from now on.
    (void)store->record_source(uid, *identity);
    return {};
  }
  return {.ask_catalog = [&app, uid = std::string(uid)]() -> tile_protocol::OriginalJudge {
    const std::optional<import::ImportedFacts> known =
        known_facts(app.state<library::CatalogState>(), uid);
    return [&app, uid, known](const files::PinnedSource& file) {
      if (!known || !import::is_same_photo(file.file(), *known)) return false;
      const std::optional<preview::PreviewStore> store = app.state<ImageProtocolState>().store();
      if (store) (void)store->forget_changed_source(uid);
      return true;
    };
  }};
}

}  // namespace

std::optional<import::ImportedFacts> known_facts(library::CatalogState& catalog,
                                                 std::string_view uid) {
  const auto facts = catalog.with_writer(
      NotOpen{}, [&](sqlite::Connection& db) -> Result<std::optional<Facts>, NotOpen> {
        return db
            .optional<Facts>(R"(
            SELECT m.exif_capture_ts, c.make, c.model
            FROM images i JOIN image_meta m ON m.image_id = i.id
              LEFT JOIN cameras c ON c.id = m.camera_id
            WHERE i.uid = ?1)",
                             uid)
            .value_or(std::nullopt);
      });
  if (!facts || !*facts) return std::nullopt;
  return import::imported_facts((*facts)->capture_time, (*facts)->camera_make,
                                (*facts)->camera_model);
}

void watch_changed_originals(App& app) {
  app.state<ImageProtocolState>().set_on_source_changed(
      [&app](std::string_view uid) { renew_previews(app, uid, OriginalNow::changed_elsewhere); });
  app.state<tile_protocol::TileProtocolState>().set_before_build(
      [&app](std::string_view uid, const files::PinnedSource& original) {
        return look_before_build(app, uid, original);
      });
  app.state<tile_protocol::TileProtocolState>().set_undevelopable([&app](std::string_view uid) {
    const std::optional<preview::PreviewStore> store = app.state<ImageProtocolState>().store();
    return store && store->is_undevelopable(uid);
  });
}

void renew_previews(App& app, std::string_view uid, OriginalNow now) {
  const auto id =
      note_in_catalog(app.state<library::CatalogState>(), uid, now, app.clock().unix_millis());
  if (!id || !*id) return;
  app.state<ImageProtocolState>().remake_previews(**id, std::string(uid));
  app.state<tile_protocol::TileProtocolState>().forget_photo(uid);
  library::publish_catalog_changed(app);
}

}  // namespace vorlen::image_protocol
