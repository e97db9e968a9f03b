#pragma once

#include "handoff/ledger/link.h"
#include "handoff/writer/report.h"

// Writes a started job. It never replaces a file, never writes outside a destination, never
// publishes bytes that it has not read back, never changes an original, and never deletes a file
// that it did not make. However a run ends, the next one continues it.
//
// One job has at most one run or retry in the process; a second is `active_publisher`.
namespace vorlen::handoff {

// `paused_not_answering`: the job paused itself because a drive that it reads or writes is there
// but did not answer in time.
NAMED_ENUM(WriterStage, reading, publishing, reporting, failed, blocked_source_changed,
           paused_offline, paused_not_answering);

// The counts are of this run.
struct WriterProgress {
  WriterStage stage = WriterStage::reading;
  std::uint64_t logical_photos = 0;
  std::uint64_t physical_outputs = 0;
  std::uint64_t bytes_read = 0;
  std::uint64_t bytes_published = 0;
};

enum class Request {
  go_on,
  cancel,
  stop,  // Leaves the job `running`, to be resumed.
};

// Both are called on the runner's thread, and must not wait.
struct RunControl {
  std::function<Request()> request = [] { return Request::go_on; };
  std::function<void(const WriterProgress&)> progress = [](const WriterProgress&) {};
  // Without, every call to a drive is made on the runner's own thread with no limit, as a test
  // needs that stops the run by a throw at a disk call.
  bool through_drives = true;
  // After a run that gave up on a drive, once the last of its calls has ended and what the run
  // left publishing is settled: on the thread of that call, or the run's own where none was left.
  // It must not wait. Never called for a run that did not give up.
  std::function<void()> released;
};

// A failure that concerns one photo is recorded on its outputs, and a drive that is gone pauses the
// job; both are in the report, not errors. `now` stamps every change to the ledger. The run holds
// `ledger` for one call at a time, never across a call to a drive, and once it is closed the run
// ends at its next call to the ledger with `closed`, leaving the job `running`.
//
// Each read of an original and each write and look at a destination goes through its drive with a
// limit sized for what it moves (`drive_limit`). Once one has not answered within its limit, the
// run asks no drive anything more, pauses the job as a drive that is gone does, and ends. The call
// that did not answer goes on by itself with all that it uses, the job's turn to publish among
// them, so that no other run or retry of the job begins until it has ended. Once the last such
// call has ended, the outputs that the run left publishing, read back as written, are settled as
// the next run's recovery would settle them, through `ledger` while it is open: each is recorded
// as written where it has its name, so that a discard of the job finds it so. The rest stay as
// the ledger has them for the next run.
WriterResult<JobReport> run_job(const std::shared_ptr<const ledger::LedgerLink>& ledger,
                                const Destinations& destinations, const files::LibraryRoots& roots,
                                const JobManifest& manifest, const std::string& now,
                                const RunControl& control = {});
// The same over a connection that outlives the run.
WriterResult<JobReport> run_job(sqlite::Connection& db, const Destinations& destinations,
                                const files::LibraryRoots& roots, const JobManifest& manifest,
                                const std::string& now, const RunControl& control = {});

// Whether a run or retry of the job goes on in the process, or a call of one to a drive that did
// not answer in time has not yet ended.
bool has_publisher(std::string_view job_uid);

// Plans the failed and blocked outputs of one photo again. `seq` is one of them.
WriterResult<void> retry_output(sqlite::Connection& db, const Destinations& destinations,
                                const JobManifest& manifest, std::int64_t seq,
                                const std::string& now);
// The same with `ledger` held for one call at a time, never across a look at a folder.
WriterResult<void> retry_output(const std::shared_ptr<const ledger::LedgerLink>& ledger,
                                const Destinations& destinations, const JobManifest& manifest,
                                std::int64_t seq, const std::string& now);

}  // namespace vorlen::handoff
