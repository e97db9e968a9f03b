#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "base/guarded.h"
#include "base/log.h"
#include "files/drive.h"
#include "handoff/writer/start.h"
#include "native/handoff/commands.h"
#include "native/handoff/destinations/registry.h"
#include "native/handoff/jobs/launch.h"
#include "native/handoff/jobs/stored_job.h"

namespace vorlen::handoff {
namespace {

using library::CatalogState;
using telemetry::AttemptReason;
using enum HandoffJobError;

struct HandoffResumeRequest {
  std::string job_uid;
  std::optional<std::string> retry_sequence;  // A failed output, to be tried again.
};
JSON_RECORD(HandoffResumeRequest, job_uid, retry_sequence);

struct HandoffRestoredDto {
  std::vector<HandoffDestinationDto> destinations;  // In the order of their tokens.
  Tokens remembered_tokens;
};
JSON_RECORD(HandoffRestoredDto, destinations, remembered_tokens);

// Inside the caller's read: the revision, then each group's photo as a snapshot has it.
JobResult<void> compare_with_catalog(sqlite::Connection& db, const JobManifest& manifest) {
  const JobFail changed = job_fail(plan_changed);
  if (TRY(catalog_revision(db).map_error(changed)) != manifest.catalog_revision) {
    return fail(plan_changed);
  }
  for (const WriterGroup& group : manifest.groups) {
    const Snapshot current = TRY(catalog_snapshot(db, group.photo_id).map_error(changed));
    const auto& planned = group.prepared_catalog_fields;
    if (!planned || !planned->matches(current.photo, current.keywords)) return fail(plan_changed);
  }
  return {};
}

// On a reader, in one read, which leaves the writer free for a plan of thousands of photos.
JobResult<void> check_beside_writer(sqlite::Connection& reader, const JobManifest& manifest) {
  const sqlite::Transaction reading =
      TRY(reader.begin_deferred().map_error(job_fail(plan_changed)));
  return compare_with_catalog(reader, manifest);
}

// Again under the writer, for what was committed since the reader's look. The revision moves with
// all that could spoil a plan save the fields that each group keeps, so with the revision unchanged
// those fields are all that need reading again, for all photos at once.
JobResult<void> compare_unrevised(sqlite::Connection& db, const JobManifest& manifest) {
  const JobFail changed = job_fail(plan_changed);
  const sqlite::Transaction reading = TRY(db.begin_deferred().map_error(changed));
  if (TRY(catalog_revision(db).map_error(changed)) != manifest.catalog_revision) {
    return fail(plan_changed);
  }
  std::vector<std::int64_t> ids;
  ids.reserve(manifest.groups.size());
  for (const WriterGroup& group : manifest.groups) ids.push_back(group.photo_id);
  const auto fields = TRY(unrevised_fields(db, ids).map_error(changed));
  for (const WriterGroup& group : manifest.groups) {
    const auto& planned = group.prepared_catalog_fields;
    const auto found = fields.find(group.photo_id);
    if (!planned || found == fields.end()) return fail(plan_changed);
    Photo photo;
    photo.keep_raw = found->second.keep_raw;
    photo.rotation = found->second.rotation;
    if (!planned->matches(photo, found->second.tags)) return fail(plan_changed);
  }
  return {};
}

JobResult<void> make_pending_folders(Destinations& destinations, const Tokens& tokens) {
  for (const Token& token : tokens) {
    const auto kind = TRY(destinations.kind(token).map_error(job_fail(destination_refused)));
    if (kind != DestinationKind::shoot_selects_pending) continue;
    const auto made = destinations.activate_shoot_selects(token);
    if (made) continue;
    const bool is_unconfirmed = made.error().kind == DestinationError::Kind::consent_required;
    return fail(job_fail(is_unconfirmed ? consent_required : destination_refused)(made.error()));
  }
  return {};
}

// A Selects folder that has only just been made could not be remembered when it was confirmed.
// Its consent was taken when the folder was looked at.
JobResult<void> remember_selects(sqlite::Connection& db, const Destinations& destinations,
                                 const Tokens& tokens, const std::vector<FolderConsent>& consents) {
  TRY(destinations.may_start(tokens).or_error(consent_required));
  Preferences preferences = TRY(Preferences::read(db).or_error(writer_failed));
  preferences.remember(consents);
  TRY(preferences.save(db).or_error(writer_failed));
  return {};
}

// What a start found on the drives before it held the catalog.
struct LookedAt {
  Destinations taken;                   // The plan's folders, as the registry had them.
  Destinations worked;                  // The same, with the pending Selects folder made.
  std::vector<std::string> roots;       // Those of the catalog that the job's folder is clear of.
  std::vector<FolderConsent> consents;  // Of a Selects hand-off, to be remembered.
};

JobResult<std::vector<std::string>> catalog_roots(sqlite::Connection& db) {
  return db.all<std::string>("SELECT path FROM roots").map_error(job_fail(plan_changed));
}

// What the looks on one drive found: its folders, with a pending Selects folder made, and their
// consents.
struct LookedOnDrive {
  Destinations worked;
  std::vector<FolderConsent> consents;
};

// The looks of a start at those of its folders that lie on one drive, on a part of the registry of
// their own. `roots` are given where the plan's primary folder is among them.
JobResult<LookedOnDrive> look_on_drive(Destinations worked, const Tokens& tokens,
                                       WriterTarget target, const Token& primary,
                                       const std::optional<std::vector<std::string>>& roots) {
  TRY(make_pending_folders(worked, tokens));
  LookedOnDrive looked;
  if (target == WriterTarget::selects) {
    TRY(worked.check_start(tokens).or_error(consent_required));
    const auto consents = TRY(Preferences::consents_of(worked, tokens).or_error(consent_required));
    for (const std::optional<FolderConsent>& consent : consents) {
      if (consent) looked.consents.push_back(*consent);
    }
  } else {
    TRY(worked.check_start(tokens).map_error(job_fail(plan_changed)));
  }
  if (roots) {
    TRY(worked.check_clear_of_roots(primary, *roots).map_error(job_fail(plan_changed)));
  }
  looked.worked = std::move(worked);
  return looked;
}

// Every probe of a start, on a part of the registry taken out of its lock and with no connection of
// the library held, so that neither the writer, nor the registry, nor a switch of library waits for
// a folder's drive. The folders are looked at through their own drives, each with a limit: a drive
// that does not answer holds the start no longer, and keeps only what it holds itself. `roots` are
// the catalog's, as read before.
JobResult<LookedAt> look_at_folders(std::vector<std::string> roots, HandoffDestinations& registry,
                                    const JobManifest& plan) {
  const Tokens tokens = plan.destination_tokens();
  LookedAt looked{.taken = registry.lock()->part(tokens)};
  looked.worked = looked.taken;
  const auto on_drive = TRY(looked.taken.by_drive(tokens).map_error(job_fail(plan_changed)));
  for (const auto& [drive, here] : on_drive) {
    const bool has_primary = std::ranges::find(here, plan.primary_destination_token) != here.end();
    const Destinations part = looked.worked.part(here);
    std::optional<JobResult<LookedOnDrive>> found =
        drive->call(folder_look_limit,
                    [part, here, target = plan.target, primary = plan.primary_destination_token,
                     roots = has_primary ? std::optional(roots) : std::nullopt] {
                      return look_on_drive(part, here, target, primary, roots);
                    });
    if (!found) return fail(job_fail(destination_not_answering).as("not_answering"));
    LookedOnDrive on = TRY(std::move(*found));
    TRY(looked.worked.merge_back(part, std::move(on.worked)).or_error(consent_required));
    std::ranges::move(on.consents, std::back_inserter(looked.consents));
  }
  looked.roots = std::move(roots);
  return looked;
}

// Stored before the writer is taken: writing and syncing a plan of thousands of photos is no
// catalog work. A plan that then fails to start leaves its file, which a later start of the same
// plan finds as it would have written it.
JobResult<std::string> persist(const Path& store, const JobManifest& manifest) {
  return persist_manifest(store, manifest).map_error(job_fail(writer_failed));
}

// The jobs whose start is under way in this process, between its holds of the writer, each in the
// opening of the library whose ledger it writes. Such a job is `planned` with only some of its
// rows, and nobody else may take its start on meanwhile; a copy of the library, with the same job,
// may.
class Starting {
 public:
  using Key = std::pair<std::uint64_t, std::string>;  // The opening, and the job's uid.

