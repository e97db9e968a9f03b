#include "native/browse/previews/image_protocol.h"

#include <algorithm>
#include <charconv>

#include "base/log.h"
#include "base/text.h"
#include "files/pinned_source.h"
#include "import/exif/same_photo.h"
#include "native/browse/previews/changed_originals.h"
#include "native/telemetry/capture.h"
#include "native/telemetry/surfaces.h"
#include "preview/gates/worker_permit.h"
#include "preview/scheduler/upgrade_backlog.h"
#include "preview/store/generate.h"

namespace vorlen::image_protocol {
namespace {

using namespace preview;
using platform::SchemeResponse;
using scheme::PhotoSource;
using scheme::Refusal;

constexpr telemetry::surfaces::ServiceScope pipeline(telemetry::ServiceKind::preview_pipeline);

// A RAW read off a slow share and decoded takes a few seconds; one that has gone this long without
// a piece of its original is on a drive that does not answer. It goes on by itself, and no longer
// keeps a thread.
constexpr auto drive_patience = std::chrono::seconds(10);
// A quick preview off a drive that answers is made well within this; a making still under way by
// then waits on a drive that is slow or stalled, and gives its permit back so that drives which
// hang can't hold every permit and keep the photos of the others waiting.
constexpr auto stall_patience = std::chrono::seconds(2);
// A let-go folder's opening again tells its askers within its own limit; this only answers a
// request whose answer the opening would owe for longer.
constexpr auto reopen_backstop = std::chrono::seconds(10);
// A making given up on may still publish long after its photo left the catalog; past this, or this
// many removals, it leaves a preview that nothing shows.
constexpr auto removed_memory = std::chrono::hours(1);

// Answers what a making owed. Its turn on the queue, the request's place among those in flight and
// the rest of its job go first: whoever waits for the answer may end the state once it has it.
template <class Owed>
void answer(std::optional<Owed>& owed, SchemeResponse response) {
  const scheme::Reply reply = owed->job.reply;
  owed.reset();
  reply.send(std::move(response));
}

// A full preview may be kept by the page, a thumb never.
SchemeResponse not_modified(const PreviewRequest& request, std::uint64_t generation) {
  const bool may_keep = request.key.kind == PreviewKind::full;
  return {304,
          {{"cache-control", may_keep ? "private, max-age=31536000, immutable" : "no-store"},
           {"etag", request.entity_tag(generation)}}};
}

SchemeResponse jpeg_response(const PreviewRequest& request, std::uint64_t generation, Bytes jpeg) {
  SchemeResponse response{200, not_modified(request, generation).headers, std::move(jpeg)};
  response.headers["content-type"] = "image/jpeg";
  response.headers["access-control-allow-origin"] = "*";
  return response;
}

std::optional<std::string> source_extension(const PhotoSource& photo) {
  const std::string dotted = Path(photo.relative_path).extension();
  if (dotted.empty()) return std::nullopt;
  const std::string extension = text::ascii_lower(dotted.substr(1));
  const bool is_plain = extension.size() <= 8 && std::ranges::all_of(extension, text::is_alnum);
  return is_plain ? std::optional(extension) : std::nullopt;
}

auto refused_as(const char* message, const PhotoSource& photo) {
  return [message, &photo](const StoreError& error) {
    return Refusal{500, error.diagnostic, message, source_extension(photo)};
  };
}

// A thumb that the store would not take is shown all the same: it is no reason to make the photo
// from its original, which may not even be connected.
void note_unkept_thumb(const StoreError& error) {
  log_line("preview thumb not kept: {}", error.diagnostic);
  pipeline.failed(error.io_error ? classify(*error.io_error) : Failure::expected(ErrorCode::io));
}

// What the store has or can derive. A full preview that gives no thumb counts as none, so that the
// thumb is made from the original.
StoreResult<std::optional<Bytes>> read_cached_variant(const PreviewStore& store,
                                                      const PreviewKey& key) {
  std::optional<Bytes> stored = TRY(store.read(key));
  if (stored || key.kind == PreviewKind::full) return stored;
  StoreResult<std::optional<DerivedThumb>> derived =
      derive_thumb_to_show(store, key.uid, key.variant);
  if (!derived) {
    pipeline.failed(Failure::expected(ErrorCode::decode));
    return std::nullopt;
  }
  if (!*derived) return std::nullopt;
  if (const StoreResult<void>& kept = (*derived)->kept; !kept) {
    // The photo has just left the catalog: there is nothing to show.
    if (kept.error().kind == StoreError::Kind::removed) return std::nullopt;
    note_unkept_thumb(kept.error());
  }
  return std::move((*derived)->jpeg);
}

Refusal queue_full() {
  return {503, "busy", "preview queue is full"};
}

Refusal cancelled() {
  return {503, "cancelled", "preview request cancelled"};
}

SchedulerResult<std::uint64_t> remove_from_backlog(const PreviewStore& store,
                                                   std::span<const std::string> uids) {
  return TRY(UpgradeBacklog::open(store)).remove_uids(uids);
}

struct PreviewCancelRequest {
  // As the page asked for them: "/preview/<id>/<uid>/<size>", with their query.
  std::vector<std::string> paths;
};
JSON_RECORD(PreviewCancelRequest, paths);

struct PreviewCancelResult {
  std::uint32_t cancelled = 0;
};
JSON_RECORD(PreviewCancelResult, cancelled);

NAMED_ENUM(PreviewCommandErrorCode, bad_request);

struct PreviewCommandError {
  PreviewCommandErrorCode code = PreviewCommandErrorCode::bad_request;
  std::string message;
};
JSON_RECORD(PreviewCommandError, code, message);

Failure classify(const PreviewCommandError&) {
  return Failure::defect(ErrorCode::invalid_input);
}

struct PreviewCheckRequest {
  std::string image_id;
};
JSON_RECORD(PreviewCheckRequest, image_id);

struct PreviewCheckResult {
  bool changed = false;
};
JSON_RECORD(PreviewCheckResult, changed);

Result<PreviewCheckResult, PreviewCommandError> preview_check_original(
    ImageProtocolState& previews, const PreviewCheckRequest& request) {
  std::int64_t image_id = 0;
  const std::string_view id = request.image_id;
  const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), image_id);
  if (error != std::errc() || end != id.data() + id.size() || image_id < 1) {
    return fail(PreviewCommandError{.message = "Not a photo id: " + request.image_id});
  }
  return PreviewCheckResult{previews.check_original(image_id)};
}

