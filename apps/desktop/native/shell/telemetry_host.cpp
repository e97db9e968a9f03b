/*
 * Bundles callbacks over the running app into one telemetry host, so that telemetry can ask about
 * the catalog, previews and jobs without knowing the areas behind them. Each callback looks its
 * state up in the app when it is called, while the two lists of names are fixed when the host is
 * built. Where a figure can't be read, the backlog is left empty and a job does not count as the
 * user's.
 */
#include "native/shell/telemetry_host.h"

#include "base/overloaded.h"
#include "catalog/roots/sample.h"
#include "native/browse/previews/image_protocol.h"
#include "native/import/previews/preview_pipeline.h"
#include "native/library/catalog_revision.h"
#include "native/library/catalog_state.h"
#include "native/library/lifecycle/library_error.h"
#include "native/library/sample_identity.h"
#include "native/updates/content/model.h"
#include "preview/cache.h"
#include "preview/scheduler/upgrade_backlog.h"

namespace vorlen::shell {
namespace {

using namespace std::chrono_literals;

// Counts up to 1000 search documents whose owner lies past the index's last id. The inner LIMIT
// ends the scan there, so 1500 waiting documents give 1000. Zero also comes back when the state
// row is marked available, as the join then yields no rows.
std::optional<std::int64_t> unindexed_photos(library::CatalogState& catalog) {
  std::optional<catalog::CatalogConnection> reader = catalog.try_open_reader();
  // SQLite waits at most 25 ms for a lock here, so a busy catalog gives no count instead of a long
  // stall.
  if (!reader || !reader->execute_batch("PRAGMA busy_timeout = 25")) return std::nullopt;
  return reader
      ->one<std::int64_t>(R"(
        SELECT count(*) FROM (
          SELECT 1 FROM search_index_state AS state
          JOIN search_owner_document AS document ON document.owner_id > state.last_id
          WHERE state.id = 1 AND state.available = 0 LIMIT 1000))")
      .ok();
}

std::optional<telemetry::Backlog> backlog(App& app) {
  const std::optional<std::int64_t> unindexed =
      unindexed_photos(app.state<library::CatalogState>());
  const auto store = app.state<image_protocol::ImageProtocolState>().store();
  // Half a backlog would read as a small one, so one unknown part leaves the whole unknown.
  if (!unindexed || !store) return std::nullopt;
  const std::optional<std::uint32_t> upgrades = preview::pending_upgrade_count(*store).ok();
  if (!upgrades) return std::nullopt;
  const std::size_t queued = app.state<import_ipc::PreviewPipeline>().queue().len();
  // Queued previews and pending upgrades are one figure, unindexed documents the other: 12 queued,
  // 30 upgrades and 7 unindexed give {42, 7}.
  return telemetry::Backlog{static_cast<std::int64_t>(queued) + *upgrades, *unindexed};
}

void change_catalog(App& app, std::string_view sql) {
  // `writer` lives until the end of the `if`, so what lock() returned is held while the batch
  // runs.
  if (const auto writer = app.state<library::CatalogState>().lock(); *writer) {
    (void)(*writer)->execute_batch(sql);
  }
}

// Jobs on the sample photos say nothing of the user's own work.
bool is_users_job(const App& app, sqlite::Connection& db, const telemetry::jobs::DurableJob& job) {
  const std::optional<Path> sample = sample_ipc::identity(app);
  if (!sample) return false;
  const SqlResult<bool> touches_sample =
      std::visit(Overloaded{[&](const telemetry::jobs::ImportJob& import) {
                              return catalog::sample::import_activity(db, *sample, import.id);
                            },
                            [&](const telemetry::jobs::HandoffJob& handoff) {
                              return catalog::sample::handoff_activity(db, *sample, handoff.uid);
                            }},
                 job);
  // The first test asks whether the query succeeded, the second what it answered. A failed query
  // thus counts as no user's job, just like an unknown sample.
  return touches_sample && !*touches_sample;
}

}  // namespace

// The callbacks hold `app` by reference, so it must outlive the returned host.
telemetry::Host telemetry_host(App& app, std::string interface_symbols) {
  return {
      .catalog_revision = [&app] { return app.state<library::CatalogRevision>().get(); },
      .backlog = [&app] { return backlog(app); },
      .preview_cache_bytes =
          [&app] {
            return app.data_folder() ? preview::health_cache_size(*app.data_folder())
                                     : std::nullopt;
          },
      .change_catalog = [&app](std::string_view sql) { change_catalog(app, sql); },
      .is_users_job =
          [&app](sqlite::Connection& db, const telemetry::jobs::DurableJob& job) {
            return is_users_job(app, db, job);
          },
      .known_message = [](const std::string& id,
                          telemetry::MessageKind kind) { return content::known(id, kind); },
      .open_failures = name_set(library::LibraryErrorCode{}).names(),
      .interface_symbols = std::move(interface_symbols),
  };
}

}  // namespace vorlen::shell
