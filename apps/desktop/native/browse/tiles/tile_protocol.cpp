#include "native/browse/tiles/tile_protocol.h"

#include "base/log.h"
#include "native/telemetry/surfaces.h"

namespace vorlen::tile_protocol {
namespace {

using scheme::Refusal;

constexpr telemetry::surfaces::ServiceScope previews(telemetry::ServiceKind::preview_pipeline);

Refusal queue_full() {
  return Refusal{503, "busy", "Tile queue is full"}.in_json();
}

struct TileCancelRequest {
  std::string image_id;  // With ":raw" appended for the RAW picture.
};
JSON_RECORD(TileCancelRequest, image_id);

struct TileCancelResult {
  std::uint32_t cancelled = 0;
};
JSON_RECORD(TileCancelResult, cancelled);

NAMED_ENUM(TileErrorCode, bad_request);

struct TileCommandError {
  TileErrorCode code = TileErrorCode::bad_request;
  std::string message;
};
JSON_RECORD(TileCommandError, code, message);

Failure classify(const TileCommandError&) {
  return Failure::defect(ErrorCode::invalid_input);
}

Result<TileCancelResult, TileCommandError> tile_cancel(TileProtocolState& tiles,
                                                       const TileCancelRequest& request) {
  const std::optional<PictureId> picture = PictureId::parse(request.image_id);
  if (!picture) return fail(TileCommandError{.message = "Invalid image id"});
  const std::uint32_t cancelled = tiles.cancel(*picture);
  if (cancelled > 0)
    telemetry::surfaces::emit(telemetry::events::tile_requests_cancelled(cancelled));
  return TileCancelResult{cancelled};
}

}  // namespace

void TileProtocolState::set_store_if_unset(std::shared_ptr<preview::TileStore> store) {
  const auto current = store_.lock();
  if (!*current) *current = std::move(store);
}

void TileProtocolState::handle(const platform::SchemeRequest& request, const scheme::Reply& reply) {
  const Result<TileRequest, Refusal> parsed = TileRequest::parse(request);
  if (!parsed) return reply.send(parsed.error().in_json().response());

  const Flight flight{*parsed, {}, reply};
  in_flight_.lock()->emplace(parsed->picture, flight.cancel);
  const bool accepted = planner_.submit(scheme::as_job(JobKind::tile, [this, flight] {
    if (const auto queued = dispatch(flight); !queued) finish(flight, queued.error().response());
  }));
  if (!accepted) finish(flight, queue_full().response());
}

Result<void, Refusal> TileProtocolState::dispatch(const Flight& flight, bool reopened) {
  const std::shared_ptr<preview::TileStore> store = store_.copy();
  if (!store) return fail(Refusal{503, "no_store", "Tile store unavailable"}.in_json());
  const TileRequest& request = flight.request;
  TileJob job = TRY(TileJob::plan(catalog_, request,
                                  TRY(scheme::lookup_record(catalog_, request.picture.image_id)),
                                  store, undevelopable_.copy()));

  // What is kept is served without the photo's folder, which may have to open again first.
  const bool is_cold = job.needs_build();
  if (is_cold && !reopened && plan_once_open(flight, job)) return {};
  if (!is_cold || reopened) {
    scheme::PhotoSource photo = job.photo();
    (void)scheme::find_root(photo);
    job.set_photo(std::move(photo));
  }
  if (is_cold && !job.photo().root) return fail(job.photo().root_refusal());
  TRY(queue(flight, job, is_cold ? Lane::cold : Lane::warm));
  if (!is_cold && job.shows_descriptor() && job.photo().root) look_again(job);
  return {};
}

bool TileProtocolState::plan_once_open(const Flight& flight, TileJob& job) {
  scheme::PhotoSource photo = job.photo();
  const bool told_later = scheme::find_root(
      photo, [this, alive = alive_, flight](const files::SourceResult<files::RootHandle>& opened) {
        // Under the lock, so that the end of this state waits for the request to be handed on.
        const auto here = alive->lock();
        if (!*here) return;
        if (!opened) {
          const bool not_answering =
              opened.error().kind == files::SourceGuardError::Kind::root_not_answering;
          return finish(
              flight, (not_answering ? Refusal::drive_not_answering() : Refusal::root_unavailable())
                          .response());
        }
        const bool accepted = planner_.submit(scheme::as_job(JobKind::tile, [this, flight] {
          if (const auto queued = dispatch(flight, true); !queued) {
            finish(flight, queued.error().response());
          }
        }));
        if (!accepted) finish(flight, queue_full().response());
      });
  job.set_photo(std::move(photo));
  return told_later;
}

// A pyramid found kept may be discarded while its request waits, by a look that found its original
// changed: the request then goes on to the builds rather than being refused for want of it.
Result<void, Refusal> TileProtocolState::queue(const Flight& flight, const TileJob& job,
                                               Lane lane) {
  Task run = scheme::as_job(JobKind::tile, [this, flight, job, lane] {
    if (lane == Lane::warm && job.needs_build()) {
      if (const auto queued = queue(flight, job, Lane::cold); !queued) {
        finish(flight, queued.error().response());
      }
      return;
    }
    const TileJob::LookAtOriginal look = before_build_.copy();
    if (lane == Lane::cold && !flight.cancel.is_cancelled()) {
      if (const auto read = job.read_ahead(builder_, flight.cancel, look)) {
        if (build_once_read(flight, job, *read)) return;
      }
    }
    finish(flight, job.run(lane == Lane::cold ? &builder_ : nullptr, flight.cancel, look));
  });
  const TileRequest& request = flight.request;
  const bool accepted = lane == Lane::cold
                            ? cold_.submit({request.picture.image_id, request.prefetch,
                                            flight.cancel, std::move(run)})
                            : warm_.submit(std::move(run));
  if (!accepted) return fail(queue_full());
  return {};
}

// Waits for the read, for a place on the drive for it, or for the catalog's judgement of the
// original, on a thread of its own, which holds nothing else, and then queues the build again,
// which goes on from there; meanwhile the one thread that builds goes on to the next request. The
// read is waited for as a build waits for it: for as long as it makes progress, and a place within
// the patience for the drive, until the request is called off.
bool TileProtocolState::build_once_read(const Flight& flight, const TileJob& job,
                                        const IsolatedBuilder::ReadUnderWay& read) {
  auto waiter = Thread::spawn("vrn-tile-read", [this, alive = alive_, flight, job, read] {
    const files::Drive::Ended ended = read.wait(flight.cancel);
    // Under the lock, so that the end of this state waits for the request to be handed on.
    const auto here = alive->lock();
    if (!*here) return;
    switch (ended) {
      case files::Drive::Ended::in_time:
        if (const auto queued = queue(flight, job, Lane::cold); !queued) {
          finish(flight, queued.error().response());
        }
        return;
      case files::Drive::Ended::not_answering:
        return finish(
            flight,
            Refusal{504, "drive_not_answering", "Tile request failed"}.in_json().response());
      case files::Drive::Ended::cancelled:
        return finish(flight,
                      Refusal{503, "cancelled", "Tile request cancelled"}.in_json().response());
    }
  });
  if (!waiter) return false;
  waiter->detach();
  return true;
}

// A pyramid that is kept was built from the original as it was then. Each time the loupe shows it
// at 100 %, the original is looked at again after the answer, behind the builds that read the
// drives, and the photo's pictures are made again if it changed since. It gives way to any photo
// that the user asks for, as a prefetch does; once its turn comes, it waits on the drive on a
// thread of its own, so that the one thread that builds never waits for it.
void TileProtocolState::look_again(const TileJob& job) {
  const TileJob::LookAtOriginal look = before_build_.copy();
  if (!look) return;
  const CancellationToken cancel;
  const bool queued = cold_.submit(
      {job.image_id(), true, cancel, scheme::as_job(JobKind::tile, [job, look, cancel] {
         if (cancel.is_cancelled()) return;
         auto looking = Thread::spawn("vrn-tile-look",
                                      [job, look, cancel] { job.look_at_original(look, cancel); });
         if (looking) {
           looking->detach();
         } else {
           log_line("original of photo {} not looked at again: no thread", job.image_id());
         }
       })});
  if (!queued) log_line("original of photo {} not looked at again: queue full", job.image_id());
}

void TileProtocolState::finish(const Flight& flight, platform::SchemeResponse response) {
  std::erase_if(*in_flight_.lock(),
                [&](const auto& entry) { return entry.second == flight.cancel; });
  flight.reply.send(std::move(response));
}

std::uint32_t TileProtocolState::cancel(PictureId picture) {
  const auto in_flight = in_flight_.lock();
  const auto [first, last] = in_flight->equal_range(picture);
  std::for_each(first, last, [](const auto& entry) { entry.second.cancel(); });
  return static_cast<std::uint32_t>(std::distance(first, last));
}

void TileProtocolState::forget_photo(std::string_view uid) {
  const std::shared_ptr<preview::TileStore> store = store_.copy();
  if (!store) return;
  for (const std::string& key : TileJob::keys_of(uid)) {
    if (!store->discard(key)) previews.failed(Failure::expected(ErrorCode::io));
  }
}

void add_commands(bridge::CommandTable& table) {
  COMMAND(table, sync, tile_cancel, "request");
  table.document("tile_cancel",
                 "Sent when a loupe or compare pane leaves a photo: its tiles that wait or are "
                 "being made stop before their next costly step and before anything reaches the "
                 "cache. Answers how many requests were stopped.");
}

}  // namespace vorlen::tile_protocol
