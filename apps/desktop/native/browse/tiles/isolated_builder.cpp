#include "native/browse/tiles/isolated_builder.h"

#include "files/drive.h"
#include "preview/containers/embedded_jpeg.h"
#include "preview/containers/pinned_bytes.h"

namespace vorlen::tile_protocol {
namespace {

using namespace std::chrono_literals;
using namespace preview;
using Kind = TileError::Kind;

constexpr int max_counted_failures = 5;
constexpr Duration back_off_unit = 250ms;
constexpr Duration back_off_slice = 10ms;
// The one thread that builds tiles reads the whole original first: a drive that has given no piece
// of it in this long does not answer, and the builds of the photos on other drives go on.
constexpr Duration read_patience = 10s;
// How long what a read found is kept for the next build of its original, once the read has ended.
constexpr Duration kept_read_for = 1min;

TileError read_failure(const files::SourceGuardError& error) {
  using enum files::SourceGuardError::Kind;
  const bool is_size = error.kind == too_large || error.kind == allocation;
  return is_size ? Kind::memory_budget : Kind::source_unavailable;
}

}  // namespace

// What a call to the original's drive found: the job to build, or a question for the catalog to
// be answered before the file is read.
struct IsolatedBuilder::Opened {
  std::optional<WorkerJob> job;
  std::function<OriginalJudge()> ask_catalog;
};

struct IsolatedBuilder::Reading {
  files::Drive::Started started;
  // Set by the read as it ends, before `started` tells its end.
  std::optional<TileResult<Opened>> found;
  Instant ended;
  // Where the read found the file changed, the catalog's judgement of it, once asked.
  Guarded<std::optional<OriginalJudge>> judged;
};

namespace {

using Opened = IsolatedBuilder::Opened;

// Opens the original and shows it to `judged`, once the catalog has been asked, or else to its
// `on_opened`; then reads it, unless the catalog must be asked first.
TileResult<Opened> read_job(const TileOriginal& original, const OriginalJudge& judged) {
  const auto file = TRY(files::PinnedSource::pin(*original.root, original.relative_path)
                            .or_error(Kind::source_unavailable));
  if (judged) {
    if (!judged(file)) return fail(Kind::source_unavailable);
  } else if (original.on_opened) {
    OriginalLook look = original.on_opened(file);
    if (!look.may_read) return fail(Kind::source_unavailable);
    if (look.ask_catalog) return Opened{.job = std::nullopt, .ask_catalog = look.ask_catalog};
  }
  PinnedBytes bytes(file);
  std::optional<Bytes> embedded = original.embedded_wanted ? embedded_jpeg(bytes) : std::nullopt;
  if (!embedded) {
    Bytes whole = TRY(file.read_bytes(max_tile_source_bytes).map_error(read_failure));
    return Opened{.job = WorkerJob{.source = std::move(whole),
                                   .embedded_wanted = original.embedded_wanted,
                                   .find_embedded = original.embedded_wanted}};
  }

  const std::optional<Bytes> head = bytes.head(container_head_size);
  if (!head) return fail(Kind::source_unavailable);
  const Orientation orientation =
      effective_raw_orientation(raw_container_orientation(*head), jpeg_orientation(*embedded));
  return Opened{.job = WorkerJob{std::move(*embedded), orientation, true}};
}

// `read_job` within the patience for the original's drive.
TileResult<Opened> read_on_drive(const files::Drive& drive, const TileOriginal& original,
                                 const OriginalJudge& judged, const CancellationToken& cancel) {
  // A build that the user stepped away from stops waiting at once; its read ends by itself.
  std::optional<TileResult<Opened>> read =
      drive.call(read_patience, [original, judged] { return read_job(original, judged); }, &cancel);
  TRY(check_cancel(cancel));
  if (!read) return fail(Kind::source_not_answering);
  return std::move(*read);
}

}  // namespace

std::shared_ptr<IsolatedBuilder::Reading> IsolatedBuilder::reading_of(
    const files::Drive& drive, const TileOriginal& original, const CancellationToken& cancel,
    const OriginalJudge& judged, bool waits_for_place) {
  const Instant now = clock_.now();
  std::erase_if(readings_, [&](const auto& each) {
    const Reading& reading = *each.second;
    return reading.started.end.wait_for(Duration::zero()) == std::future_status::ready &&
           now - reading.ended > kept_read_for;
  });
  const ReadingKey key{original.root, original.relative_path};
  if (const auto kept = readings_.find(key); kept != readings_.end()) return kept->second;
  auto begun = std::make_shared<Reading>();
  Task read = [begun = std::weak_ptr(begun), original, judged, clock = &clock_] {
    TileResult<Opened> found = read_job(original, judged);
    // A read whose kept place was dropped, as a build long forgotten, drops what it read.
    if (const std::shared_ptr<Reading> kept = begun.lock()) {
      kept->found.emplace(std::move(found));
      kept->ended = clock->now();
    }
  };
  std::optional<files::Drive::Started> started =
      waits_for_place ? drive.start(read_patience, std::move(read), &cancel)
                      : drive.start_if_free(read_patience, std::move(read), &cancel);
  if (!started) return nullptr;
  begun->started = std::move(*started);
  readings_.emplace(key, begun);
  return begun;
}

TileResult<IsolatedBuilder::Opened> IsolatedBuilder::read_kept(const files::Drive& drive,
                                                               const TileOriginal& original,
                                                               const CancellationToken& cancel) {
  const std::shared_ptr<Reading> reading = reading_of(drive, original, cancel);
  if (!reading) {
    TRY(check_cancel(cancel));
    return fail(Kind::source_not_answering);
  }
  // A build that the user stepped away from stops waiting at once; its read goes on, and is kept.
  const files::Drive::Ended ended = reading->started.wait(&cancel);
  TRY(check_cancel(cancel));
  if (ended != files::Drive::Ended::in_time) return fail(Kind::source_not_answering);
  readings_.erase({original.root, original.relative_path});
  if (!reading->found) return fail(Kind::source_unavailable);
  return std::move(*reading->found);
}

std::optional<IsolatedBuilder::ReadUnderWay> IsolatedBuilder::read_ahead(
    const TileOriginal& original, const CancellationToken& cancel) {
  if (!original.root || cancel.is_cancelled()) return std::nullopt;
  const files::DriveRef drive = files::drive_of(*original.root, original.relative_path);
  const auto has_ended = [](const Reading& reading) {
    return reading.started.end.wait_for(Duration::zero()) == std::future_status::ready;
  };
  // Where every place on the drive is taken, a place is waited for elsewhere; one that does not
  // come within the patience for the drive is a drive that does not answer, as it is in `generate`.
  const auto place_on = [drive](const CancellationToken& waiting) {
    return drive->wait_for_place(read_patience, &waiting);
  };
  std::shared_ptr<Reading> reading = reading_of(*drive, original, cancel, nullptr, false);
  if (!reading) return ReadUnderWay(place_on);
  // An original whose stamps changed is judged by the catalog, asked with no call to the drive
  // under way and elsewhere, and read once more in a read that the next build takes.
  if (has_ended(*reading) && reading->found && *reading->found && (*reading->found)->ask_catalog) {
    const std::optional<OriginalJudge> judge = reading->judged.copy();
    if (!judge) {
      return ReadUnderWay(
          [reading, ask = (*reading->found)->ask_catalog](const CancellationToken&) {
            OriginalJudge judged = ask();
            *reading->judged.lock() = std::move(judged);
            return files::Drive::Ended::in_time;
          });
    }
    readings_.erase({original.root, original.relative_path});
    reading = reading_of(*drive, original, cancel, *judge, false);
    if (!reading) return ReadUnderWay(place_on);
  }
  if (has_ended(*reading)) return std::nullopt;
  return ReadUnderWay(
      [reading](const CancellationToken& waiting) { return reading->started.wait(&waiting); });
}

TileResult<void> IsolatedBuilder::generate(TileStore& store, const std::string& key,
                                           const TileOriginal& original,
                                           const CancellationToken& cancel) {
  TRY(wait_out_back_off(cancel));
  const files::DriveRef drive = files::drive_of(*original.root, original.relative_path);
  Opened opened = TRY(read_kept(*drive, original, cancel));
  // Asked with no call to the drive under way.
  if (opened.ask_catalog)
    opened = TRY(read_on_drive(*drive, original, opened.ask_catalog(), cancel));
  if (!opened.job) return fail(Kind::source_unavailable);
  const WorkerJob job = std::move(*opened.job);
  TRY(check_cancel(cancel));

  const Hash256 identity = DecodeFailures::source_identity(job.source);
  TRY(store.decode_failures().recall(key, identity));
  const TileResult<void> outcome = run_child(launch_, store.root(), key, job, cancel);
  store.decode_failures().record(key, identity, outcome);
  update_back_off(outcome);
  return outcome ? store.evict_after_build(key) : outcome;
}

void IsolatedBuilder::look_at_original(const TileOriginal& original,
                                       const CancellationToken& cancel) {
  if (!original.root || !original.on_opened) return;
  const files::DriveRef drive = files::drive_of(*original.root, original.relative_path);
  const std::optional<std::function<OriginalJudge()>> ask = drive->call(
      read_patience,
      [original]() -> std::function<OriginalJudge()> {
        const auto file = files::PinnedSource::pin(*original.root, original.relative_path);
        return file ? original.on_opened(*file).ask_catalog : nullptr;
      },
      &cancel);
  if (!ask || !*ask || cancel.is_cancelled()) return;
  // Asked with no call to the drive under way.
  (void)drive->run(
      read_patience,
      [original, judge = (*ask)()] {
        if (const auto file = files::PinnedSource::pin(*original.root, original.relative_path)) {
          (void)judge(*file);
        }
      },
      &cancel);
}

TileResult<void> IsolatedBuilder::wait_out_back_off(const CancellationToken& cancel) const {
  while (!cancel.is_cancelled() && clock_.now() < retry_at_) clock_.sleep_for(back_off_slice);
  return check_cancel(cancel);
}

void IsolatedBuilder::update_back_off(const TileResult<void>& outcome) {
  if (outcome) {
    failures_ = 0;
  } else if (is_worker_fault(outcome)) {
    failures_ = std::min(failures_ + 1, max_counted_failures);
    retry_at_ = clock_.now() + back_off_unit * (1 << failures_);
  }
}

}  // namespace vorlen::tile_protocol
