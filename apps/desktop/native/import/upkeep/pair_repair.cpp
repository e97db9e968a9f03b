#include "native/import/upkeep/pair_repair.h"

#include "base/scope_exit.h"
#include "catalog/store/grouping_revision.h"
#include "files/drive.h"
#include "import/exif/metadata.h"
#include "import/pairing/repair.h"
#include "import/pairing/safety_copy.h"
#include "import/stored_paths.h"
#include "native/bridge/reporting.h"
#include "native/library/catalog_revision.h"
#include "native/library/catalog_state.h"
#include "native/telemetry/surfaces.h"

namespace vorlen::pair_repair {
namespace {

namespace pairing = import::pairing;
using catalog::CatalogConnection;
using library::CatalogState;
using pairing::ProbeOutcome;

constexpr telemetry::surfaces::ServiceScope service(telemetry::ServiceKind::pairing_repair);

// The photos of one library. Root ids mean other folders in the next, so once it has been left
// there are none. Each file is looked at on its drive's thread, within `patience`, so that a drive
// that hangs keeps the repair, and the connection that it holds, no longer than that.
class LibraryPhotos {
 public:
  LibraryPhotos(CatalogState& state, catalog::CatalogLease::Share lease, Duration patience)
      : state_(state), lease_(std::move(lease)), patience_(patience) {}

  std::optional<pairing::FileStamp> stamp(std::int64_t root_id, std::string_view rel_path) const {
    const files::RootHandle root = root_of(root_id);
    if (!root) return std::nullopt;
    const std::string path(import::beneath_root(rel_path));
    return on_drive(*root, path,
                    [root, path]() -> std::optional<pairing::FileStamp> {
                      const auto file = root->stat(path).ok();
                      if (!file) return std::nullopt;
                      return pairing::FileStamp{file->id, file->size, file->modified};
                    })
        .value_or(std::nullopt);
  }

  // A drive that does not answer is away, which is not held against the file.
  ProbeOutcome probe(std::int64_t root_id, std::string_view rel_path) const {
    const files::RootHandle root = root_of(root_id);
    if (!root) return {ProbeOutcome::Kind::skip};
    const std::string path(import::beneath_root(rel_path));
    return on_drive(
               *root, path,
               [root, path]() -> ProbeOutcome {
                 if (const auto meta = read_photo(*root, path)) {
                   return {.capture_time = meta->capture_time};
                 }
                 const bool is_to_blame = pairing::is_blamed_for_itself(*root, path);
                 return {is_to_blame ? ProbeOutcome::Kind::read_failed : ProbeOutcome::Kind::skip};
               })
        .value_or(ProbeOutcome{ProbeOutcome::Kind::skip});
  }

 private:
  static IoResult<import::FileMeta> read_photo(const files::Dir& root, std::string_view path) {
    return import::read_metadata(TRY(root.open_file(path)));
  }

  // What `look` found on the drive of `path` below `root`, or nothing when it did not answer in
  // time or the library is being left.
  template <class Look>
  auto on_drive(const files::Dir& root, const std::string& path, Look look) const
      -> std::optional<decltype(look())> {
    return files::drive_of(root, Path(path))->call(patience_, std::move(look), &lease_->closing());
  }

  files::RootHandle root_of(std::int64_t root_id) const {
    files::RootHandle root = state_.roots().get(root_id).value_or(nullptr);
    return state_.lease() == lease_ ? root : nullptr;
  }

  CatalogState& state_;
  catalog::CatalogLease::Share lease_;
  Duration patience_;
};

// The writer's triggers do not see what another connection changed, so bursts are regrouped
// however the repair ended. Its record of being done goes through the writer too: neither write
// touches a photo, and the history is told so, or a removal made while the repair ran could not be
// undone.
void settle(CatalogState& state, const catalog::CatalogLease::Share& repaired, bool is_finished) {
  const auto writer = state.lock();
  if (!*writer || (*writer)->lease() != repaired) return;
  const std::int64_t changes_before = (*writer)->total_changes();
  if (is_finished) {
    if (const auto marked = pairing::mark_repaired(**writer); !marked) {
      service.failed(classify(marked.error()));
    }
  }
  if (const auto bumped = catalog::bump_grouping_revision(**writer); !bumped) {
    service.failed(classify(bumped.error()));
  }
  state.history()->note_upkeep(**writer, changes_before);
}

pairing::RepairResult<pairing::RepairReport> repair_then_settle(CatalogState& state,
                                                                CatalogConnection& db,
                                                                Duration patience) {
  bool is_finished = false;
  const ScopeExit however_it_ends([&] { settle(state, db.lease(), is_finished); });
  const LibraryPhotos photos(state, db.lease(), patience);
  auto report = pairing::repair_pairs(db,
                                      {std::bind_front(&LibraryPhotos::stamp, &photos),
                                       std::bind_front(&LibraryPhotos::probe, &photos)},
                                      db.lease()->closing());
  is_finished = report.has_value();
  return report;
}

void run(App& app, CatalogConnection& db, Duration patience) {
  const auto report = repair_then_settle(app.state<CatalogState>(), db, patience);
  if (!report) {
    if (!db.lease()->closing().is_cancelled()) service.failed(report.error().failure);
    return;
  }
  if (report->probes_failed > 0) service.failed(Failure::expected(ErrorCode::io));
  if (report->linked > 0 || report->unpaired > 0) library::publish_catalog_changed(app);
}

// Whether no repair has started yet in this opening of its library. Opening the library that is
// open already opens nothing, and must not start a second repair beside the first.
bool is_first_of_opening(const catalog::CatalogLease::Share& lease) {
  static Guarded<std::weak_ptr<const catalog::CatalogLease>> last_started;
  const auto last = last_started.lock();
  if (last->lock() == lease) return false;
  *last = lease;
  return true;
}

// A connection for the repair, if one is due. What the repair's folder holds is tidied, and the
// connection opened, with the catalog lock let go: both wait on the library's disk, and the tidying
// on an fsync.
SqlResult<std::optional<CatalogConnection>> connect_if_due(CatalogState& state) {
  std::string catalog;
  std::optional<CatalogConnection::Beside> due;
  {
    const auto writer = state.lock();
    if (!*writer) return std::optional<CatalogConnection>();
    catalog = (*writer)->path();
    if (pairing::needs_repair(**writer).value_or(false) && is_first_of_opening((*writer)->lease()))
      due = (*writer)->beside();
  }
  if (const auto cleaned = pairing::cleanup_stale_partials(catalog); !cleaned) {
    service.failed(Failure::expected(classify(cleaned.error()).code));
  }
  if (!due) return std::optional<CatalogConnection>();
  return std::optional(TRY(CatalogConnection::open_worker_beside(*due)));
}

}  // namespace

void start(App& app, Duration patience) {
  auto worker = connect_if_due(app.state<CatalogState>());
  if (!worker) service.failed(classify(worker.error()));
  if (!worker || !*worker) return;

  service.started();
  const auto spawned = reported::spawn_detached(
      "pair-repair", std::nullopt,
      [&app, patience, db = std::move(**worker)]() mutable { run(app, db, patience); });
  if (!spawned) service.failed(Failure::expected(ErrorCode::unavailable));
}

}  // namespace vorlen::pair_repair
