/*
 * Keeps the import jobs in one table and runs them on threads of their own, one at a time except
 * for those let past because their drive does not answer. A start or a resumption is prepared
 * without the table's lock, then admitted: it runs at once or waits in the queue. Its thread comes
 * back through on_progress and on_end, which change the job's record and let the next one run.
 * Where both are held, `starts_` is taken before `table_`. What the hooks are to be told is
 * gathered under the lock and announced after it is released.
 */
#include "native/import/jobs/import_jobs.h"

#include <algorithm>

#include "base/log.h"
#include "base/scope_exit.h"
#include "files/labels.h"
#include "native/bridge/reporting.h"
#include "native/import/jobs/job_telemetry.h"
#include "native/import/jobs/job_transitions.h"

namespace vorlen::import_ipc {
namespace {

namespace record = import::record;
using import::ImportError;

bool is_out(EjectCardResult result) {
  return result == EjectCardResult::ejected || result == EjectCardResult::already_removed;
}

}  // namespace

ImportJobs::~ImportJobs() {
  forget_all();  // Nobody is left to tell.
  // The threads use this object through `this`, so it may not go before the last of them has left.
  wait_for_threads();
}

// Starting and resuming

BoundaryResult<std::string> ImportJobs::start_with(const JobHost& host, std::string label,
                                                   const Preparation& prepare) {
  Announcements announcements;
  // Declared before both locks, so it runs after they are released, on each way out, an early
  // failure included.
  const ScopeExit once_unlocked([&] { announce(announcements); });
  const std::scoped_lock starting(starts_);
  // The reset count stands for the library that this start belongs to. The table is unlocked while
  // prepare runs, so a reset may come meanwhile, and the two counts are compared below.
  std::uint64_t library = 0;
  {
    const auto table = table_.lock();
    ensure_restored(*table, *host.env);
    // Only a start or a resumption fills the table, and neither can come meanwhile.
    if (table->is_full()) return fail(ImportErrorCode::import_queue_full);
    retry_pending_cleanups();
    library = resets_;
  }
  PreparedStart start = TRY(prepare());

  const auto table = table_.lock();
  const auto job = std::make_shared<const Runnable>(next_id(), host, std::move(start));
  JobRecord record{job->job_id, std::move(label), job->record_id(), job->start.prepared.kind};
  if (resets_ != library) {
    // Registered in the library that has been left since, where it stays to be resumed, as the
    // jobs did that the reset forgot.
    announcements.emplace_back(job, leave_interrupted(record));
    return job->job_id;
  }
  // admit finds the record by its id, so it has to be in the table first. It adds no record
  // itself, so pop_back below takes out this one.
  table->records.push_back(std::move(record));
  if (!admit(*table, job, announcements)) {
    table->records.pop_back();
    take_back(*job);
    return fail(ImportErrorCode::internal_error);
  }
  table->trim();
  return job->job_id;
}

BoundaryResult<void> ImportJobs::resume(const JobHost& host, const std::string& job_id,
                                        const ResumePreparation& prepare) {
  const record::JobId record_id = TRY(check_resumable(*table_.lock(), job_id));
  const auto [seq_before, earlier] = TRY(inspect(job_id, [](const JobRecord& record) {
    return std::pair(record.seq, EarlierRuns::of(record.counts, record.report));
  }));
  const record::StoredJob stored = TRY(load_job(*host.env, record_id));
  const auto job = std::make_shared<const Runnable>(job_id, host, TRY(prepare(stored)),
                                                    CancellationToken(), earlier);

  Announcements announcements;
  const ScopeExit once_unlocked([&] { announce(announcements); });
  const std::scoped_lock starting(starts_);
  const auto table = table_.lock();
  TRY(check_resumable(*table, job_id));
  // Had it run in the meantime, this preparation would not know the shoots that it created, nor
  // `earlier` what it found.
  if (table->find(job_id)->seq != seq_before) return fail(ImportErrorCode::job_not_resumable);
  if (admit(*table, job, announcements)) return {};
  announcements.emplace_back(job, enter_interrupted(*table->find(job_id), *host.env));
  return fail(ImportErrorCode::internal_error);
}

BoundaryResult<record::JobId> ImportJobs::check_resumable(JobTable& table,
                                                          std::string_view job_id) {
  const JobRecord* job = TRY(find(table, job_id));
  if (!job->is_resumable()) return fail(ImportErrorCode::job_not_resumable);
  if (table.is_full()) return fail(ImportErrorCode::import_queue_full);
  return job->record_id;
}

// Called with the table locked. The counter goes on over a reset, so an id from the library that
// was left, say import-3, does not name a job of the next one.
std::string ImportJobs::next_id() {
  return fmt::format("import-{}", ++last_id_);
}

// With no library open, or one that cannot be read just now, the next call tries again.
void ImportJobs::ensure_restored(JobTable& table, import::ImportEnv& env) {
  if (table.restored) return;
  const auto stored = with_conn(env, record::interrupt_stale);
  if (!stored) {
    // A missing catalog is passed over in silence and another error is logged; both leave
    // `restored` unset.
    if (stored.error().code != ImportError::no_catalog().code) {
      log_line("import jobs not restored: {}", stored.error().message);
    }
    return;
  }
  table.restored = true;
  for (const record::StoredJob& job : *stored) {
    // A job started after a restore that failed is in the table already, and its stored record
    // must not give it a second row.
    if (std::ranges::count(table.records, job.id, &JobRecord::record_id) > 0) continue;
    JobRecord& restored = table.records.emplace_back(JobRecord::restored(next_id(), job));
    if (job.state == record::JobState::waiting) enter_interrupted(restored, env);
  }
}

// Running

// Queues the job, or runs it if none is running. Answers false when it gets no thread.
bool ImportJobs::admit(JobTable& table, const Job& job, Announcements& announcements) {
  JobRecord& record = *table.find(job->job_id);
  note_admitted(record, *job->host.env);
  // Comes before the test below: a running job that has gone silent gives up its place here, and
  // jobs that waited longer go before this one.
  let_past_unanswered(table, announcements);
  if (!table.running && !table.is_held(*job)) return spawn_job(table, job);
  table.waiting.push_back(job);
  announcements.emplace_back(job, enter_queue(record, *job->host.env));
  return true;
}

bool ImportJobs::spawn_job(JobTable& table, const Job& job) {
  // The caller holds the table's lock, which the new thread needs before it can report anything,
  // so `running` is set below before its first progress or its end is looked at.
  enter_running(*table.find(job->job_id), *job->host.env, job->earlier);
  if (!spawn_counted("import", [this, job] { run_job(job); })) return false;
  table.running = job;
  // Silence is counted from the start, not from the first progress, and a cancel asked of the job
  // before must not count against this one.
  table.running_heard = job->host.env->clock().now();
  table.cancel_asked.reset();
  // Without its watch, the job is still looked at by the next start.
  (void)spawn_counted("import watch", [this, ended = job->ended] {
    while (!ended.wait_for(watch_period)) notice_unanswered();
  });
  return true;
}

bool ImportJobs::spawn_counted(std::string_view name, std::function<void()> work) {
  // Held until the thread is counted: one that ends at once waits for this lock before it takes
  // itself off, so the count cannot drop below zero.
  const auto threads = threads_.lock();
  const auto spawned =
      reported::spawn_detached(name, JobKind::import, [this, work = std::move(work)]() mutable {
        const ScopeExit leave([&] {
          work = nullptr;  // A job's handles must be closed before anyone is told that it has gone.
          const auto left = threads_.lock();
          --*left;
          // Told with the count still locked, so the destructor cannot wake and destroy the
          // condition variable during this call.
          thread_ended_.notify_all();
        });
        work();
      });
  if (!spawned) return false;
  ++*threads;
  return true;
}

void ImportJobs::run_job(const Job& job) {
  import::ImportResult<import::ImportSummary> result =
      fail(ImportError("panic", "the job panicked"));
  // If run_timed throws, nothing replaces the failure above and on_end gets that. The watch is
  // stopped last, once the job has given up its place in the table.
  const ScopeExit however_it_ends([&] {
    on_end(job, std::move(result));
    job->ended.cancel();
  });
  result = run_timed(*job, std::bind_front(&ImportJobs::on_progress, this, job));
}

void ImportJobs::on_progress(const Job& job, const import::ImportProgress& progress) {
  if (progress.phase == import::ImportPhase::finished) return;
  Announcements announcements;
  // Compared by pointer, not by id alone: a run that a reset has forgotten, or one whose job has
  // been resumed since, changes nothing.
  if (const auto table = table_.lock(); table->working(job->job_id) == job) {
    // A job that was let past may still tell its progress, but must not make the one now running
    // seem heard.
    if (table->running == job) table->running_heard = job->host.env->clock().now();
    announcements.emplace_back(
        job, enter_progress(*table->find(job->job_id), *job->host.env, job->earlier, progress));
  }
  announce(announcements);
}

void ImportJobs::on_end(const Job& job, import::ImportResult<import::ImportSummary> result) {
  Announcements announcements;
  if (const auto table = table_.lock(); table->working(job->job_id) == job) {
    JobRecord& ended = *table->find(job->job_id);
    import::ImportEnv& env = *job->host.env;
    announcements.emplace_back(job,
                               result ? enter_outcome(ended, env, job->earlier, std::move(*result))
                                      : enter_failed(ended, env, result.error()));
    // One whose source stopped answering ran beside the queue, which may have waited for it.
    const bool was_running = table->running == job;
    std::erase(table->unanswered, job);
    // Something else may run already if this job was let past. If nothing does, a queued job that
    // was held may now be free to go.
    if (was_running || !table->running) start_next(*table, announcements);
    table->trim();
  } else if (result) {
    // The table has forgotten this run, but its result is still handed on with its record id. A
    // failure is dropped.
    keep_left_run(*job->host.env, job->record_id(), job->earlier, *result);
  }
  announce(announcements);
  if (job->host.hooks.finished) job->host.hooks.finished();
}

void ImportJobs::start_next(JobTable& table, Announcements& announcements) {
  table.running = nullptr;
  while (!table.running) {
    // The first in the queue that nothing holds goes, so with A held and B and C behind it, B runs
    // and A stays first.
    const auto ready =
        std::ranges::find_if(table.waiting, [&](const Job& job) { return !table.is_held(*job); });
    if (ready == table.waiting.end()) return;
    const Job next = std::move(*ready);  // Before it leaves the queue.
    table.waiting.erase(ready);
    if (!spawn_job(table, next)) {
      announcements.emplace_back(next,
                                 enter_interrupted(*table.find(next->job_id), *next->host.env));
    }
  }
}

void ImportJobs::notice_unanswered() {
  Announcements announcements;
  // The lock lasts for this statement only. It looks at the job that runs now, whichever job's
  // watch has called.
  let_past_unanswered(*table_.lock(), announcements);
  announce(announcements);
}

void ImportJobs::let_past_unanswered(JobTable& table, Announcements& announcements) {
  if (!table.running) return;
  const Job stuck = table.running;
  const Instant now = stuck->host.env->clock().now();
  // There are two ways to be stuck: nothing heard for silence_limit, or still running cancel_limit
  // after the first cancel, even if progress goes on coming.
  const bool is_silent = now - table.running_heard >= silence_limit;
  const bool is_deaf = table.cancel_asked && now - *table.cancel_asked >= cancel_limit;
  if (!is_silent && !is_deaf) return;
  const UnansweredDrive drive = stuck->drive_waited_for();
  log_line("import job {} does not answer: its {} does not", stuck->job_id, name_of(drive));
  const std::optional<files::DisplayLabel> label = files::drive_label(stuck->waiting_at());
  announcements.emplace_back(
      stuck, enter_not_answering(*table.find(stuck->job_id), drive,
                                 label ? std::optional(label->text()) : std::nullopt));
  // Its thread goes on beside the queue. While it is listed here, on_end still takes its outcome,
  // and is_idle stays false.
  table.unanswered.push_back(stuck);
  start_next(table, announcements);
}

void ImportJobs::announce(const Announcements& announcements) {
  for (const auto& [job, progress] : announcements) {
    if (job->host.hooks.progress) job->host.hooks.progress(progress);
  }
}

// Undoing a start that got no thread

void ImportJobs::take_back(const Runnable& job) {
  // With an undo, the start is taken back by that alone; one that fails is kept and tried again at
  // a later start.
  if (!job.start.undo) {
    (void)persist(*job.host.env,
                  [&](sqlite::Connection& db) { return record::delete_job(db, job.record_id()); });
  } else if (!job.start.undo()) {
    log_line("import_root_cleanup_pending");
    pending_undos_.lock()->push_back(job.start.undo);
  }
}

void ImportJobs::retry_pending_cleanups() {
  std::erase_if(*pending_undos_.lock(), [](const Undo& undo) { return undo(); });
}

// Stopping

BoundaryResult<bool> ImportJobs::cancel(const std::string& job_id) {
  Announcements announcements;
  const ScopeExit once_unlocked([&] { announce(announcements); });
  const auto table = table_.lock();
  JobRecord* record = TRY(find(*table, job_id));
  if (record->is_stopped()) return false;

  // A queued job has no thread to ask, so it is cancelled here. One at work is only asked through
  // its token, and its outcome is entered when on_end comes.
  const auto waiting = std::ranges::find(table->waiting, job_id, &Runnable::job_id);
  if (waiting == table->waiting.end()) {
    const Job working = table->working(job_id);
    if (!working) return false;
    working->cancel.cancel();
    // Only the first ask counts. Were it renewed, a user who asks again and again could keep
    // cancel_limit from being reached.
    if (working == table->running && !table->cancel_asked) {
      table->cancel_asked = working->host.env->clock().now();
    }
  } else {
    announcements.emplace_back(*waiting, enter_cancelled(*record, *(*waiting)->host.env));
    table->waiting.erase(waiting);
  }
  return true;
}

BoundaryResult<void> ImportJobs::discard(import::ImportEnv& env, const std::string& job_id) {
  const auto table = table_.lock();
  const JobRecord* job = TRY(find(*table, job_id));
  if (!job->is_stopped()) return fail(ImportErrorCode::job_not_stopped);
  // The catalog goes first: if it fails, the job stays in the table and can be discarded again.
  TRY(in_catalog(env, [&](sqlite::Connection& db) { return record::discard(db, job->record_id); }));
  observe_job(*job, env, telemetry::jobs::Discarded());
  table->records.remove_if([&](const JobRecord& other) { return &other == job; });
  return {};
}

void ImportJobs::begin_eject(const std::string& job_id) {
  const auto table = table_.lock();
  // While this count is above zero, note_card_in leaves the job alone; note_eject takes it down
  // again.
  if (JobRecord* job = table->find(job_id)) ++job->ejects;
}

namespace {

// The problems of these photos, by the job that imported each one.
SqlResult<std::map<record::JobId, import::ProblemReport>> problems_by_job(
    sqlite::Connection& db, const std::vector<std::string>& uids, import::ProblemKind kind) {
  std::map<record::JobId, import::ProblemReport> found;
  for (const std::string& uid : uids) {
    const auto photo = TRY(db.optional<std::pair<record::JobId, std::string>>(
        "SELECT import_job_id, rel_path FROM images WHERE uid = ?1 AND import_job_id IS NOT NULL",
        uid));
    if (!photo) continue;
    import::ProblemReport& report = found[photo->first];
    report.problems.push_back({photo->second, kind});
    ++report.attention;
  }
  return found;
}

}  // namespace

std::vector<JobProgress> ImportJobs::note_preview_problem(import::ImportEnv& env,
                                                          const std::vector<std::string>& uids,
                                                          import::ProblemKind kind) {
  const auto found =
      with_conn(env, [&](sqlite::Connection& db) { return problems_by_job(db, uids, kind); });
  if (!found) {
    log_line("photos whose preview found a problem not reported: {}", found.error().message);
    return {};
  }

  std::vector<JobProgress> told;
  const auto table = table_.lock();
  for (const auto& [id, news] : *found) {
    const auto job = std::ranges::find(table->records, id, &JobRecord::record_id);
    if (job == table->records.end()) {
      note_beside(env, id, news);
    } else {
      const bool is_running = table->working(job->id) != nullptr;
      if (auto progress = note_beside(*job, env, news, is_running)) told.push_back(*progress);
    }
  }
  return told;
}

std::optional<JobProgress> ImportJobs::note_eject(const std::string& job_id,
                                                  const EjectAnswer& answer) {
  const auto table = table_.lock();
  JobRecord* job = table->find(job_id);
  if (job == nullptr) return std::nullopt;
  // Counted down before the phase is looked at, so that a begin_eject is matched even if the job
  // has not completed.
  if (job->ejects > 0) --job->ejects;
  if (!job->is_completed()) return std::nullopt;
  auto completed = std::get<phase::Completed>(job->phase);
  completed.eject_result = answer.result;
  completed.eject_refusal = answer.refusal;
  // What a read of the card found holds only while it stays in.
  if (is_out(answer.result)) completed.card_new = std::nullopt;
  return job->enter(std::move(completed));
}

std::optional<JobProgress> ImportJobs::note_card_in(const CardJob& card, bool is_in,
                                                    bool stayed_in) {
  const auto table = table_.lock();
  JobRecord* job = table->find(card.job_id);
  // A different seq means that the job has changed since the card was looked up, so what was seen
  // is out of date. During an eject, note_eject gives the answer.
  if (job == nullptr || job->seq != card.seq || !job->is_completed() || job->ejects > 0) {
    return std::nullopt;
  }
  auto completed = std::get<phase::Completed>(job->phase);
  const bool known_out = completed.eject_result && is_out(*completed.eject_result);
  // A card keeps its volume id when it is shot on, so one that comes back may hold new photos.
  const bool is_back = is_in && (known_out || (!job->card_watched && !stayed_in));
  // Set even where nothing is told below: not having stayed in counts as coming back only at the
  // first look.
  job->card_watched = true;
  // There is nothing to tell if the card is where it was thought to be. The exception is a card
  // found in at the first look that had not stayed in: is_in is true and known_out false, yet
  // is_back is true, so it goes on and card_back is set.
  if (is_in != known_out && !(is_back && !completed.card_back)) return std::nullopt;
  completed.eject_result = is_in ? std::nullopt : std::optional(EjectCardResult::already_removed);
  completed.eject_refusal = std::nullopt;
  completed.card_back = completed.card_back || is_back;
  // What a read of it found holds only while it stays in.
  if (!is_in) completed.card_new = std::nullopt;
  // The sheet's read came first and was put by in note_card_read; now that the card is back, it is
  // used.
  if (is_back && job->card_read_early) completed.card_new = job->card_read_early;
  job->card_read_early = std::nullopt;
  return job->enter(std::move(completed));
}

bool ImportJobs::note_stayed_in(const std::string& volume_uuid, const std::string& copy) {
  // insert answers false for a copy already there, so the first call for a copy gives false and
  // the next one true, until note_cards_out drops the volume.
  return !cards_in_.lock()->operator[](volume_uuid).insert(copy).second;
}

void ImportJobs::note_cards_out(const std::function<bool(const std::string&)>& is_out) {
  std::erase_if(*cards_in_.lock(), [&](const auto& card) { return is_out(card.first); });
}

std::optional<JobProgress> ImportJobs::note_card_read(const CardJob& card, std::uint64_t unknown) {
  const auto table = table_.lock();
  JobRecord* job = table->find(card.job_id);
  if (job == nullptr || job->seq != card.seq || !job->is_completed()) return std::nullopt;
  auto completed = std::get<phase::Completed>(job->phase);
  // The sheet may read a card that is back before the watch has seen it come: kept till then.
  if (!completed.card_back) {
    job->card_read_early = json::Decimal(unknown);
    return std::nullopt;
  }
  if (completed.card_new == json::Decimal(unknown)) return std::nullopt;
  completed.card_new = unknown;
  return job->enter(std::move(completed));
}

std::optional<JobProgress> ImportJobs::note_copy_ended(const CardJob& card) {
  const auto table = table_.lock();
  JobRecord* job = table->find(card.job_id);
  if (job == nullptr || job->seq != card.seq || !job->is_completed()) return std::nullopt;
  auto completed = std::get<phase::Completed>(job->phase);
  // Only a result that speaks of the copy is cleared; an eject that has been answered otherwise
  // stands.
  if (completed.eject_result != EjectCardResult::copying &&
      completed.eject_result != EjectCardResult::copy_paused) {
    return std::nullopt;
  }
  completed.eject_result = std::nullopt;
  return job->enter(std::move(completed));
}

std::vector<ImportJobs::CardJob> ImportJobs::verified_cards() {
  const auto table = table_.lock();
  std::vector<CardJob> cards;
  for (const JobRecord& job : table->records) {
    const auto* done = std::get_if<phase::Completed>(&job.phase);
    if (done != nullptr && done->counts.from_card() && done->counts.all_verified) {
      cards.push_back({job.id, job.seq});
    }
  }
  return cards;
}

void ImportJobs::reset() {
  // Never waits for a start that is being prepared, which may wait on a drive: that start belongs
  // to the library that goes, and finds on its return that the table is another's.
  JobTable old = forget_all();
  Announcements announcements;
  // The window would otherwise go on showing them at work. Their threads tell nothing more, since
  // they are no longer in the table.
  if (old.running) {
    announcements.emplace_back(old.running, leave_interrupted(*old.find(old.running->job_id)));
  }
  for (const Job& job : old.unanswered) {
    announcements.emplace_back(job, leave_interrupted(*old.find(job->job_id)));
  }
  for (const Job& job : old.waiting) {
    announcements.emplace_back(job, leave_interrupted(*old.find(job->job_id)));
  }
  announce(announcements);
}

JobTable ImportJobs::forget_all() {
  JobTable old = [&] {
    const auto table = table_.lock();
    // Counted under the same lock that empties the table, so start_with cannot see the one without
    // the other.
    ++resets_;
    return std::exchange(*table, {});
  }();
  if (old.running) old.running->cancel.cancel();
  for (const Job& job : old.unanswered) job->cancel.cancel();
  pending_undos_.exchange({});
  return old;
}

void ImportJobs::wait_for_threads() {
  auto threads = threads_.lock();
  // Watch threads are counted as well; each ends once its job's `ended` is cancelled in run_job.
  threads.wait(thread_ended_, [&] { return *threads == 0; });
}

// Asking

BoundaryResult<JobRecord*> ImportJobs::find(JobTable& table, std::string_view job_id) {
  JobRecord* record = table.find(job_id);
  if (record == nullptr) return fail(ImportErrorCode::job_not_found);
  return record;
}

BoundaryResult<JobProgress> ImportJobs::status(const std::string& job_id) {
  return inspect(job_id, std::mem_fn(&JobRecord::snapshot));
}

std::optional<record::JobId> ImportJobs::database_job_id(const std::string& job_id) {
  return inspect(job_id, std::mem_fn(&JobRecord::record_id)).ok();
}

std::optional<record::JobId> ImportJobs::completed_record_id(const std::string& job_id) {
  const auto table = table_.lock();
  const JobRecord* job = table->find(job_id);
  return job != nullptr && job->is_completed() ? std::optional(job->record_id) : std::nullopt;
}

std::vector<RunningJobDto> ImportJobs::list(import::ImportEnv& env) {
  const auto table = table_.lock();
  ensure_restored(*table, env);

  std::vector<RunningJobDto> jobs;
  const auto add = [&](const JobRecord& job) { jobs.push_back({job.label, job.snapshot()}); };
  if (table->running) add(*table->find(table->running->job_id));
  for (const Job& job : table->unanswered) add(*table->find(job->job_id));
  for (const Job& job : table->waiting) add(*table->find(job->job_id));
  for (const JobRecord& job : table->records) {
    if (job.is_stopped() && job.is_worth_showing()) add(job);
  }
  return jobs;
}

std::optional<std::string> ImportJobs::running_id() const {
  const auto table = table_.lock();
  return table->running ? std::optional(table->running->job_id) : std::nullopt;
}

bool ImportJobs::is_idle() const {
  const auto table = table_.lock();
  // A job let past still has its thread at work, so it keeps this false.
  return !table->running && table->unanswered.empty();
}

bool ImportJobs::is_copying() const {
  const auto table = table_.lock();
  const auto copies = [&](const std::string& job_id) {
    return std::ranges::any_of(table->records, [&](const JobRecord& job) {
      return job.id == job_id && (job.counts.card || job.counts.copy_files > 0);
    });
  };
  if (table->running && copies(table->running->job_id)) return true;
  return std::ranges::any_of(table->unanswered,
                             [&](const Job& job) { return copies(job->job_id); });
}

bool ImportJobs::run_while_idle(const std::function<void()>& work) {
  // Nothing waits while nothing runs, and only a start or a resumption makes a job run.
  const std::scoped_lock starting(starts_);
  // The table is not locked while `work` runs, so questions are answered; a start waits on
  // `starts_` until it returns.
  if (!is_idle()) return false;
  work();
  return true;
}

}  // namespace vorlen::import_ipc
