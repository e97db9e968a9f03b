#include "native/import/copy/prepare_copy.h"

#include "base/log.h"
#include "files/overlap.h"
#include "files/publish_probe.h"
#include "import/copy/run.h"
#include "import/jobs/register.h"
#include "native/import/copy/copy_settings.h"
#include "native/import/roots/refresh_root.h"
#include "native/import/sources/source_state.h"
#include "native/import/sources/start_in_place.h"

namespace vorlen::import_ipc {
namespace {

using files::PinnedLocation;
using import::ImportResult;
using import::PreparedImport;
using import::copy::BackupPlan;
using import::copy::CopyPlan;
using import::copy::Destination;
using import::copy::Source;
using library::CatalogState;
using sqlite::Connection;
using Code = ImportErrorCode;

BoundaryError location_refusal(files::LocationError error) {
  log_line("copy destination refused: {}", files::message_of(error));
  switch (error) {
    case files::LocationError::protected_: return Code::path_refused;
    case files::LocationError::unavailable: return Code::location_unavailable;
    case files::LocationError::changed: return Code::location_changed;
    default: return Code::location_not_set;
  }
}

BoundaryResult<PinnedLocation> saved_location(const App& app, std::string_view setting) {
  std::optional<PinnedLocation> saved = read_location(app, setting).value_or(std::nullopt);
  if (!saved) return fail(Code::location_not_set);
  return std::move(*saved);
}

BoundaryResult<Source> open_source(const Path& path, IoResult<files::Dir> opened) {
  auto dir = std::make_shared<files::Dir>(TRY(std::move(opened).or_error(Code::root_unavailable)));
  TRY(files::guard_handle(*dir, path).or_error(Code::path_refused));
  return Source{path, dir,
                TRY(files::SourceIdentity::of_dir(*dir).or_error(Code::root_unavailable))};
}

BoundaryResult<Destination> open_destination(PinnedLocation pinned, std::vector<Path> apart_from) {
  files::VerifiedLocation found = TRY(files::verify_location(pinned).map_error(location_refusal));
  const files::MountTable mounts = files::read_mount_table();
  for (const Path& other : apart_from) {
    if (files::overlaps_only_by_share(other, found.path, mounts)) {
      return fail(Code::copy_destination_may_be_source);
    }
    if (files::copy_destination_overlaps_source(other, found.path, mounts) ||
        files::handle_overlaps_source(found.dir, other)) {
      return fail(Code::copy_destination_overlaps_source);
    }
  }
  pinned.path = found.path;
  return Destination{std::move(pinned), std::make_shared<files::Dir>(std::move(found.dir)),
                     found.network, std::move(apart_from)};
}

BoundaryResult<void> prove_writable(const Destination& destination) {
  switch (files::check_atomic_publish(*destination.dir)) {
    case files::AtomicPublish::unsupported: return fail(Code::location_cannot_publish);
    case files::AtomicPublish::untested: return fail(Code::destination_denied);
    case files::AtomicPublish::cleanup_failed: return fail(Code::location_probe_cleanup);
    case files::AtomicPublish::supported: break;
  }
  return {};
}

BoundaryResult<Destination> open_backup(const PinnedLocation& pinned, const CopyPlan& plan) {
  Destination backup =
      TRY(open_destination(pinned, {plan.source.path, plan.destination.pinned.path}));
  TRY(prove_writable(backup));
  return backup;
}

// The same folder at the same path always gets the same one.
std::string backup_uid(const PinnedLocation& backup) {
  const files::SourceIdentity& id = backup.identity;
  const std::string volume = id.volume ? fmt::format("Some({:?})", *id.volume) : "None";
  const std::string key = fmt::format("{}:SourceIdentity {{ volume: {}, device: {}, node: {} }}",
                                      backup.path, volume, id.device, id.node);
  return "backup-" + blake3_hex(key).substr(0, 20);
}

// The plan goes with the run, since a card cannot be ejected while its folder is held open.
JobRunner runner_for(CopyPlan plan) {
  return [held = std::make_shared<CopyPlan>(std::move(plan))](
             import::ImportEnv& env, const PreparedImport& prepared,
             const CancellationToken& cancel, import::ProgressSink progress) {
    const CopyPlan taken = std::move(*held);
    return import::copy::run(env, prepared, taken, cancel, std::move(progress));
  };
}

// The root's handle, provided that `place` in it is the destination.
BoundaryResult<import::RootHandle> root_holding(App& app, import::ImportEnv& env,
                                                const import::Place& place,
                                                const Destination& destination) {
  (void)ipc::refresh_root(app.state<CatalogState>(), place.root_id);
  import::RootHandle root = env.root_handle(place.root_id);
  if (!root) return fail(Code::root_unavailable);
  const auto found = files::SourceIdentity::of_dir(
      TRY(root->open_dir(place.folder, files::Links::beneath).or_error(Code::root_unavailable)));
  if (!found || !found->same_as(destination.pinned.identity)) return fail(Code::location_changed);
  return root;
}

// Starting

BoundaryResult<CopyPlan> plan_from_settings(const App& app, const import::SourceEntry& source) {
  const PinnedLocation location = TRY(saved_location(app, new_shoots_location));
  CopyPlan plan;
  plan.source = TRY(open_source(source.path, source.dir.duplicate()));
  plan.destination = TRY(open_destination(location, {source.path}));
  TRY(prove_writable(plan.destination));
  if (backup_enabled.read(app)) {
    const Destination backup = TRY(open_backup(TRY(saved_location(app, backup_location)), plan));
    plan.backup = BackupPlan{backup_uid(backup.pinned), backup};
  }
  plan.settings = {read_layout(app), settings::read_day_boundary(app), source.card.has_value(),
                   copy_other_files.read(app)};
  return plan;
}

ImportResult<PreparedImport> register_in(Connection& db, import::RootHandle root,
                                         const import::ImportRequest& request, const CopyPlan& plan,
                                         std::string_view label) {
  import::CopyRegistration copy{{plan.source.path, *plan.source.dir},
                                {plan.destination.pinned.path, *plan.destination.dir},
                                std::nullopt,
                                plan.settings};
  if (plan.backup) {
    const Destination& backup = plan.backup->destination;
    copy.backup.emplace(
        import::CopyRegistration::Backup{plan.backup->uid, {backup.pinned.path, *backup.dir}});
  }
  return import::register_copy_job(db, TRY(import::prepare_in(db, std::move(root), request)), copy,
                                   label, bridge::app_version);
}

// Resuming

BoundaryResult<std::optional<BackupPlan>> reopen_backup(const import::CopyLocator& locator,
                                                        const CopyPlan& plan) {
  if (!locator.backup) return std::optional<BackupPlan>();
  if (!locator.backup_uid || !locator.backup_identity) return fail(Code::location_changed);
  const auto backup = open_backup({1, *locator.backup, *locator.backup_identity}, plan);
  if (backup) return std::optional(BackupPlan{*locator.backup_uid, *backup});
  const Code code = backup.error().code;
  if (code == Code::path_refused || code == Code::copy_destination_overlaps_source ||
      code == Code::copy_destination_may_be_source) {
    return fail(backup.error());
  }
  return std::optional<BackupPlan>();
}

BoundaryResult<CopyPlan> plan_from_record(const import::record::StoredJob& job) {
  const auto locator = TRY(json::read<import::CopyLocator>(job.source_locator.value_or(""))
                               .or_error(Code::root_unavailable));
  if (!job.plan.copy) return fail(Code::internal_error);
  CopyPlan plan;
  plan.source = TRY(open_source(locator.source, files::Dir::open(locator.source)));
  if (!job.source_identity || !job.source_identity->folder.same_as(plan.source.identity)) {
    return fail(Code::root_unavailable);
  }
  plan.destination = TRY(
      open_destination({1, locator.destination, locator.destination_identity}, {locator.source}));
  plan.backup = TRY(reopen_backup(locator, plan));
  plan.settings = *job.plan.copy;
  return plan;
}

}  // namespace

BoundaryResult<PreparedStart> prepare_copy_start(App& app, const JobHost& host,
                                                 const import::SourceEntry& source,
                                                 const import::ShootGrouping& grouping,
                                                 std::string_view label) {
  CopyPlan plan = TRY(plan_from_settings(app, source));
  const std::vector<catalog::Root> roots = TRY(in_catalog(*host.env, catalog::list_roots));
  PreparedStart start;
  if (const auto place = TRY(at_boundary(import::place_by(roots, plan.destination.pinned.path)))) {
    const import::RootHandle root = TRY(root_holding(app, *host.env, *place, plan.destination));
    start.prepared = TRY(in_catalog(*host.env, [&](Connection& db) {
      return register_in(db, root, {place->root_id, place->folder, grouping}, plan, label);
    }));
  } else {
    const Path path = plan.destination.pinned.path;
    const NewRoot library{path, *plan.destination.dir, catalog::RootKind::library,
                          files::DisplayLabel::from_name_or(path.filename().native(), "Library")};
    start = TRY(start_in_new_root(
        app, host, library, [&](Connection& db, import::RootHandle root, std::int64_t id) {
          return register_in(db, std::move(root), {id, "", grouping}, plan, label);
        }));
  }
  start.run = runner_for(std::move(plan));
  return start;
}

BoundaryResult<PreparedStart> prepare_copy_resume(App& app, import::ImportEnv& env,
                                                  const import::record::StoredJob& job) {
  CopyPlan plan = TRY(plan_from_record(job));
  if (!job.root_id) return fail(Code::root_not_found);
  TRY(root_holding(app, env, {*job.root_id, job.subfolder}, plan.destination));

  std::shared_ptr<const import::CaptureScan> scan;
  if (std::holds_alternative<import::record::PerDay>(job.plan.grouping)) {
    const auto mode = plan.settings.card ? import::WalkMode::card : import::WalkMode::photos;
    scan = std::make_shared<const import::CaptureScan>(
        import::read_capture_times(*plan.source.dir, mode, {}));
  }
  PreparedStart start{TRY(at_boundary(import::prepare_resume(env, job, std::move(scan))))};
  start.run = runner_for(std::move(plan));
  return start;
}

}  // namespace vorlen::import_ipc