// All of them or none, so that a path that is not one leaves nothing half done.
Result<PreviewCancelResult, PreviewCommandError> preview_cancel(
    ImageProtocolState& previews, const PreviewCancelRequest& request) {
  std::vector<PreviewRequest> wanted_no_more;
  for (const std::string& path : request.paths) {
    const Result<PreviewRequest, Refusal> parsed =
        PreviewRequest::parse(platform::SchemeRequest::from_url("vrn://localhost" + path));
    if (!parsed || !path.starts_with('/')) {
      return fail(PreviewCommandError{.message = "Not a preview path: " + path});
    }
    wanted_no_more.push_back(*parsed);
  }
  PreviewCancelResult result;
  for (const PreviewRequest& preview : wanted_no_more) result.cancelled += previews.cancel(preview);
  return result;
}

}  // namespace

// Leaves the requests in flight with the last copy of its job.
class ImageProtocolState::Flight {
 public:
  Flight(Guarded<InFlight>& in_flight, InFlight::iterator entry)
      : in_flight_(in_flight), entry_(entry) {}
  Flight(const Flight&) = delete;
  Flight& operator=(const Flight&) = delete;
  ~Flight() { in_flight_.lock()->erase(entry_); }

 private:
  Guarded<InFlight>& in_flight_;
  InFlight::iterator entry_;
};

