#include "native/import/copy/prepare_copy.h"

#include "base/log.h"
#include "base/uuid.h"
#include "files/drive.h"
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

// The titles of the settings, as the settings show them, for a setting that cannot be read.
constexpr std::string_view location_title = "Copy photos to";
constexpr std::string_view backup_location_title = "Backup folder";
constexpr std::string_view layout_title = "Folders";
constexpr std::string_view day_boundary_title = "A day starts at";

template <class T>
BoundaryResult<T> as_read(settings::SettingsResult<T> setting, std::string_view title) {
  return std::move(setting).map_error(
      [&](const settings::SettingsError&) { return BoundaryError::unreadable_setting(title); });
}

// A saved location that cannot be read is refused as such, never taken for one that was not set.
BoundaryResult<PinnedLocation> saved_location(const App& app, std::string_view setting,
                                              std::string_view title) {
  if (!settings::option_file(app, setting)) return fail(Code::location_not_set);
  auto read = read_location(app, setting);
  if (!read) return fail(BoundaryError::unreadable_setting(title));
  if (!*read) return fail(Code::location_not_set);
  return std::move(**read);
}

BoundaryResult<Source> open_source(const Path& path, IoResult<files::Dir> opened) {
  auto dir = std::make_shared<files::Dir>(TRY(std::move(opened).or_error(Code::root_unavailable)));
  TRY(files::guard_handle(*dir, path).or_error(Code::path_refused));
  return Source{path, dir,
                TRY(files::SourceIdentity::of_dir(*dir).or_error(Code::root_unavailable))};
}

// A share can say no more than that the two may be one place; a stored copy is refused outright.
enum class ShareOverlap { may_be_source, overlaps };

// Two open folders overlap by path, by identity or by share.
bool overlap(const Path& path, const files::Dir& dir, const Path& other_path,
             const files::Dir& other_dir, const files::MountTable& mounts) {
  return files::copy_destination_overlaps_source(path, other_path, mounts) ||
         files::handle_overlaps_source(other_dir, path) ||
         files::handle_overlaps_source(dir, other_path);
}

// A start holds the other starts out while it looks, so a drive that does not answer is taken as
// one that is away.
BoundaryResult<files::VerifiedLocation> verified(const PinnedLocation& pinned,
                                                 const files::Surroundings& around) {
  auto looked = files::verify_location_within(files::location_look_limit, pinned, around);
  if (!looked) {
    log_line("copy destination did not answer within {} s",
             std::chrono::duration_cast<std::chrono::seconds>(files::location_look_limit).count());
    return fail(Code::location_unavailable);
  }
  return std::move(*looked).map_error(location_refusal);
}

Destination destination_of(PinnedLocation pinned, files::VerifiedLocation found,
                           std::vector<Path> apart_from) {
  pinned.path = found.path;
  return Destination{std::move(pinned), std::make_shared<files::Dir>(std::move(found.dir)),
                     found.network, std::move(apart_from)};
}

BoundaryResult<Destination> open_destination(const PinnedLocation& pinned, const Source& source,
                                             const files::Surroundings& around,
                                             ShareOverlap share) {
  files::VerifiedLocation found = TRY(verified(pinned, around));
  if (overlap(source.path, *source.dir, found.path, found.dir, around.mounts)) {
    const bool by_share_alone =
        files::overlaps_only_by_share(source.path, found.path, around.mounts);
    return fail(by_share_alone && share == ShareOverlap::may_be_source
                    ? Code::copy_destination_may_be_source
                    : Code::copy_destination_overlaps_source);
  }
  return destination_of(pinned, std::move(found), {source.path});
}

BoundaryResult<void> probe_publishing(const files::Dir& dir) {
  // A tag of its own, which no other start, here or in another process, can be using.
  TRY(at_boundary(import::probe_handle(dir, Uuid::v7().simple())));
  switch (files::check_atomic_publish(dir)) {
    case files::AtomicPublish::unsupported: return fail(Code::location_cannot_publish);
    case files::AtomicPublish::untested: return fail(Code::destination_denied);
    case files::AtomicPublish::cleanup_failed: return fail(Code::location_probe_cleanup);
    case files::AtomicPublish::supported: break;
  }
  return {};
}

