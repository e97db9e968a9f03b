/*
 * Starts a worker process for one pyramid, feeds it the picture and watches it to its end.
 * run_child sends the header and the source, and a Supervisor then polls the process, answers its
 * letters and holds the decode permit for it. The exit status becomes the outcome, unless the
 * supervisor gives up first. The process is stopped before its diagnostic is read and before
 * anything unfinished is discarded.
 */
#include "native/browse/tiles/worker_run.h"

#include "native/telemetry/surfaces.h"
#include "preview/gates/decode_permit.h"
#include "preview/gates/publish_gate.h"
#include "preview/tiles/pyramid_writer.h"

namespace vorlen::tile_protocol {
namespace {

using namespace std::chrono_literals;
using namespace preview;
using Kind = TileError::Kind;

// One wait for output lasts no longer than this, so cancelling and the deadline are looked at
// again about every 10 ms.
constexpr std::chrono::milliseconds supervision_slice = 10ms;

bool failed_as(const TileResult<void>& outcome, Kind kind) {
  return !outcome && outcome.error().kind == kind;
}

// Nothing for an end that is part of life.
std::optional<telemetry::RestartOutcome> sequel_of(const TileResult<void>& outcome) {
  if (is_worker_fault(outcome)) return telemetry::RestartOutcome::backoff;
  if (failed_as(outcome, Kind::cache)) return telemetry::RestartOutcome::next_request;
  return std::nullopt;
}

// Watches one worker until it ends, breaks the protocol, runs out of time or is no longer wanted.
class Supervisor {
 public:
  // The limit runs from here and is passed on to the wait for the permit, so time spent queueing
  // for a decode turn counts against the worker as well.
  Supervisor(platform::ChildProcess& child, Duration time_limit, const CancellationToken& cancel)
      : child_(child), deadline_(system_clock().now() + time_limit), cancel_(cancel) {}

  TileResult<void> supervise() {
    while (!child_.status()) {
      TRY(check_cancel(cancel_));
      if (system_clock().now() >= deadline_) return fail(Kind::timeout);
      for (const char word : listen(supervision_slice)) TRY(answer({&word, 1}));
    }
    // The exit status goes first: a worker that refused the header leaves the source unread, and
    // its own reason should win over the unsent bytes. Success with input still unsent is a fault.
    TRY(wire::outcome_of(child_.status()->code));
    if (!child_.has_sent_all()) return fail(Kind::worker);
    return {};
  }

  // What a worker that has ended said last.
  worker_diag::Diagnostic diagnostic() {
    listen(0ms);
    return worker_diag::parse_diag(errors_);
  }

 private:
  std::string listen(std::chrono::milliseconds limit) {
    platform::ChildProcess::Written written = child_.exchange(limit);
    errors_ += written.errors;
    // Only the last tail_bytes are kept, so a talkative worker cannot grow the text without bound.
    // While the text is shorter than that, the count to erase is 0.
    errors_.erase(0, errors_.size() - std::min(errors_.size(), worker_diag::tail_bytes));
    return std::move(written.output);
  }

  TileResult<void> answer(std::string_view word) {
    if (word == wire::release) {
      turn_.reset();
      return {};
    }
    // The exchange answers false the first time and true after that, so a second ask breaks the
    // protocol and a worker gets at most one permit.
    if (word != wire::ask || std::exchange(has_asked_, true)) return fail(Kind::worker);
    return grant_turn();
  }

  TileResult<void> grant_turn() {
    Result<DecodePermit, NotGranted> turn = DecodePermit::acquire_until(cancel_, deadline_);
    if (!turn) return fail(turn.error() == NotGranted::cancelled ? Kind::cancelled : Kind::timeout);
    turn_.emplace(std::move(*turn));
    child_.send(wire::grant);
    return {};
  }

  platform::ChildProcess& child_;
  Instant deadline_;
  CancellationToken cancel_;
  bool has_asked_ = false;
  // Given back on release, or else when the Supervisor goes, which in run_child is after the
  // process has been stopped.
  std::optional<DecodePermit> turn_;
  std::string errors_;
};

}  // namespace

bool is_worker_fault(const TileResult<void>& outcome) {
  return failed_as(outcome, Kind::timeout) || failed_as(outcome, Kind::worker);
}

TileResult<void> run_child(const WorkerLaunch& launch, const Path& store_root,
                           const std::string& key, const WorkerJob& job,
                           const CancellationToken& cancel) {
  // The worker has a gate of its own, which a clearing in this process knows nothing of.
  const publish_gate::Publishing publishing;
  const Bytes header = wire::Header{job.source.size(), job.orientation, job.find_embedded}.encode();
  platform::ChildProcess child =
      TRY(platform::ChildProcess::spawn(launch.program, {std::string(wire::flag), store_root, key})
              .or_error(Kind::worker));
  const telemetry::surfaces::WorkerScope scope;
  child.send(header);
  child.send(job.source);

  Supervisor supervisor(child, launch.time_limit, cancel);
  const TileResult<void> outcome = supervisor.supervise();
  // After a timeout or a cancel the process may still be running. It has to be gone before its
  // unfinished files are discarded, or it could go on writing them.
  const platform::ExitStatus status = child.stop();
  scope.exited({status.wait_status, failed_as(outcome, Kind::timeout), sequel_of(outcome),
                supervisor.diagnostic(), job.embedded_wanted});
  if (!outcome) discard_unfinished_pyramids(store_root, key, child.id());
  return outcome;
}

}  // namespace vorlen::tile_protocol