// Starting at the time keeps the entity tags of an earlier launch from matching.
ImageProtocolState::ImageProtocolState(library::CatalogState& catalog, const Clock& clock)
    : catalog_(catalog), cache_(std::max<std::int64_t>(clock.unix_millis(), 0)) {}

std::optional<PreviewStore> ImageProtocolState::store() const {
  std::optional<PreviewStore> store = store_.copy();
  if (store) store = store->for_catalog(catalog_.catalog_name());
  return store;
}

void ImageProtocolState::set_store_if_unset(const Path& root) {
  const auto store = store_.lock();
  if (*store) return;
  // Whether a photo is still wanted is asked inside the calls on its drive, which must wait for
  // neither the catalog's lock nor its disk: what left the catalog is known here.
  store->emplace(
      root, [this](std::string_view uid) { return !removed_.lock()->contains(uid); },
      [this](std::string_view uid) {
        if (const auto told = on_source_changed_.copy()) told(uid);
      },
      [this](std::string_view uid) {
        if (const auto told = on_partly_read_.copy()) told(uid);
      },
      [this](std::string_view catalog) { return catalog == catalog_.catalog_name(); });
}

void ImageProtocolState::handle(const platform::SchemeRequest& request,
                                const scheme::Reply& reply) {
  const Result<PreviewRequest, Refusal> parsed = PreviewRequest::parse(request);
  if (!parsed) return reply.send(parsed.error().response());

  Job job{*parsed, request.if_none_match, cache_.generation(), reply};
  if (parsed->key.variant == PreviewVariant::raw) {
    take_in_flight(job);
    submit(serve_pool_, job, [this, job] { return serve_raw(job); });
  } else if (!answer_from_memory(job)) {
    take_in_flight(job);
    submit(serve_pool_, job, [this, job] { return serve(job); });
  }
}

void ImageProtocolState::take_in_flight(Job& job) {
  const auto in_flight = in_flight_.lock();
  const auto entry = in_flight->emplace(job.request.image_id, std::pair(job.request, job.cancel));
  job.flight = std::make_shared<const Flight>(in_flight_, entry);
}

std::uint32_t ImageProtocolState::cancel(const PreviewRequest& request) {
  std::uint32_t cancelled = 0;
  {
    const auto in_flight = in_flight_.lock();
    const auto [first, last] = in_flight->equal_range(request.image_id);
    for (const auto& [image_id, flight] : std::ranges::subrange(first, last)) {
      const auto& [asked, cancel] = flight;
      if (asked != request || cancel.is_cancelled()) continue;
      cancel.cancel();
      ++cancelled;
    }
  }
  // Once the lock is free again: a job's last copy leaves the requests in flight.
  generate_queue_.drop_cancelled();
  return cancelled;
}

WorkerPool::Options ImageProtocolState::pool_options() {
  return {.numbered = true,
          .on_unstarted = [] { pipeline.failed(Failure::expected(ErrorCode::unavailable)); }};
}

Task ImageProtocolState::answering(const Job& job, std::function<Outcome()> step) {
  return scheme::as_job(JobKind::preview, [reply = job.reply, step = std::move(step)] {
    if (const Outcome outcome = step(); !outcome) reply.send(outcome.error().response());
  });
}

void ImageProtocolState::submit(WorkerPool& pool, const Job& job, std::function<Outcome()> step) {
  if (!pool.submit(answering(job, std::move(step)))) job.reply.send(queue_full().response());
}

void ImageProtocolState::submit_generate(const Job& job, GenerateQueue::Budget budget,
                                         std::function<Outcome()> step) {
  const bool accepted =
      generate_queue_.submit({job.cancel, answering(job, std::move(step)), std::move(budget)});
  if (!accepted) job.reply.send(queue_full().response());
}

