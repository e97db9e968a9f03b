/*
 * Moves the sample status from phase to phase and turns each outcome into what the interface,
 * telemetry and callers get. A failing step records its reason with `fail`; `mark` then reports a
 * changed phase and hands over to `publish`, which moves the reason into the status. That order
 * matters, because the report reads the pending reason that publishing uses up. The service's lock
 * guards this state, while the cancel flag has a mutex of its own.
 */
#include "native/sample/sample_service.h"

#include "base/hash.h"
#include "files/dir.h"
#include "native/telemetry/capture.h"
#include "native/telemetry/surfaces.h"
#include "native/telemetry/vocabulary/events.h"

namespace vorlen::sample_ipc {
namespace {

constexpr std::string_view try_again = "The sample operation could not finish. Try again.";

struct Lifecycle {
  telemetry::SampleLibraryAction action;
  std::optional<telemetry::SampleLibraryReason> reason;
};

// Matches the two enums by name, so a failure whose name telemetry does not have is counted as
// `import`.
telemetry::SampleLibraryReason reason_of(SampleFailure failure) {
  return from_name<telemetry::SampleLibraryReason>(name_of(failure))
      .value_or(telemetry::SampleLibraryReason::import);
}

// Phases that are not an outcome, such as `downloading`, give nothing, and `report_lifecycle` then
// captures no event.
std::optional<Lifecycle> lifecycle_of(SamplePhase phase, std::optional<SampleFailure> failure) {
  using enum telemetry::SampleLibraryAction;
  using Reason = telemetry::SampleLibraryReason;
  switch (phase) {
    case SamplePhase::ready: return Lifecycle{added, std::nullopt};
    case SamplePhase::removed: return Lifecycle{removed, std::nullopt};
    case SamplePhase::offline: return Lifecycle{download_failed, Reason::offline};
    case SamplePhase::disk: return Lifecycle{download_failed, Reason::disk};
    case SamplePhase::cancelled: return Lifecycle{download_failed, Reason::cancelled};
    case SamplePhase::existing_library: return Lifecycle{download_failed, Reason::existing_library};
    case SamplePhase::failed:
      return Lifecycle{download_failed, failure ? reason_of(*failure) : Reason::import};
    default: return std::nullopt;
  }
}

// Without a recorded reason, as when an exception ended the run before any step noted one, the
// failure counts as an internal defect.
Failure service_failure(std::optional<SampleFailure> failure) {
  if (!failure) return Failure::defect(ErrorCode::internal);
  switch (*failure) {
    case SampleFailure::network: return Failure::expected(ErrorCode::network);
    case SampleFailure::server: return Failure::defect(ErrorCode::unavailable);
    case SampleFailure::verify: return Failure::defect(ErrorCode::corrupt_data);
    case SampleFailure::storage: return Failure::defect(ErrorCode::io);
    case SampleFailure::in_use: return Failure::expected(ErrorCode::conflict);
    case SampleFailure::import: return Failure::defect(ErrorCode::internal);
  }
  return Failure::defect(ErrorCode::internal);
}

}  // namespace

SampleError error(SampleErrorCode code) {
  return {code, std::string(try_again)};
}

SampleError busy() {
  return error(SampleErrorCode::busy);
}

SampleError unsupported_library() {
  return {SampleErrorCode::unsupported_library, "Sample photos are available in new libraries."};
}

bool is_pending(SamplePhase phase) {
  return phase == SamplePhase::downloading || phase == SamplePhase::verifying ||
         phase == SamplePhase::prepared || phase == SamplePhase::importing;
}

// Puts a new token in place instead of reviving the old one, so a token handed out earlier stays
// cancelled if it was.
void CancelFlag::clear() {
  const std::scoped_lock lock(mutex_);
  token_ = CancellationToken();
}

void CancelFlag::set() {
  const std::scoped_lock lock(mutex_);
  token_.cancel();
}

bool CancelFlag::is_set() const {
  return token().is_cancelled();
}

// The mutex is held only for the copy. A caller that took its copy before `clear` is not reached
// by a later `set`, so a run takes its token after the start has cleared the flag.
CancellationToken CancelFlag::token() const {
  const std::scoped_lock lock(mutex_);
  return token_;
}

SampleResult<Path> data(const App& app) {
  if (!app.data_folder()) return fail(error());
  return *app.data_folder();
}

SampleResult<pack::PackRoot> root(const App& app) {
  return pack::PackRoot::open(TRY(data(app))).or_error(error());
}

// Only records: the phase stays as it is until the run's end calls `mark`. The lock is not held on
// return, which lets callers go on to functions that lock the service again.
SampleError fail(App& app, SampleFailure failure) {
  auto inner = app.state<SampleService>().lock();
  if (!inner->pending_failure) inner->pending_failure = failure;
  return error();
}

void send_status(const App& app, const SampleStatus& status) {
  app.emit(status);
}

// Copies the status under the lock and sends the copy once the lock is released, so sending never
// holds up others who need the service.
void publish(App& app, SamplePhase phase) {
  const SampleStatus status = [&] {
    auto inner = app.state<SampleService>().lock();
    inner->status.phase = phase;
    // Any phase but `failed` drops the pending reason, so it cannot turn up in a later failure.
    inner->status.failure = phase == SamplePhase::failed
                                ? std::exchange(inner->pending_failure, std::nullopt)
                                : std::nullopt;
    inner->pending_failure.reset();
    return inner->status;
  }();
  send_status(app, status);
}

// A phase that is already set is sent again but not reported again. A run that ends in `cancelled`
// after the phase already became `cancelled` thus gives a second status and no second telemetry
// event.
void mark(App& app, SamplePhase phase) {
  const bool changes = app.state<SampleService>().lock()->status.phase != phase;
  if (changes) report_lifecycle(app, phase);
  publish(app, phase);
}

void report_lifecycle(App& app, SamplePhase phase) {
  const auto [automatic, failure] = [&] {
    const auto inner = app.state<SampleService>().lock();
    // Before publishing, the reason is still pending; the status's own reason serves when none is.
    return std::pair(inner->status.automatic,
                     inner->pending_failure ? inner->pending_failure : inner->status.failure);
  }();
  // Only `failed` counts as a failure of the service. Being offline, short of disk space or
  // cancelled is captured as an outcome below and nothing more.
  if (phase == SamplePhase::failed) {
    telemetry::surfaces::ServiceScope(telemetry::ServiceKind::sample_library)
        .failed(service_failure(failure));
  }
  if (const std::optional<Lifecycle> lifecycle = lifecycle_of(phase, failure)) {
    telemetry::capture_host_if_enabled(
        telemetry::events::sample_library(lifecycle->action, automatic, lifecycle->reason));
  }
}

// A cancelled download is recorded as `network`, but with the cancel flag set the run ends in
// `cancelled` or `existing_library`, and `publish` drops the reason there.
SampleFailure failure_of(const pack::Error& error) {
  using Kind = pack::Error::Kind;
  switch (error.kind) {
    case Kind::cancelled: return SampleFailure::network;
    case Kind::mismatch:
    case Kind::zip: return SampleFailure::verify;
    // An HTTP status means that the host did answer, so the fault is put on the server; without
    // one the connection failed.
    case Kind::http: return error.http_status ? SampleFailure::server : SampleFailure::network;
    case Kind::unsafe:
    case Kind::io:
    case Kind::json: return SampleFailure::storage;
  }
  return SampleFailure::storage;
}

// The file's existence is the whole record. Its name is the hash of the canonical path, so two
// spellings of one library's path share an invitation, and creating it exclusively lets just one
// of two simultaneous callers get true.
IoResult<bool> claim_offer(const Path& data_folder, const Path& catalog) {
  const Path canonical = TRY(files::canonical(catalog));
  const std::string name = sha256_hex(ByteView(canonical.native()));
  const files::Dir invitations = TRY(files::Dir::create_all(data_folder / "sample-invitations"));
  IoResult<files::File> created = invitations.create_new(name);
  if (!created) {
    if (created.error().kind == IoErrorKind::already_exists) return false;
    return fail(created.error());
  }
  // Synced before answering true, so an offer that was shown is not forgotten after a crash.
  TRY(created->sync());
  return true;
}

}  // namespace vorlen::sample_ipc
