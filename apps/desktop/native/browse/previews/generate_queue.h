#pragma once

#include <deque>
#include <map>

#include "base/cancellation.h"
#include "base/worker_pool.h"
#include "files/drive.h"

namespace vorlen::image_protocol {

// Makes the previews that the store lacks, on a few threads, in order of arrival; but a job whose
// request has been cancelled, because the page no longer shows its photo, leaves the queue at once.
// No drive has more than `per_drive` of the threads: a job whose drive has them all waits in the
// queue, not on a thread, and the jobs behind it for other drives go ahead of it. What else a job
// waits on, such as the cloud, may be given a budget of its own, which is capped as a drive is.
class GenerateQueue {
 public:
  // Whose threads a job takes: a drive, or a budget apart from any drive's.
  using Budget = std::shared_ptr<const void>;
  static Budget new_budget() { return std::make_shared<const char>(); }

  struct Job {
    CancellationToken cancel;
    Task run;                 // Runs even when cancelled, so that it can say so.
    Budget budget = nullptr;  // The drive whose original it reads, or another budget, if any.
  };

  GenerateQueue(std::string name, std::size_t threads, std::size_t per_drive, std::size_t capacity,
                WorkerPool::Options options)
      : per_drive_(per_drive),
        capacity_(capacity),
        threads_(std::move(name), threads, WorkerPool::unbounded, options) {}

  // Answers false, and drops the job, when the queue is full or no thread can be had. A job that
  // is already cancelled runs on this thread.
  [[nodiscard]] bool submit(Job job);
  // Takes the cancelled jobs out of the queue and runs them on this thread; those under way see
  // their token themselves.
  void drop_cancelled();

  // A job's turn on its drive, which the job keeps past the end of its `run` for work that goes on
  // elsewhere, such as on the drive's own thread: given back once its last copy goes, which must
  // be before the queue goes.
  using Turn = std::shared_ptr<const void>;
  // Called within a job's `run`, on its thread: the job's thread is free once `run` returns, and
  // its turn stays taken until what this answers goes.
  static Turn keep_turn();

 private:
  struct Waiting {
    std::deque<Job> jobs;
    std::map<const void*, std::size_t> running;  // Threads that each budget has.
    std::size_t owed = 0;  // Turns that found only jobs whose drives had all theirs.
  };

  // The job that runs on this thread, and whether it keeps its turn.
  struct Running {
    GenerateQueue* queue;
    const void* budget;
    bool kept = false;
  };
  static thread_local Running* running_here_;

  void run_next();
  // Finishes the turn of a job of `budget`, giving back the turns that waited for it.
  void finish(const void* budget);

  const std::size_t per_drive_;
  const std::size_t capacity_;
  Guarded<Waiting> waiting_;
  WorkerPool threads_;  // A turn each, which takes the first job whose drive has a thread free.
};

}  // namespace vorlen::image_protocol