bool ImageProtocolState::answer_from_memory(const Job& job) {
  if (job.if_none_match == job.request.entity_tag(job.generation)) {
    job.reply.send(not_modified(job.request, job.generation));
    return true;
  }
  std::optional<Bytes> jpeg = cache_.get(job.request);
  if (!jpeg) return false;
  telemetry::record_cache_hit(true);
  job.reply.send(jpeg_response(job.request, job.generation, std::move(*jpeg)));
  return true;
}

ImageProtocolState::Outcome ImageProtocolState::serve_raw(const Job& job) {
  const std::optional<bool> is_raw = scheme::source_is_raw(catalog_, job.request.image_id);
  if (!is_raw) return fail(Refusal{500, "catalog_error", "source type unavailable"});
  if (!*is_raw) return fail(Refusal::not_raw());
  return answer_from_memory(job) ? Outcome() : serve(job);
}

ImageProtocolState::Outcome ImageProtocolState::serve(const Job& job, bool reopened) {
  if (job.cancel.is_cancelled()) return fail(cancelled());
  const std::optional<PreviewStore> store = this->store();
  if (!store) return fail(Refusal{503, "no_store", "no preview store"});
  PhotoSource photo = TRY(scheme::lookup_record(catalog_, job.request.image_id));
  if (photo.uid != job.request.key.uid) {
    return fail(Refusal{404, "not_found", "no image with that id and uid"});
  }

  // A stored preview asks nothing of the photo's folder, which may have to open again first.
  std::optional<Bytes> jpeg = TRY(read_cached_variant(*store, job.request.key)
                                      .map_error(refused_as("preview store error", photo)));
  telemetry::record_cache_hit(jpeg.has_value());
  if (jpeg) {
    remember_and_answer(job, std::move(*jpeg));
    return {};
  }
  // One that is had from elsewhere waits on neither the photo's folder nor its drive, and its
  // fetch keeps to the threads of such fetches. A job served again once its folder opened has been
  // asked of elsewhere already.
  if (!reopened && job.request.key.variant == PreviewVariant::jpeg) {
    if (const RemotePreviews remote = remote_.copy()) {
      if (std::optional<RemoteFetch> fetch = remote(job.request.key)) {
        submit_generate(job, remote_budget_, [this, job, store, photo, fetch = std::move(*fetch)] {
          return fetch_remote(job, *store, photo, fetch);
        });
        return {};
      }
    }
  }
  return serve_from_original(job, *store, std::move(photo), reopened);
}

ImageProtocolState::Outcome ImageProtocolState::serve_from_original(const Job& job,
                                                                    const PreviewStore& store,
                                                                    PhotoSource photo,
                                                                    bool reopened) {
  if (reopened) {
    (void)scheme::find_root(photo);
  } else if (answer_once_open(job, photo)) {
    return {};
  }
  // Known by where the photo is, below its folder, without asking its drive.
  files::DriveRef drive = photo.root ? files::drive_of(*photo.root, photo.relative_path) : nullptr;
  submit_generate(job, drive,
                  [this, job, store, photo, drive] { return generate(job, store, photo, drive); });
  return {};
}

// Once, by the first of the opening's end, the job's cancel and a backstop that the end of this
// state settles too, under the lock, so that the end waits for an answer being given.
bool ImageProtocolState::answer_once_open(const Job& job, PhotoSource& photo) {
  const auto owed = std::make_shared<Guarded<std::optional<Job>>>(job);
  const bool told_later =
      scheme::find_root(photo, [this, owed](const files::SourceResult<files::RootHandle>& opened) {
        const auto waiting = owed->lock();
        if (!*waiting) return;
        const Job job = **waiting;
        waiting->reset();
        if (opened) {
          submit(serve_pool_, job, [this, job] { return serve(job, true); });
        } else {
          job.reply.send((opened.error().kind == files::SourceGuardError::Kind::root_not_answering
                              ? Refusal::drive_not_answering()
                              : Refusal::root_unavailable())
                             .response());
        }
      });
  if (!told_later) return false;
  deadlines_.at(std::chrono::steady_clock::now() + reopen_backstop, job.cancel, [owed] {
    const auto waiting = owed->lock();
    if (!*waiting) return;
    const Job& job = **waiting;
    job.reply.send(
        (job.cancel.is_cancelled() ? cancelled() : Refusal::drive_not_answering()).response());
    waiting->reset();
  });
  return true;
}

