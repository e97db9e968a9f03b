#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "base/guarded.h"
#include "base/listeners.h"
#include "native/import/jobs/job_table.h"

namespace vorlen::import_ipc {

// The imports of the open library: one runs, on a thread of its own, up to eight wait, and those
// that stopped stay until they are resumed or discarded. Every change is also written to the job's
// record in the catalog.
//
// A read of a source that has stopped answering does not return, so no check of a cancel comes. A
// running job that has told nothing for `silence_limit`, or that has not ended `cancel_limit` after
// a cancel, is therefore taken as one whose source does not answer: it says so, and the queue goes
// on past it with the next job of another source. It ends once its source answers or is pulled.
//
// Locks are taken in this order: the starts, the table, the pending undos, the catalog. A start
// is prepared, and a job resumed or a shoot removed, under the starts' lock only, so that a look
// at the jobs never waits for a drive that the preparation looks at. A reset does not take it.
class ImportJobs {
 public:
  using Preparation = std::function<BoundaryResult<PreparedStart>()>;

  static constexpr Duration silence_limit = std::chrono::minutes(2);
  static constexpr Duration cancel_limit = std::chrono::seconds(10);
  // How often a running job is looked at, on the clock of its environment.
  static constexpr Duration watch_period = std::chrono::seconds(1);
  using ResumePreparation =
      std::function<BoundaryResult<PreparedStart>(const import::record::StoredJob&)>;

  // Waits for the running job, which it cancels.
  ~ImportJobs();

  // Runs or queues what `prepare` registers, and answers the job's id. `prepare` is called only if
  // there is room, and no other start, resumption or removal of a shoot runs meanwhile. A job whose
  // library is left meanwhile stays in that library, interrupted, as the reset left the others.
  BoundaryResult<std::string> start_with(const JobHost& host, std::string label,
                                         const Preparation& prepare);
  // Runs a stopped job again under its id. `prepare` may take long, and no lock is held meanwhile.
  BoundaryResult<void> resume(const JobHost& host, const std::string& job_id,
                              const ResumePreparation& prepare);
  // Answers false for a job that has stopped already. A running one ends with its batch, or once
  // its source answers.
  BoundaryResult<bool> cancel(const std::string& job_id);
  // Closes a stopped job for good.
  BoundaryResult<void> discard(import::ImportEnv& env, const std::string& job_id);

  // An eject of the job's card begins; its answer comes with `note_eject`.
  void begin_eject(const std::string& job_id);
  // Adds to the reports of the jobs that imported these photos what their first preview found, one
  // of the problems that `import::is_noted_by_preview` names, and answers the events that tell of
  // it.
  std::vector<JobProgress> note_preview_problem(import::ImportEnv& env,
                                                const std::vector<std::string>& uids,
                                                import::ProblemKind kind);
  // Adds to a completed job what came of ejecting its card, and answers the event that says so.
  std::optional<JobProgress> note_eject(const std::string& job_id, const EjectAnswer& answer);
  struct CardJob {
    std::string job_id;
    std::uint64_t seq = 0;
  };
  // The completed jobs that copied all of a card, or all of a folder within one, as they stand now.
  std::vector<CardJob> verified_cards();
  // Notes whether the card of a job as it stood is in, unless the job has moved on or an eject of
  // the card is under way: a card that went is "already_removed", and one that is back has no
  // answer to an eject and is `card_back`, as is one that a job of an earlier run finds in.
  // Answers the event that says so, if anything changed.
  // A job restored with its library, as after another library was open, is of a card that is back
  // unless the card `stayed_in` since its copy was last noted.
  std::optional<JobProgress> note_card_in(const CardJob& card, bool is_in, bool stayed_in = false);
  // Whether the card of `copy`, named by its library's catalog and its record there, has stayed in
  // since that copy was last noted in, whichever libraries were opened meanwhile; notes it in now.
  bool note_stayed_in(const std::string& volume_uuid, const std::string& copy);
  // Forgets every copy of the cards that `is_out` says went.
  void note_cards_out(const std::function<bool(const std::string& volume_uuid)>& is_out);
  // Notes how many photo files of a card that is back seem not to be in the library, as a read
  // of the card found them, unless the job has moved on.
  std::optional<JobProgress> note_card_read(const CardJob& card, std::uint64_t unknown);
  // Forgets an eject refused because a copy read from the card, once none does.
  std::optional<JobProgress> note_copy_ended(const CardJob& card);

