#pragma once

#include <mutex>

#include "base/cancellation.h"
#include "base/failure.h"
#include "base/json/record.h"
#include "native/bridge/app.h"
#include "native/sample/pack/pack_root.h"

// The sample photo pack: a fixed set of photos that a new user can bring into a library, try the
// program on, and take out again. One service holds what the interface shows of it.
namespace vorlen::sample_ipc {

NAMED_ENUM(SamplePhase, idle, downloading, verifying, prepared, importing, ready, removed, offline,
           metered, disk, failed, cancelled, existing_library);

// Why a sample attempt ended in `failed`. A fixed category, so the interface can say what went
// wrong and telemetry can count it without any detail. Only `network` is a connection problem.
NAMED_ENUM(SampleFailure, network, server, verify, storage, in_use, import);

NAMED_ENUM(SampleErrorCode, busy, unavailable, removal_failed, unsupported_library);

struct SampleError {
  SampleErrorCode code = SampleErrorCode::unavailable;
  std::string message;  // Never the cause.
};
JSON_RECORD(SampleError, code, message);

inline Failure classify(const SampleError& error) {
  return Failure::expected(error.code == SampleErrorCode::busy ? ErrorCode::conflict
                                                               : ErrorCode::unavailable);
}

template <class T>
using SampleResult = Result<T, SampleError>;

// The error of every failure but those below.
SampleError error(SampleErrorCode code = SampleErrorCode::unavailable);
SampleError busy();
SampleError unsupported_library();

struct SampleStatus {
  SamplePhase phase = SamplePhase::idle;
  std::optional<SampleFailure> failure;  // Set only with `failed`.
  json::Decimal downloaded_bytes;
  json::Decimal total_bytes;
  std::uint32_t photo_count = pack::photo_count;
  bool automatic = false;  // Every run is the user's.
  // What the open library holds of the sample, as last derived.
  bool supported = false;
  std::optional<std::string> shoot_uid;
  bool shared = false;
  std::vector<json::Decimal> image_ids;
};
JSON_RECORD(SampleStatus, phase, failure, downloaded_bytes, total_bytes, photo_count, automatic,
            supported, shoot_uid, shared, image_ids);

// The phases in which work is under way and can be cancelled.
bool is_pending(SamplePhase phase);

// Set when pending work is to stop, and made anew when a run starts.
class CancelFlag {
 public:
  void clear();
  void set();
  bool is_set() const;
  // The token of the current run, which the download and the import poll.
  CancellationToken token() const;

 private:
  mutable std::mutex mutex_;
  CancellationToken token_;
};

class SampleService {
 public:
  struct Inner {
    SampleStatus status;
    std::optional<Path> catalog;  // Of the library that the current or last run was started for.
    std::optional<std::string> job;
    // A run's thread or a removal is at work; never both, never two.
    bool running = false;
    std::optional<SampleFailure> pending_failure;  // The first one recorded wins.
  };

  explicit SampleService(std::uint64_t pack_bytes) {
    inner_.lock()->status.total_bytes = json::Decimal(pack_bytes);
  }

  Locked<Inner> lock() { return inner_.lock(); }
  CancelFlag& cancel() { return cancel_; }

 private:
  Guarded<Inner> inner_;
  CancelFlag cancel_;
};

// The application's data folder.
SampleResult<Path> data(const App& app);
// The pack folder, opened afresh.
SampleResult<pack::PackRoot> root(const App& app);
using ::vorlen::fail;
// Records `failure` for the run that is ending, unless one was, and answers `error()`.
SampleError fail(App& app, SampleFailure failure);
// Sets the phase, with the recorded failure for `failed`, and sends the status.
void publish(App& app, SamplePhase phase);
// The same, but reports the run's outcome first when the phase changes.
void mark(App& app, SamplePhase phase);
void report_lifecycle(App& app, SamplePhase phase);
// Sends the status as it is.
void send_status(const App& app, const SampleStatus& status);
// The failure that a pack error stands for.
SampleFailure failure_of(const pack::Error& error);

// Creates the invitation of the library at `catalog`; false when it had one already.
IoResult<bool> claim_offer(const Path& data_folder, const Path& catalog);

}  // namespace vorlen::sample_ipc