ImageProtocolState::Outcome ImageProtocolState::generate(const Job& job, const PreviewStore& store,
                                                         const PhotoSource& photo,
                                                         const files::DriveRef& drive) {
  if (job.cancel.is_cancelled()) return fail(cancelled());
  const auto generation_failed = refused_as("preview generation failed", photo);
  const PreviewKey& key = job.request.key;
  // Another job may have made it while this one waited.
  std::optional<Bytes> jpeg = TRY(read_cached_variant(store, key).map_error(generation_failed));
  if (!jpeg && photo.set_aside) return fail(Refusal::set_aside());
  if (!jpeg) {
    const Completion completed = observe(observer_.copy(), photo.relative_path);
    if (!photo.root) {
      completed(false, false);
      return fail(photo.root_refusal());
    }
    // Made on the drive's own thread, which this one does not wait for.
    return make_on_drive(job, store, photo, drive, completed, std::nullopt);
  }
  remember_and_answer(job, std::move(*jpeg));
  return {};
}

// What a making on the drive's thread came to: the file as the photo's previews were made of it,
// changed since, or another photo; and what was made of it, unless the catalog must be asked first.
struct ImageProtocolState::Made {
  Original original = Original::as_made;
  std::optional<StoreResult<Bytes>> made;
};

// A making whose answer is still owed: given once, by the first of its end on the drive, its
// limit and its cancel. The job, and its turn on the queue, go with the answer.
struct ImageProtocolState::Making {
  struct Owed {
    Job job;
    GenerateQueue::Turn turn;
    Completion completed;
  };
  Guarded<std::optional<Owed>> owed;
  // A quick preview's share of those made at once, taken before its drive is asked anything.
  Guarded<std::optional<VisiblePermit>> permit;
};

ImageProtocolState::Outcome ImageProtocolState::make_on_drive(
    const Job& job, const PreviewStore& store, const PhotoSource& photo,
    const files::DriveRef& drive, const Completion& completed,
    const std::optional<import::ImportedFacts>& known) {
  auto making = std::make_shared<Making>();
  making->owed.lock()->emplace(Making::Owed{job, GenerateQueue::keep_turn(), completed});
  // The permit is waited for here, never inside the drive's call, where the wait would count
  // against the drive; and it is given back at the making's end, its limit or cancel, or once it
  // has run for `stall_patience`, whichever comes first: a read that hangs keeps none.
  const Instant admitted = std::chrono::steady_clock::now();
  if (job.request.key.variant != PreviewVariant::raw) {
    std::optional<VisiblePermit> permit = VisiblePermit::acquire_cancel(job.cancel);
    if (!permit) {
      give_up(*making);
      return {};
    }
    making->permit.lock()->emplace(std::move(*permit));
  }
  // The task owns all that it reads, for it may outlive this state; `finish` touches the state only
  // while the answer is owed, which the end of this state settles first.
  std::optional<files::Drive::Started> started = drive->start(
      drive_patience,
      [this, making, store, key = job.request.key, photo, drive, known] {
        const auto still_owed = [&making] { return making->owed.lock()->has_value(); };
        Made made = make_from_original(store, key, photo, known, still_owed);
        making->permit.lock()->reset();
        finish(*making, store, photo, drive, std::move(made));
      },
      &job.cancel);
  if (!started) {
    give_up(*making);
    return {};
  }
  give_up_once_stalled(making, std::make_shared<files::Drive::Started>(std::move(*started)),
                       job.cancel);
  deadlines_.at(admitted + stall_patience, job.cancel,
                [making] { making->permit.lock()->reset(); });
  return {};
}