  // Looks at one job with the table locked.
  template <class Look>
  auto inspect(const std::string& job_id, Look look)
      -> BoundaryResult<std::decay_t<std::invoke_result_t<Look, const JobRecord&>>> {
    const auto table = table_.lock();
    return look(*TRY(find(*table, job_id)));
  }
  BoundaryResult<JobProgress> status(const std::string& job_id);
  std::optional<import::record::JobId> database_job_id(const std::string& job_id);
  std::optional<import::record::JobId> completed_record_id(const std::string& job_id);
  // The running job, the waiting ones in their order, then the stopped ones worth showing.
  std::vector<RunningJobDto> list(import::ImportEnv& env);

  std::optional<std::string> running_id() const;
  // Whether nothing runs, not even a job whose source does not answer, and so nothing waits.
  bool is_idle() const;
  // Whether a copy off a card or folder runs, or hangs on a source that does not answer: the one
  // work whose source may hold the only copy of what it has yet to copy.
  bool is_copying() const;
  // Lets the queue go past the running job if its source has stopped answering. A running job's
  // watch calls this every `watch_period`, and so does a start.
  void notice_unanswered();
  // Runs `work` unless a job is running, and keeps any from starting meanwhile.
  bool run_while_idle(const std::function<void()>& work);

  // For when the library goes: stops and forgets every job without touching its record, so that it
  // comes back as interrupted, and tells of each one that was running or waiting that it has been.
  void reset();
  // Returns once no job's thread is left.
  void wait_for_threads();

  // The user has started an import of their own. Run without a lock held.
  Listeners<> on_own_import_started;

 private:
  using Job = JobTable::Job;
  // Events that were made under the lock, to be sent after it.
  using Announcements = std::vector<std::pair<Job, JobProgress>>;

  static BoundaryResult<JobRecord*> find(JobTable& table, std::string_view job_id);
  // Stops the running job and empties the table, which it answers.
  JobTable forget_all();
  static void announce(const Announcements& announcements);

  std::string next_id();
  void ensure_restored(JobTable& table, import::ImportEnv& env);
  BoundaryResult<import::record::JobId> check_resumable(JobTable& table, std::string_view job_id);

  bool admit(JobTable& table, const Job& job, Announcements& announcements);
  bool spawn_job(JobTable& table, const Job& job);
  // Runs `work` on a thread that `wait_for_threads` waits for. Call with the table locked.
  bool spawn_counted(std::string_view name, std::function<void()> work);
  void let_past_unanswered(JobTable& table, Announcements& announcements);
  void run_job(const Job& job);
  void on_progress(const Job& job, const import::ImportProgress& progress);
  void on_end(const Job& job, import::ImportResult<import::ImportSummary> result);
  void start_next(JobTable& table, Announcements& announcements);

  void take_back(const Runnable& job);
  void retry_pending_cleanups();

  std::mutex starts_;
  Guarded<JobTable> table_;
  std::uint64_t last_id_ = 0;  // Under the table's lock.
  std::uint64_t resets_ = 0;   // The same: which library's jobs the table holds.
  Guarded<std::vector<Undo>> pending_undos_;
  // By the card's volume id, the copies noted while it stayed in. Beyond any library's opening, as
  // a card is.
  Guarded<std::map<std::string, std::set<std::string>>> cards_in_;
  Guarded<std::size_t> threads_;
  std::condition_variable thread_ended_;
};

}  // namespace vorlen::import_ipc