  static std::optional<Starting> claim(std::uint64_t opening, const std::string& job_uid) {
    Key key(opening, job_uid);
    if (!uids().lock()->insert(key).second) return std::nullopt;
    return Starting(std::move(key));
  }

  Starting(Starting&& other) noexcept : job_uid_(std::exchange(other.job_uid_, {})) {}
  Starting(const Starting&) = delete;
  Starting& operator=(const Starting&) = delete;
  Starting& operator=(Starting&&) = delete;
  ~Starting() {
    if (job_uid_) uids().lock()->erase(*job_uid_);
  }

 private:
  explicit Starting(Key job_uid) : job_uid_(std::move(job_uid)) {}
  static Guarded<std::set<Key>>& uids() {
    static Guarded<std::set<Key>> starting;
    return starting;
  }

  std::optional<Key> job_uid_;
};

// A plan started before and stopped between its pages goes on from where its rows end.
JobResult<JobStart> enter_in_ledger(sqlite::Connection& db, Destinations& destinations,
                                    const JobManifest& manifest, const std::string& hash) {
  const JobFail changed = job_fail(plan_changed);
  const auto earlier = ledger::get_job(db, manifest.uid);
  if (!earlier && earlier.error().kind == LedgerError::Kind::not_found) {
    return JobStart::begin(db, destinations, manifest, OwnHash{hash}).map_error(changed);
  }
  if (!earlier) return fail(job_fail(writer_failed)(earlier.error()));
  if (earlier->plan_hash != hash || earlier->state != ledger::JobState::planned) {
    return fail(plan_changed);
  }
  return JobStart::resume(db, destinations, manifest, OwnHash{hash}).map_error(changed);
}

// The checks and the job's first record under one hold of the writer, which asks only what the
// catalog and the registry hold: the folders were looked at before.
JobResult<JobStart> begin_start(CatalogState& catalog, HandoffDestinations& registry,
                                const FrozenPlan& plan, const std::string& hash, LookedAt looked) {
  const auto writer = TRY(lock_catalog(catalog));
  TRY(compare_unrevised(*writer, *plan));
  if (TRY(catalog_roots(*writer)) != looked.roots) return fail(plan_changed);
  const auto destinations = registry.lock();
  TRY(destinations->merge_back(looked.taken, std::move(looked.worked)).or_error(consent_required));
  const Tokens tokens = plan->destination_tokens();
  if (plan->target == WriterTarget::selects) {
    TRY(remember_selects(*writer, *destinations, tokens, looked.consents));
  }
  return enter_in_ledger(*writer, *destinations, *plan, hash);
}

// The job running, and its run begun, under the hold of its last page.
JobResult<void> run_started(App& app, const library::Writer& writer, Destinations& destinations,
                            const JobStart& start, const FrozenPlan& plan) {
  TRY(start.finish(*writer, destinations).map_error(job_fail(plan_changed)));
  if (JobResult<void> launched =
          launch(app, writer, {.manifest = plan, .destinations = destinations});
      !launched) {
    // Left running, it is stopped, as a run that its library's closing stopped: it can be resumed.
    if (launched.error().code == no_catalog_open) return launched;
    // The ledger has it running, which no run will ever end.
    const auto ended = ledger::set_job_state(*writer, plan->uid, ledger::JobState::failed, now(app),
                                             "writer_failed");
    if (!ended) log_line("a hand-off that did not start stays running: {}", ended.error().message);
    return fail(std::move(launched).error());
  }
  return {};
}

// A refused plan stays prepared, so that it can be started once the cause is gone. The job's rows
// are added a page at a time, each under a hold of the writer of its own, so that a plan of
// thousands of photos keeps nobody waiting long; decisions made in between do not change it, since
// it was checked whole under the first hold.
JobResult<std::string> start_blocking(App& app, CatalogState& catalog,
                                      HandoffDestinations& registry, HandoffJobs& jobs,
                                      const HandoffJobRequest& request) {
  const FrozenPlan plan = jobs.prepared(request.job_uid);
  if (!plan) return fail(job_fail(plan_changed).as("none"));
  const std::optional<Starting> starting = Starting::claim(catalog.opening(), plan->uid);
  if (!starting) return fail(job_busy);
  // What the start needs of the catalog is read first, and the reader let go before any folder is
  // looked at: the writer's hold below compares the roots again.
  auto [roots, store] = TRY([&]() -> JobResult<std::pair<std::vector<std::string>, Path>> {
    catalog::CatalogConnection reader = TRY(own_reader(catalog));
    TRY(check_beside_writer(reader, *plan));
    return std::pair(TRY(catalog_roots(reader)), TRY(manifest_store(reader)));
  }());
  LookedAt looked = TRY(look_at_folders(std::move(roots), registry, *plan));
  const std::string hash = TRY(persist(store, *plan));
  JobStart start = TRY(begin_start(catalog, registry, plan, hash, std::move(looked)));
  for (;;) {
    // A thread that waits for the catalog lock is only woken when it is let go, and would find it
    // taken again at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The catalog lock before the destinations', as everywhere.
    const auto writer = TRY(lock_catalog(catalog));
    const auto destinations = registry.lock();
    if (start.has_pages()) {
      TRY(start.add_page(*writer, *destinations).map_error(job_fail(plan_changed)));
    }
    if (!start.has_pages()) {
      TRY(run_started(app, writer, *destinations, start, plan));
      return request.job_uid;
    }
  }
}

// A job loaded, and its folders bound to it in a part of the registry.
struct BoundJob {
  StoredJob job;
  Destinations taken;
  Destinations worked;
};

// Binds the job's folders on `part`, those of each drive looked at through that drive with a limit,
// with no connection of the library held.
JobResult<void> bind_folders(Destinations& part, const Tokens& tokens, const std::string& job_uid) {
  const auto on_drive = TRY(part.by_drive(tokens).map_error(job_fail(consent_required)));
  for (const auto& [drive, here] : on_drive) {
    const Destinations taken = part.part(here);
    std::optional<DestinationResult<Destinations>> found =
        drive->call(folder_look_limit, [taken, here, job_uid]() -> DestinationResult<Destinations> {
          Destinations worked = taken;
          for (const Token& token : here) TRY(worked.bind_resumed(token, job_uid));
          return worked;
        });
    if (!found) return fail(job_fail(destination_not_answering).as("not_answering"));
    Destinations worked = TRY(std::move(*found).map_error(job_fail(consent_required)));
    TRY(part.merge_back(taken, std::move(worked)).or_error(consent_required));
  }
  return {};
}

// Loads the job on a reader, which is let go before its folders are probed on a part of the
// registry, so that the writer is then held only for the ledger's part, and the registry only to
// take the part back.
JobResult<BoundJob> load_and_bind(CatalogState& catalog, HandoffDestinations& registry,
                                  std::string_view job_uid) {
  BoundJob bound = TRY([&]() -> JobResult<BoundJob> {
    catalog::CatalogConnection reader = TRY(own_reader(catalog));
    BoundJob loaded{.job = TRY(load_job(reader, job_uid))};
    loaded.taken = registry.lock()->part(loaded.job.manifest.destination_tokens());
    for (const Token& token : loaded.job.manifest.destination_tokens()) {
      TRY(loaded.taken.require_started_with(reader, token, loaded.job.record.uid)
              .map_error(job_fail(consent_required)));
    }
    return loaded;
  }());
  bound.worked = bound.taken;
  TRY(bind_folders(bound.worked, bound.job.manifest.destination_tokens(), bound.job.record.uid));
  return bound;
}

// The folder of output `seq` in `manifest`, as stored: asks no drive.
JobResult<Path> folder_of_output(const Destinations& destinations, const JobManifest& manifest,
                                 std::int64_t seq) {
  for (const WriterGroup& group : manifest.groups) {
    for (const WriterOutput& output : group.outputs) {
      if (output.seq != seq) continue;
      return destinations.stored_path(output.destination_token)
          .map_error(job_fail(consent_required));
    }
  }
  return fail(job_fail(writer_failed).as("no_output"));
}

// A failed output is verified and recovered on its folder's drive with a limit, beside the writer,
// on a connection of the resume's own that is held for one call to the ledger at a time, never
// across a look at the folder, and that leaving the library closes: a folder that does not answer
// keeps nothing of the library. A run of the job would find it busy. Past the limit the retry goes
// on by itself once the drive answers, and keeps the job's turn to publish until then.
JobResult<void> retry_beside_writer(App& app, CatalogState& catalog, HandoffJobs& jobs,
                                    const BoundJob& bound, std::int64_t sequence) {
  const Path folder = TRY(folder_of_output(bound.worked, bound.job.manifest, sequence));
  std::optional<catalog::CatalogConnection> own =
      TRY(catalog.open_worker().map_error(job_fail(writer_failed)));
  if (!own) return fail(job_fail(no_catalog_open).as("none"));
  own->set_busy_timeout(library::reader_patience);
  const CancellationToken& closing = own->lease()->closing();
  auto ledger = std::make_shared<ledger::LedgerLink>(
      std::make_shared<catalog::CatalogConnection>(std::move(*own)));
  if (!jobs.keep_ledger(closing, ledger)) {
    return fail(job_fail(no_catalog_open).as("library_left"));
  }
  auto found = files::drives().of(folder)->call(
      folder_look_limit,
      [ledger, destinations = bound.worked, manifest = bound.job.manifest, sequence,
       stamp = now(app)] { return retry_output(ledger, destinations, manifest, sequence, stamp); });
  if (!found) return fail(job_fail(destination_not_answering).as("not_answering"));
  ledger->close();
  return std::move(*found).map_error(job_fail(writer_failed));
}

// The record again, under the writer: another run may have moved it on since it was loaded.
JobResult<void> refresh_record(sqlite::Connection& db, StoredJob& job) {
  ledger::JobRecord now = TRY(job_record(db, job.record.uid));
  if (now.plan_hash != job.record.plan_hash) return fail(plan_changed);
  job.record = std::move(now);
  return {};
}

JobResult<std::optional<std::int64_t>> retry_sequence(const HandoffResumeRequest& request) {
  if (!request.retry_sequence) return std::optional<std::int64_t>();
  return std::optional(TRY(parse_sequence(*request.retry_sequence)));
}

JobResult<void> resume_blocking(App& app, CatalogState& catalog, HandoffDestinations& registry,
                                HandoffJobs& jobs, const HandoffResumeRequest& request) {
  const Instant began = app.clock().now();
  const std::uint64_t opening = catalog.opening();
  // A run that gave up on a drive that did not answer keeps the job until that drive's call ends.
  if (jobs.is_live(request.job_uid, opening) || has_publisher(request.job_uid))
    return fail(job_busy);
  // No start or other resume of the job runs between its look at the folders and its hold.
  const std::optional<Starting> resuming = Starting::claim(opening, request.job_uid);
  if (!resuming) return fail(job_busy);
  const std::optional<std::int64_t> sequence = TRY(retry_sequence(request));
  BoundJob bound = TRY(load_and_bind(catalog, registry, request.job_uid));
  // A planned job has no output that failed, and its rows may not all be there yet.
  const bool was_planned = bound.job.record.state == ledger::JobState::planned;
  if (sequence && !was_planned) TRY(retry_beside_writer(app, catalog, jobs, bound, *sequence));

  const auto writer = TRY(lock_catalog(catalog));
  if (jobs.is_live(request.job_uid, writer.opening())) return fail(job_busy);
  StoredJob& job = bound.job;
  TRY(refresh_record(*writer, job));
  const auto destinations = registry.lock();
  TRY(destinations->merge_back(bound.taken, std::move(bound.worked)).or_error(consent_required));
  if (job.record.state == ledger::JobState::planned) {
    // The manifest was loaded against the record's hash, which need not be taken again here.
    TRY(complete_manifest(*writer, *destinations, job.manifest, OwnHash{job.record.plan_hash})
            .map_error(job_fail(plan_changed)));
  }
  if (sequence && was_planned) {
    TRY(retry_output(*writer, *destinations, job.manifest, *sequence, now(app))
            .map_error(job_fail(writer_failed)));
  }
  // Running before the answer, so that whoever polls next never takes the state of the last run
  // for the outcome of this one.
  const ledger::JobState before = job.record.state;
  const bool rerun = before == ledger::JobState::paused || before == ledger::JobState::failed;
  if (rerun) {
    TRY(ledger::set_job_state(*writer, request.job_uid, ledger::JobState::running, now(app))
            .map_error(job_fail(writer_failed)));
  }
  const bool has_run_here = jobs.find(request.job_uid, writer.opening()) != nullptr;
  JobResult<void> launched =
      launch(app, writer,
             {.manifest = std::make_shared<JobManifest>(std::move(job.manifest)),
              .destinations = *destinations,
              .reason = has_run_here ? AttemptReason::resume : AttemptReason::restart_recovery,
              .resume_began = began});
  if (!launched && rerun) {
    const auto restored =
        ledger::set_job_state(*writer, request.job_uid, before, now(app), job.record.error_code);
    if (!restored)
      log_line("a hand-off that did not resume stays running: {}", restored.error().message);
  }
  return launched;
}

// What a restore reads of the ledger, before any folder is looked at.
struct RestoreRead {
  StoredJob job;
  std::map<Token, JobResult<std::string>> identities;  // Each folder's record.
  Preferences preferences;
};

JobResult<RestoreRead> read_for_restore(CatalogState& catalog, std::string_view job_uid) {
  catalog::CatalogConnection reader = TRY(own_reader(catalog));
  RestoreRead read{.job = TRY(load_job(reader, job_uid))};
  for (const Token& token : read.job.manifest.destination_tokens()) {
    read.identities.emplace(
        token, stored_identity(reader, read.job.record, token).map_error(job_fail(plan_changed)));
  }
  read.preferences = TRY(Preferences::read(reader).or_error(writer_failed));
  return read;
}

// On a part of the registry of its own: the label of a folder that it knows, or the folder
// registered again from its record.
JobResult<DestinationLabel> restore_folder(Destinations& part, const Token& token,
                                           const JobResult<std::string>& identity) {
  if (auto known = part.label(token)) return std::move(*known);
  const std::string& record = TRY(identity);
  return part.restore_record(token, record, Destinations::Sweep::probe_leftovers)
      .map_error(job_fail(destination_refused));
}

// Registers a job's folders again, under the tokens that it was started with.
JobResult<HandoffRestoredDto> restore_blocking(CatalogState& catalog, HandoffDestinations& registry,
                                               const HandoffJobRequest& request) {
  // Reads the catalog on a reader, let go before any folder is looked at; each folder is then
  // probed on a part of the registry through its own drive with a limit, so that neither the
  // writer, nor the registry, nor a connection of the library waits for it.
  const RestoreRead read = TRY(read_for_restore(catalog, request.job_uid));
  const Tokens tokens = read.job.manifest.destination_tokens();
  const Destinations taken = registry.lock()->part(tokens);
  Destinations worked = taken;
  HandoffRestoredDto restored;
  for (const Token& token : tokens) {
    const JobResult<std::string>& identity = read.identities.at(token);
    auto at = worked.stored_path(token).ok();
    if (!at && identity) at = recorded_path(*identity).ok();
    if (!at) {
      TRY(identity);
      return fail(job_fail(destination_refused).as("unreadable"));
    }
    const Destinations part = worked.part({token});
    struct Restored {
      Destinations part;
      JobResult<DestinationLabel> label;
      bool remembered = false;
    };
    auto found = files::drives().of(*at)->call(
        folder_look_limit, [part, token, identity, preferences = read.preferences] {
          Destinations mine = part;
          JobResult<DestinationLabel> label = restore_folder(mine, token, identity);
          const bool remembered = label && preferences.remembers(mine, token);
          return Restored{std::move(mine), std::move(label), remembered};
        });
    if (!found) return fail(job_fail(destination_not_answering).as("not_answering"));
    restored.destinations.push_back(TRY(std::move(found->label)));
    if (found->remembered) restored.remembered_tokens.push_back(token);
    TRY(worked.merge_back(part, std::move(found->part)).map_error(job_fail(destination_refused)));
  }
  TRY(registry.lock()
          ->merge_back(taken, std::move(worked))
          .map_error(job_fail(destination_refused)));
  return restored;
}

JobResult<std::string> handoff_start(App& app, CatalogState& catalog, HandoffDestinations& registry,
                                     HandoffJobs& jobs, const HandoffJobRequest& request) {
  return without_panic("handoff_start",
                       [&] { return start_blocking(app, catalog, registry, jobs, request); });
}

JobResult<void> handoff_resume(App& app, CatalogState& catalog, HandoffDestinations& registry,
                               HandoffJobs& jobs, const HandoffResumeRequest& request) {
  return without_panic("handoff_resume",
                       [&] { return resume_blocking(app, catalog, registry, jobs, request); });
}

JobResult<HandoffRestoredDto> handoff_restore(CatalogState& catalog, HandoffDestinations& registry,
                                              const HandoffJobRequest& request) {
  return without_panic("handoff_restore",
                       [&] { return restore_blocking(catalog, registry, request); });
}

}  // namespace

void add_start_commands(bridge::CommandTable& table) {
  LIBRARY_COMMAND(table, async, handoff_start, "request");
  COMMAND(table, async, handoff_restore, "request");
  LIBRARY_COMMAND(table, async, handoff_resume, "request");
  // A start checks its plan against the decisions and names sent before it.
  table.reads({"handoff_start"}, {bridge::sync_queue});
}

}  // namespace vorlen::handoff