// Nothing is made once the answer has been given up on: a look that outlived its limit leaves the
// store as it is.
ImageProtocolState::Made ImageProtocolState::make_from_original(
    const PreviewStore& store, const PreviewKey& key, const PhotoSource& photo,
    const std::optional<import::ImportedFacts>& known, const std::function<bool()>& still_owed) {
  const auto original = files::PinnedSource::pin(*photo.root, photo.relative_path);
  if (known) {
    if (!original || !import::is_same_photo(original->file(), *known)) {
      return {.original = Original::another_photo, .made = std::nullopt};
    }
  } else {
    const auto identity = original ? original->identity() : fail(original.error());
    if (identity && store.source_changed(photo.uid, *identity).value_or(false)) {
      return {.original = Original::changed, .made = std::nullopt};
    }
  }
  const Original found = known ? Original::changed : Original::as_made;
  if (!still_owed()) return {.original = found, .made = std::nullopt};
  return {.original = found,
          .made = generate_pinned(store, key, *photo.root, photo.relative_path,
                                  Admission::permit_held)};
}

// On the drive's thread, once the making has ended there. The answer is given under the making's
// lock, so that the end of this state, which gives up on every making still owed, waits for it.
void ImageProtocolState::finish(Making& making, const PreviewStore& store, const PhotoSource& photo,
                                const files::DriveRef& drive, Made made) {
  auto owed = making.owed.lock();
  if (!*owed) return;  // Given up on at its limit or its cancel.
  Making::Owed& is = **owed;
  const auto completed = [&](bool succeeded, bool was_cancelled) {
    if (is.completed) is.completed(succeeded, was_cancelled);
  };
  if (!made.made && made.original == Original::changed) {
    // The catalog is asked on the queue, with no call to the drive under way.
    const Job job = is.job;
    const Completion told = is.completed;
    submit_generate(job, drive, [this, job, store, photo, drive, told]() -> Outcome {
      if (job.cancel.is_cancelled()) return fail(cancelled());
      const std::optional<import::ImportedFacts> known = known_facts(catalog_, photo.uid);
      if (!known) {
        if (told) told(false, false);
        return fail(Refusal::set_aside());
      }
      return make_on_drive(job, store, photo, drive, told, known);
    });
    owed->reset();
    return;
  }
  if (!made.made) {
    completed(false, false);
    return answer(*owed, Refusal::set_aside().response());
  }
  StoreResult<Bytes>& result = *made.made;
  completed(result.has_value(), !result && result.error().kind == StoreError::Kind::cancelled);
  if (!result) {
    if (is_disk_full(result.error())) tell_disk_full(store);
    return answer(*owed, refused_as("preview generation failed", photo)(result.error()).response());
  }
  const PreviewKey& key = is.job.request.key;
  if (key.kind == PreviewKind::full && key.variant == PreviewVariant::jpeg) {
    queue_upgrade_if_wanted(store, photo);
  }
  cache_.put(is.job.generation, is.job.request, *result);
  answer(*owed, jpeg_response(is.job.request, is.job.generation, std::move(*result)));
}

// At the making's limit or cancel, or as this state ends: the drive's call goes on by itself.
void ImageProtocolState::give_up_once_stalled(const std::shared_ptr<Making>& making,
                                              const std::shared_ptr<files::Drive::Started>& started,
                                              const CancellationToken& cancel) {
  deadlines_.at(started->deadline(), cancel, [this, making, started, cancel] {
    // A making that read a piece since is given its patience again from that piece.
    const bool has_ended = started->end.wait_for(Duration::zero()) == std::future_status::ready;
    if (!has_ended && !cancel.is_cancelled() &&
        std::chrono::steady_clock::now() < started->deadline()) {
      give_up_once_stalled(making, started, cancel);
      return;
    }
    give_up(*making);
  });
}

