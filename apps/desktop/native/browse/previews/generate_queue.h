#pragma once

#include <deque>

#include "base/cancellation.h"
#include "base/worker_pool.h"

namespace vorlen::image_protocol {

// Makes the previews that the store lacks, on a few threads, in order of arrival; but a job whose
// request has been cancelled, because the page no longer shows its photo, leaves the queue at once.
class GenerateQueue {
 public:
  struct Job {
    CancellationToken cancel;
    Task run;  // Runs even when cancelled, so that it can say so.
  };

  GenerateQueue(std::string name, std::size_t threads, std::size_t capacity,
                WorkerPool::Options options)
      : capacity_(capacity), threads_(std::move(name), threads, WorkerPool::unbounded, options) {}

  // Answers false, and drops the job, when the queue is full or no thread can be had. A job that
  // is already cancelled runs on this thread.
  [[nodiscard]] bool submit(Job job);
  // Takes the cancelled jobs out of the queue and runs them on this thread; those under way see
  // their token themselves.
  void drop_cancelled();

 private:
  void run_next();

  const std::size_t capacity_;
  Guarded<std::deque<Job>> waiting_;
  WorkerPool threads_;  // A turn each, which takes the job in front.
};

}  // namespace vorlen::image_protocol