// Within the same limit as the look at the folder, for the same reason.
BoundaryResult<void> prove_writable(const import::RootHandle& dir) {
  auto proved = files::drive_of(*dir)->call(files::location_look_limit,
                                            [dir] { return probe_publishing(*dir); });
  if (!proved) log_line("copy destination did not answer its check for safe copies");
  return proved.value_or(fail(Code::location_unavailable));
}

// The backup must be clear of both the source and the destination, however they are reached.
BoundaryResult<Destination> open_backup(const PinnedLocation& pinned, const CopyPlan& plan,
                                        const files::Surroundings& around) {
  files::VerifiedLocation found = TRY(verified(pinned, around));
  const Destination& destination = plan.destination;
  if (overlap(plan.source.path, *plan.source.dir, found.path, found.dir, around.mounts) ||
      overlap(destination.pinned.path, *destination.dir, found.path, found.dir, around.mounts)) {
    return fail(Code::copy_destination_overlaps_source);
  }
  return destination_of(pinned, std::move(found), {plan.source.path, destination.pinned.path});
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
JobReach reach_of(const CopyPlan& plan) {
  return {plan.source.path, plan.destination.pinned.path,
          plan.backup ? std::optional(plan.backup->destination.pinned.path) : std::nullopt,
          plan.whereabouts};
}

JobRunner runner_for(CopyPlan plan) {
  return [held = std::make_shared<CopyPlan>(std::move(plan))](
             import::ImportEnv& env, const PreparedImport& prepared,
             const CancellationToken& cancel, import::ProgressSink progress) {
    const CopyPlan taken = std::move(*held);
    return import::copy::run(env, prepared, taken, cancel, std::move(progress));
  };
}

// The root's handle, provided that `place` in it is the destination, as the root's drive tells
// within the limit of a look.
BoundaryResult<import::RootHandle> root_holding(import::RootHandle root, const import::Place& place,
                                                const Destination& destination) {
  if (!root) return fail(Code::root_unavailable);
  // Nothing where the folder could not be opened, and nothing in it where it has no identity.
  using Found = std::optional<std::optional<files::SourceIdentity>>;
  const std::optional<Found> found =
      files::drive_of(*root)->call(files::location_look_limit, [root, below = place.folder] {
        const IoResult<files::Dir> folder = root->open_dir(below, files::Links::beneath);
        return folder ? Found(files::SourceIdentity::of_dir(*folder).ok()) : Found();
      });
  if (!found || !*found) return fail(Code::root_unavailable);
  if (!**found || !(**found)->same_as(destination.pinned.identity)) {
    return fail(Code::location_changed);
  }
  return root;
}

// Starting

// Every setting is read before any folder is touched, so that a missing one is refused first. One
// that cannot be read refuses the copy, which would otherwise run as the user did not ask: without
// the backup that they turned on, say.
BoundaryResult<CopyPlan> plan_from_settings(const App& app, const import::SourceEntry& source) {
  const PinnedLocation location = TRY(saved_location(app, new_shoots_location, location_title));
  std::optional<PinnedLocation> backup;
  if (TRY(as_read(backup_enabled.load(app), backup_enabled.title))) {
    backup = TRY(saved_location(app, backup_location, backup_location_title));
  }
  CopyPlan plan;
  plan.settings = {
      TRY(as_read(load_layout(app), layout_title)),
      TRY(as_read(settings::load_day_boundary(app), day_boundary_title)), source.card.has_value(),
      TRY(as_read(copy_other_files.load(app), copy_other_files.title)), source.on_card};

  const files::Surroundings around;
  plan.source = TRY(open_source(source.path, source.dir.duplicate()));
  plan.destination =
      TRY(open_destination(location, plan.source, around, ShareOverlap::may_be_source));
  TRY(prove_writable(plan.destination.dir));
  if (backup) {
    const Destination opened = TRY(open_backup(*backup, plan, around));
    TRY(prove_writable(opened.dir));
    plan.backup = BackupPlan{backup_uid(opened.pinned), opened};
  }
  return plan;
}

// What is recorded of the copy's folders.
import::CopyRegistration registration_of(const CopyPlan& plan) {
  import::CopyRegistration copy{{plan.source.path, plan.source.dir},
                                {plan.destination.pinned.path, plan.destination.dir},
                                std::nullopt,
                                plan.settings};
  if (plan.backup) {
    const Destination& backup = plan.backup->destination;
    copy.backup.emplace(
        import::CopyRegistration::Backup{plan.backup->uid, {backup.pinned.path, backup.dir}});
  }
  return copy;
}

ImportResult<PreparedImport> register_in(Connection& db, import::RootHandle root,
                                         const import::ImportRequest& request, const CopyPlan& plan,
                                         const import::CopyIdentities& identities,
                                         std::string_view label) {
  return import::register_copy_job(db, TRY(import::prepare_looked_at(db, std::move(root), request)),
                                   registration_of(plan), identities, label, bridge::app_version);
}

// Resuming

// What the record says of its backup. One that cannot be read is another folder as far as the
// resume can tell.
struct StoredBackup {
  std::optional<std::string> backup;
  std::optional<json::Value> backup_identity;
  std::optional<json::Value> backup_uid;
};
JSON_RECORD(StoredBackup, backup, backup_identity, backup_uid);

struct StoredFolders {
  std::string destination;
  files::SourceIdentity destination_identity;
  std::string source;
};
JSON_RECORD(StoredFolders, destination, destination_identity, source);

// A backup drive that is away, or cannot take copies now, leaves the job to run without it.
BoundaryResult<std::optional<BackupPlan>> reopen_backup(const StoredBackup& stored,
                                                        const CopyPlan& plan,
                                                        const files::Surroundings& around) {
  if (!stored.backup) return std::optional<BackupPlan>();
  const std::string* uid = stored.backup_uid ? stored.backup_uid->as_string() : nullptr;
  const auto identity = stored.backup_identity
                            ? json::from_value<files::SourceIdentity>(*stored.backup_identity).ok()
                            : std::nullopt;
  if (uid == nullptr || !identity) return fail(Code::location_changed);
  // A record that now points into the copy is refused even while the backup drive is away.
  for (const Path& other : {plan.source.path, Path(plan.destination.pinned.path)}) {
    if (files::copy_destination_overlaps_source(other, *stored.backup, around.mounts)) {
      return fail(Code::copy_destination_overlaps_source);
    }
  }
  const auto backup = open_backup({1, *stored.backup, *identity}, plan, around);
  if (!backup) {
    const Code code = backup.error().code;
    if (code == Code::path_refused || code == Code::copy_destination_overlaps_source ||
        code == Code::copy_destination_may_be_source) {
      return fail(backup.error());
    }
    return std::optional<BackupPlan>();
  }
  if (!prove_writable(backup->dir)) return std::optional<BackupPlan>();
  return std::optional(BackupPlan{*uid, *backup});
}

BoundaryResult<CopyPlan> plan_from_record(const import::record::StoredJob& job) {
  const std::string text = job.source_locator.value_or("");
  const auto folders = TRY(json::read<StoredFolders>(text).or_error(Code::root_unavailable));
  const auto backup = TRY(json::read<StoredBackup>(text).or_error(Code::root_unavailable));
  CopyPlan plan;
  plan.source = TRY(open_source(folders.source, files::Dir::open(folders.source)));
  if (!job.source_identity || !job.source_identity->folder.same_as(plan.source.identity)) {
    return fail(Code::root_unavailable);
  }
  const files::Surroundings around;
  plan.destination = TRY(open_destination({1, folders.destination, folders.destination_identity},
                                          plan.source, around, ShareOverlap::overlaps));
  if (!job.plan.copy) return fail(Code::internal_error);
  plan.backup = TRY(reopen_backup(backup, plan, around));
  plan.settings = *job.plan.copy;
  return plan;
}

// The root that the record names, with its drive looked at again.
BoundaryResult<void> refresh_named_root(App& app, import::ImportEnv& env,
                                        std::optional<std::int64_t> root_id) {
  if (!root_id) return fail(Code::root_not_found);
  const auto path = TRY(in_catalog(env, [&](Connection& db) {
    return db.optional<std::string>("SELECT path FROM roots WHERE id = ?1", *root_id);
  }));
  if (!path) return fail(Code::root_not_found);
  (void)ipc::refresh_root(app, *root_id);
  return {};
}

// A source that no folder of the library holds by its path may still be one of them, lie in one
// or hold one, reached by another path, as on a drive that now mounts elsewhere: its photos would
// come in again, as new ones with none of their decisions. It is refused as it is in place.
BoundaryResult<void> check_apart_from_roots(App& app, const JobHost& host,
                                            const import::SourceEntry& source) {
  if (source.place) return {};
  auto& catalog = app.state<library::CatalogState>();
  const std::vector<catalog::Root> roots = TRY(in_catalog(*host.env, catalog::list_roots));
  const std::optional<catalog::RootResult<void>> apart = catalog::read_chosen_folder(
      source.path, [path = source.path, roots,
                    answers = catalog::answers_as_now(roots, ipc::answering_roots(catalog))] {
        return catalog::check_copy_source(path, roots, answers);
      });
  if (!apart) return fail(BoundaryError::not_answering(source.path));
  if (!*apart) return fail(root_error(apart->error()));
  return {};
}

}  // namespace

