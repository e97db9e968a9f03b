#include "native/cull/preview_purge.h"

#include <algorithm>
#include <set>

#include "base/log.h"
#include "catalog/edits/removal/preview_purges.h"
#include "native/bridge/reporting.h"
#include "native/browse/previews/image_protocol.h"
#include "native/import/previews/preview_pipeline.h"
#include "native/library/catalog_state.h"

namespace vorlen::cull {
namespace {

using library::CatalogState;

constexpr std::size_t batch_size = 256;

struct Batch {
  catalog::CatalogLease::Share lease;
  std::vector<std::string> uids;
};

// Under the catalog lock and then the history's, so that no undo can slip in between.
std::optional<Batch> next_batch(CatalogState& catalog) {
  const auto writer = catalog.lock();
  if (!*writer) return std::nullopt;
  const std::vector<std::string> held = catalog.history()->removed_uids();
  const auto pending = catalog::pending_preview_purges(**writer, batch_size + held.size());
  if (!pending) {
    log_line("could not read which previews are to go: {}", pending.error().message);
    return std::nullopt;
  }
  const std::set<std::string_view> undoable(held.begin(), held.end());
  Batch batch{(*writer)->lease(), {}};
  for (const std::string& uid : *pending) {
    if (!undoable.contains(uid) && batch.uids.size() < batch_size) batch.uids.push_back(uid);
  }
  return batch;
}

// Neither the notes nor their deletion touch a photo's rows, so the latest removal stays
// undoable.
bool finish(CatalogState& catalog, const Batch& batch, std::span<const std::string> removed) {
  const auto writer = catalog.lock();
  if (!*writer || (*writer)->lease() != batch.lease) return false;
  const std::int64_t changes_before = (*writer)->total_changes();
  const auto finished = catalog::finish_preview_purges(**writer, removed);
  catalog.history()->note_upkeep(**writer, changes_before);
  if (!finished) log_line("could not note which previews went: {}", finished.error().message);
  return finished.has_value();
}

}  // namespace

void PreviewPurge::request() {
  {
    const auto turns = turns_.lock();
    turns->again = true;
    if (std::exchange(turns->running, true)) return;
  }
  if (!reported::spawn_detached("preview-purge", JobKind::preview, [this] { run(); })) {
    *turns_.lock() = {};
  }
}

void PreviewPurge::run() {
  while (take_turn()) purge();
}

bool PreviewPurge::take_turn() {
  const auto turns = turns_.lock();
  turns->running = std::exchange(turns->again, false);
  return turns->running;
}

void PreviewPurge::purge() {
  auto& catalog = app_.state<CatalogState>();
  const std::optional<preview::PreviewStore> store =
      app_.state<image_protocol::ImageProtocolState>().store();
  if (!store) return;
  while (const std::optional<Batch> batch = next_batch(catalog)) {
    if (batch->uids.empty()) return;
    // Nor is a first preview of them made any longer.
    app_.state<import_ipc::PreviewPipeline>().queue().withdraw_photos(batch->uids);
    std::vector<std::string> removed;
    for (const std::string& uid : batch->uids) {
      const auto gone = store->remove_photo(uid);
      if (gone) removed.push_back(uid);
      if (!gone)
        log_line("could not delete the previews of a removed photo: {}", gone.error().diagnostic);
    }
    // What could not be deleted is tried again at the next pass, not over and over in this one.
    if (!finish(catalog, *batch, removed) || removed.size() < batch->uids.size()) return;
  }
}

}  // namespace vorlen::cull