void ImageProtocolState::give_up(Making& making) {
  making.permit.lock()->reset();
  auto owed = making.owed.lock();
  if (!*owed) return;
  const Making::Owed& is = **owed;
  const bool was_cancelled = is.job.cancel.is_cancelled();
  if (is.completed) is.completed(false, was_cancelled);
  answer(*owed, (was_cancelled ? cancelled() : Refusal::drive_not_answering()).response());
}

// A file that changed since the photo's previews were made may be another photo under its name, as
// in a folder filled again before it is brought in: nothing is made of it for the photo, whose
// other previews stay, until the next bring-in sets it aside. Whatever fails here, the making
// finds out again and answers.
// Each look at the file goes through its drive and owns what it uses; the catalog is read between
// them, only for a file whose stamps have changed.
std::optional<ImageProtocolState::Original> ImageProtocolState::look_at_original(
    const PreviewStore& store, const PhotoSource& photo, const files::DriveRef& drive,
    const CancellationToken& cancel) const {
  const std::optional<bool> changed = drive->call(
      drive_patience,
      [store, uid = photo.uid, root = photo.root, path = photo.relative_path] {
        const auto original = files::PinnedSource::pin(*root, path);
        const auto identity = original ? original->identity() : fail(original.error());
        return identity && store.source_changed(uid, *identity).value_or(false);
      },
      &cancel);
  if (!changed) return std::nullopt;
  if (!*changed) return Original::as_made;
  const std::optional<import::ImportedFacts> known = known_facts(catalog_, photo.uid);
  if (!known) return Original::another_photo;
  const std::optional<bool> same = drive->call(
      drive_patience,
      [known = *known, root = photo.root, path = photo.relative_path] {
        const auto original = files::PinnedSource::pin(*root, path);
        return original && import::is_same_photo(original->file(), known);
      },
      &cancel);
  if (!same) return std::nullopt;
  return *same ? Original::changed : Original::another_photo;
}

// Made on demand after the original changed, the preview is the first of the original as it is
// now, whose upgrade was taken away with the previews of the file as it was: its verdict queues it,
// as the first pass's does. Any other is left to the first pass, in its order.
void ImageProtocolState::queue_upgrade_if_wanted(const PreviewStore& store,
                                                 const PhotoSource& photo) {
  if (upgrades_taken_.lock()->erase(photo.uid) == 0) return;
  const std::optional<preview::PreviewVerdict> verdict = store.verdict(photo.uid);
  if (!verdict || !verdict->wants_upgrade) return;
  const SchedulerResult<UpgradeBacklog> backlog = UpgradeBacklog::open(store);
  if (!backlog ||
      !backlog->enqueue({photo.root_id, photo.uid, photo.relative_path, verdict->identity})) {
    return;
  }
  if (const UpgradeQueued told = on_upgrade_queued_.copy()) told();
}

ImageProtocolState::Outcome ImageProtocolState::fetch_remote(const Job& job,
                                                             const PreviewStore& store,
                                                             const PhotoSource& photo,
                                                             const RemoteFetch& fetch) {
  if (job.cancel.is_cancelled()) return fail(cancelled());
  const PreviewKey& key = job.request.key;
  // Another job may have fetched it while this one waited.
  std::optional<Bytes> jpeg = TRY(
      read_cached_variant(store, key).map_error(refused_as("preview generation failed", photo)));
  // Kept only once it is stored, so that a preview is never shown that the store lacks.
  if (!jpeg) {
    jpeg = fetch([&](ByteView bytes) { return store.write(key, bytes).has_value(); }, job.cancel);
  }
  if (jpeg) {
    remember_and_answer(job, std::move(*jpeg));
    return {};
  }
  if (job.cancel.is_cancelled()) return fail(cancelled());
  return serve_from_original(job, store, photo, false);
}