BoundaryResult<PreparedStart> prepare_copy_start(App& app, const JobHost& host,
                                                 const import::SourceEntry& source,
                                                 const import::ShootGrouping& grouping,
                                                 std::string_view label) {
  TRY(check_apart_from_roots(app, host, source));
  CopyPlan plan = TRY(plan_from_settings(app, source));
  // Read before the catalog is held, each through its drive.
  const import::CopyIdentities identities =
      TRY(at_boundary(import::copy_identities(registration_of(plan))));
  const LookInRoot look = [&](const RootFolder& folder) -> BoundaryResult<void> {
    TRY(root_holding(folder.root, folder.place, plan.destination));
    return {};
  };
  const InRoot in_root = [&](Connection& db,
                             const RootFolder& folder) -> BoundaryResult<PreparedImport> {
    // The catalog is held, and the root unchanged since its folder was looked at, so it cannot
    // change until the job is registered in it.
    const import::Place& place = folder.place;
    return at_boundary(register_in(db, folder.root, {place.root_id, place.folder, grouping}, plan,
                                   identities, label));
  };
  const Path& path = plan.destination.pinned.path;
  const NewRoot library{path, *plan.destination.dir, catalog::RootKind::library,
                        files::DisplayLabel::from_name_or(path.filename().native(), "Library")};
  BoundaryResult<PreparedStart> placed = start_placed(
      app, host, library, look, in_root,
      [&](Connection& db, import::RootHandle root, std::int64_t id, const files::SourceIdentity&) {
        return register_in(db, std::move(root), {id, "", grouping}, plan, identities, label);
      });
  // What is at another place is the copy's destination, not the card.
  if (!placed && placed.error().code == ImportErrorCode::source_in_library_elsewhere) {
    BoundaryError elsewhere(ImportErrorCode::destination_in_library_elsewhere);
    elsewhere.root_id = placed.error().root_id;
    return fail(std::move(elsewhere));
  }
  PreparedStart start = TRY(std::move(placed));
  start.reach = reach_of(plan);
  start.run = runner_for(std::move(plan));
  return start;
}

BoundaryResult<PreparedStart> prepare_copy_resume(App& app, import::ImportEnv& env,
                                                  const import::record::StoredJob& job) {
  CopyPlan plan = TRY(plan_from_record(job));
  TRY(refresh_named_root(app, env, job.root_id));
  TRY(root_holding(env.root_handle(*job.root_id).value_or(nullptr), {*job.root_id, job.subfolder},
                   plan.destination));

  std::shared_ptr<const import::CaptureScan> scan;
  if (std::holds_alternative<import::record::PerDay>(job.plan.grouping)) {
    const auto mode = plan.settings.card ? import::WalkMode::card : import::WalkMode::photos;
    scan = std::make_shared<const import::CaptureScan>(
        import::read_capture_times(*plan.source.dir, mode, {}));
  }
  PreparedStart start{TRY(at_boundary(import::prepare_resume(env, job, std::move(scan))))};
  start.reach = reach_of(plan);
  start.run = runner_for(std::move(plan));
  return start;
}

}  // namespace vorlen::import_ipc