bool ImageProtocolState::is_disk_full(const preview::StoreError& error) {
  return error.io_error && error.io_error->kind == IoErrorKind::storage_full;
}

void ImageProtocolState::tell_disk_full(const preview::PreviewStore& store) {
  if (told_disk_full_.exchange(true)) return;
  if (const DiskFull told = on_disk_full_.copy()) told(store.root());
}

void ImageProtocolState::remember_and_answer(const Job& job, Bytes jpeg) {
  cache_.put(job.generation, job.request, jpeg);
  job.reply.send(jpeg_response(job.request, job.generation, std::move(jpeg)));
}

void ImageProtocolState::forget_removed(std::span<const std::int64_t> image_ids,
                                        std::span<const std::string> uids) {
  {
    const auto removed = removed_.lock();
    const Instant now = std::chrono::steady_clock::now();
    for (const std::string& uid : uids) removed->add(uid, now);
  }
  forget_served(image_ids, uids);
}

void ImageProtocolState::RecentlyRemoved::add(const std::string& uid, Instant now) {
  while (!order.empty() && (order.size() >= most || now - order.front().first > removed_memory)) {
    if (const auto found = uids.find(order.front().second);
        found != uids.end() && found->second == order.front().first) {
      uids.erase(found);
    }
    order.pop_front();
  }
  order.emplace_back(now, uid);
  uids.insert_or_assign(uid, now);
}

bool ImageProtocolState::RecentlyRemoved::contains(std::string_view uid) const {
  return uids.contains(std::string(uid));
}

void ImageProtocolState::forget_served(std::span<const std::int64_t> image_ids,
                                       std::span<const std::string> uids) {
  cache_.forget(image_ids);
  const std::optional<PreviewStore> store = this->store();
  if (!store) return;
  const SchedulerResult<std::uint64_t> removed = remove_from_backlog(*store, uids);
  if (removed) return;
  const std::optional<sqlite::Error>& database = removed.error().database;
  pipeline.failed(database ? classify(*database) : Failure::expected(ErrorCode::io));
}

void ImageProtocolState::remake_previews(std::int64_t image_id, const std::string& uid) {
  upgrades_taken_.lock()->insert(uid);
  forget_served({&image_id, 1}, {&uid, 1});
  const std::optional<PreviewStore> store = this->store();
  if (store && !store->remove_photo(uid)) pipeline.failed(Failure::expected(ErrorCode::io));
}

bool ImageProtocolState::check_original(std::int64_t image_id) {
  const std::optional<PreviewStore> store = this->store();
  if (!store) return false;
  const Result<PhotoSource, Refusal> photo = scheme::lookup_source(catalog_, image_id);
  if (!photo || !photo->root) return false;
  // A drive that does not answer is not waited for: its photo is shown as it was.
  const files::DriveRef drive = files::drive_of(*photo->root, photo->relative_path);
  if (!drive->is_answering()) return false;
  const CancellationToken never;
  // Another photo under its name leaves this one's previews as they are, as at 100 %.
  if (look_at_original(*store, *photo, drive, never) != Original::changed) return false;
  (void)store->forget_changed_source(photo->uid);
  return true;
}

void add_commands(bridge::CommandTable& table) {
  COMMAND(table, async, preview_check_original, "request");
  table.document("preview_check_original",
                 "Sent by the loupe for the photo that it shows at fit: when its original has "
                 "changed since its previews were made, they are made again from it as it is now, "
                 "under a new path, and the catalog tells of the change. Answers whether it had.");
  COMMAND(table, sync, preview_cancel, "request");
  table.document("preview_cancel",
                 "Sent for the previews that the page asked for and no longer shows, as a photo "
                 "scrolls out of the grid or the loupe moves on: those that wait are answered as "
                 "cancelled at once, ahead of the others, and none is made from its original "
                 "any more. Answers how many requests were cancelled.");
}

}  // namespace vorlen::image_protocol
