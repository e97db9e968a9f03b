#include "native/import/previews/preview_pipeline.h"

#include <map>
#include <thread>

#include "base/log.h"
#include "base/scope_exit.h"
#include "import/exif/same_photo.h"
#include "native/bridge/reporting.h"
#include "native/browse/previews/image_protocol.h"
#include "native/import/previews/missing_previews.h"
#include "native/library/writer.h"
#include "native/telemetry/surfaces.h"
#include "preview/cache.h"
#include "preview/scheduler/background_place.h"
#include "preview/scheduler/upgrades.h"

namespace vorlen::import_ipc {
namespace {

using preview::PreviewStore;
using preview::UpgradeBacklog;

bool spawn(std::string_view name, Task body) {
  return reported::spawn_detached(name, JobKind::preview, std::move(body)).has_value();
}

void report_unavailable() {
  telemetry::surfaces::ServiceScope(telemetry::ServiceKind::preview_pipeline)
      .failed(Failure::expected(ErrorCode::unavailable));
}

void cancel(std::optional<CancellationToken>& work) {
  if (work) work->cancel();
  work.reset();
}

// As many as there are worker permits, which bound all background preview work together.
constexpr std::size_t first_pass_workers = 4;
// A worker without a place on the photos' drive waits for one: with fewer places than workers,
// the first previews of one card are made by some of them only.
static_assert(first_pass_workers <= preview::BackgroundPlace::per_drive);

files::FileTime file_time_now(const Clock& clock) {
  const std::int64_t millis = clock.unix_millis();
  return {millis / 1000, static_cast<std::uint32_t>(millis % 1000) * 1'000'000};
}

void remove_old_cache(const PreviewStore& store, const CancellationToken& cancel) {
  // What a clear that a crash cut short left aside, in the previews' folder and beside it.
  preview::sweep_cleared(store.root().parent_path());
  const auto removed = store.remove_previous_version_batched(cancel);
  if (!removed && !cancel.is_cancelled()) {
    log_line("previous preview cleanup failed: {}", removed.error().diagnostic);
  }
}

struct Facts {
  std::optional<std::int64_t> capture_time;
  std::optional<std::string> camera_make;
  std::optional<std::string> camera_model;
};

// What the catalog knows of the photos of the pages looked at, by uid, to tell another photo under
// one's name from the photo edited in place, as a bring-in does. Filled before any original of a
// page is read, and read on the originals' drives.
using KnownFacts = std::shared_ptr<Guarded<std::map<std::string, import::ImportedFacts>>>;

// An entry of another library waits for that one to be opened again. A photo that has gone from
// this one would have taken its entry along. One set aside, since another file took its place at
// its path, waits too: the file there is not its original, and a copy of the library where it is
// not set aside still wants its upgrade.
std::optional<Facts> catalogued_facts(sqlite::Connection& reader,
                                      const preview::PendingUpgrade& upgrade) {
  return reader
      .optional<Facts>(R"(SELECT m.exif_capture_ts, c.make, c.model
          FROM images i LEFT JOIN image_meta m ON m.image_id = i.id
            LEFT JOIN cameras c ON c.id = m.camera_id
          WHERE i.uid = ?1 AND i.root_id = ?2 AND i.set_aside = 0)",
                       upgrade.uid, upgrade.root_id)
      .value_or(std::nullopt);
}

// Asks the library's catalog on a reader of its own for each page, which is closed before any
// original is read: a read that outlasts a switch must not keep the library that was left locked.
// None is of a library other than `library`.
preview::BelongsToLibrary catalogued_in(library::CatalogState& catalog,
                                        std::weak_ptr<const catalog::CatalogLease> library,
                                        KnownFacts known) {
  return [&catalog, library, known](const std::vector<preview::UpgradeBacklog::Row>& page) {
    std::vector<bool> ours(page.size(), false);
    std::optional<catalog::CatalogConnection> reader = catalog.open_reader().value_or(std::nullopt);
    if (!reader || reader->lease() != library.lock()) return ours;
    reader->set_busy_timeout(library::reader_patience);
    std::map<std::string, import::ImportedFacts> facts;
    for (std::size_t at = 0; at < page.size(); ++at) {
      const std::optional<Facts> found = catalogued_facts(*reader, page[at].upgrade);
      ours[at] = found.has_value();
      if (found) {
        facts.insert_or_assign(
            page[at].upgrade.uid,
            import::imported_facts(found->capture_time, found->camera_make, found->camera_model));
      }
    }
    *known->lock() = std::move(facts);
    return ours;
  };
}

// How often the photos kept aside for drives that did not answer are looked at: a look asks no
// drive, only whether one of them answers again.
constexpr auto kept_aside_look = std::chrono::seconds(1);
constexpr std::uint64_t unknown_drive_looks = 5;
// How long after a failure to read the catalog the first pass asks it again.
constexpr auto reader_quiet = std::chrono::seconds(1);

}  // namespace

PreviewPipeline::PreviewPipeline(App& app) : app_(app), queue_(app.clock()) {
  files::drives().found.add([found = std::weak_ptr(drive_found_)](const files::DriveRef&) {
    if (const auto flag = found.lock()) flag->store(true);
  });
}

std::optional<PreviewStore> PreviewPipeline::store() const {
  if (quitting_.is_cancelled()) return std::nullopt;
  return app_.state<image_protocol::ImageProtocolState>().store();
}

// First previews

void PreviewPipeline::kick() {
  const std::optional<PreviewStore> previews = store();
  const auto state = state_.lock();
  if (!previews || state->draining) return;
  state->draining = spawn("preview-first-pass", [this, previews] { run_first_pass(*previews); });
}

// Whether a photo waiting for its first preview was not set aside meanwhile, and how to tell the
// photo from another under its name at its path: a file of another length than the catalog took in
// is judged by the bring-in's rule of the same photo. One of another catalog than the open one is
// left to its folders, which are that library's and find none now. The catalog that could not be
// asked leaves it not known.
preview::AtItsPath PreviewPipeline::is_still_at_path(const preview::InitialRequest& request) {
  using Answer = preview::AtItsPath::Answer;
  struct Known {
    bool set_aside = false;
    std::optional<std::int64_t> size;
    std::optional<std::int64_t> capture_time;
    std::optional<std::string> camera_make;
    std::optional<std::string> camera_model;
  };
  auto& catalog = app_.state<library::CatalogState>();
  if (request.catalog != catalog.catalog_name()) return {};
  std::optional<SetAsideReader::Taken> taken = take_set_aside_reader(catalog);
  if (!taken) return {};  // No library, or one that is being left, whose leaving would wait.
  if (!taken->reader) return {Answer::not_known};
  // One of a library left meanwhile is let go at once.
  if (request.catalog != catalog.catalog_name()) return {};
  // Asked on the reader alone, out of its slot, so that a leaving of the library, which lets go of
  // the slot's, waits for no query on a catalog disk that has stopped answering.
  SqlResult<std::optional<Known>> asked = taken->reader->optional<Known>(
      R"(SELECT i.set_aside, m.file_size, m.exif_capture_ts, c.make, c.model
          FROM images i LEFT JOIN image_meta m ON m.image_id = i.id
            LEFT JOIN cameras c ON c.id = m.camera_id
          WHERE i.uid = ?1 AND i.root_id = ?2)",
      request.uid, request.root_id);
  // A reader whose query failed, as on a catalog that was opened again, is opened afresh.
  if (!asked) {
    note_set_aside_reader_failed();
    return {Answer::not_known};
  }
  give_back_set_aside_reader(std::move(*taken));
  const std::optional<Known>& known = *asked;
  if (!known) return {};
  if (known->set_aside) return {Answer::set_aside};
  if (!known->size) return {};
  return {.is_the_photo = [size = *known->size,
                           facts = import::imported_facts(known->capture_time, known->camera_make,
                                                          known->camera_model)](
                              const files::File& file, const files::ContentStamp& stamp) {
    return std::cmp_equal(stamp.length, size) || import::is_same_photo(file, facts);
  }};
}

// The kept reader, taken out of its slot, or one opened for the library open now: nothing when
// none is open or it is being left, and no reader when it could not be opened.
auto PreviewPipeline::take_set_aside_reader(library::CatalogState& catalog)
    -> std::optional<SetAsideReader::Taken> {
  std::uint64_t left_opening = 0;
  {
    const auto kept = set_aside_reader_.lock();
    if (kept->reader) {
      return SetAsideReader::Taken{std::exchange(kept->reader, std::nullopt), kept->opening};
    }
    // Every photo that waits would try again at once, each with the catalog's lock.
    if (std::chrono::steady_clock::now() < kept->quiet_until) return SetAsideReader::Taken{};
    left_opening = kept->left_opening;
  }
  SqlResult<std::optional<library::CatalogState::OpenedWorker>> opened =
      catalog.open_worker_in_opening();
  if (!opened) {
    note_set_aside_reader_failed();
    return SetAsideReader::Taken{};
  }
  if (!*opened || (*opened)->opening == left_opening) return std::nullopt;
  (*opened)->db.set_busy_timeout(library::reader_patience);
  return SetAsideReader::Taken{std::move((*opened)->db), (*opened)->opening};
}

void PreviewPipeline::note_set_aside_reader_failed() {
  set_aside_reader_.lock()->quiet_until = std::chrono::steady_clock::now() + reader_quiet;
}

// Back in its slot only while its library is still the one open, and the slot empty: otherwise it
// is closed here, with no lock held.
void PreviewPipeline::give_back_set_aside_reader(SetAsideReader::Taken taken) {
  const std::uint64_t open_now = app_.state<library::CatalogState>().opening();
  const auto kept = set_aside_reader_.lock();
  if (kept->reader || taken.opening != open_now || taken.opening == kept->left_opening) return;
  kept->reader = std::exchange(taken.reader, std::nullopt);
  kept->opening = taken.opening;
}

void PreviewPipeline::run_first_pass(const PreviewStore& store) {
  ScopeExit on_failure([&] { state_.lock()->draining = false; });
  // Closed out of its slot: a close may checkpoint, on a disk that may not answer.
  const ScopeExit let_go([&] { (void)take_out_set_aside_reader(); });
  while (keep_draining()) {
    const auto backlog = UpgradeBacklog::open(store);
    if (!backlog) {
      log_line("previews cannot be made: {}", backlog.error().message);
      report_unavailable();
      return;
    }
    tell_problems(queue_.drain(
        store, *backlog, first_pass_workers, quitting_, preview::first_pass_read_limit,
        [this](const preview::InitialRequest& request) { return is_still_at_path(request); }));
  }
  on_failure.dismiss();

  watch_kept_aside();
  if (std::exchange(state_.lock()->has_deferred, false)) start_resume();
  start_upgrades();
}

void PreviewPipeline::wake_kept_aside() {
  if (queue_.wake_all() > 0) kick();
}

// Photos whose drives did not answer leave the pass to the upgrades and the resume meanwhile, and
// are tried again once a drive answers again, or is found.
void PreviewPipeline::watch_kept_aside() {
  const auto state = state_.lock();
  if (state->watching || queue_.kept_aside() == 0 || quitting_.is_cancelled()) return;
  state->watching = spawn("preview-kept-aside", [this] { look_after_kept_aside(); });
}

void PreviewPipeline::look_after_kept_aside() {
  ScopeExit ended([&] { state_.lock()->watching = false; });
  for (std::uint64_t looks = 1; !quitting_.wait_for(kept_aside_look); ++looks) {
    const bool found = drive_found_->exchange(false);
    // Those of no known drive, whose folder or catalog could not be asked, are tried less often:
    // their folders tell when they open again.
    const bool unknown_too = looks % unknown_drive_looks == 0;
    if ((found ? queue_.wake_all() : queue_.wake_answering(unknown_too)) > 0) kick();
    // Decided under the lock that `watch_kept_aside` takes, so that a pass that ends meanwhile
    // starts another look.
    const auto state = state_.lock();
    if (queue_.kept_aside() == 0) {
      ended.dismiss();
      state->watching = false;
      return;
    }
  }
}

void PreviewPipeline::tell_problems(const std::vector<preview::InitialOutcome>& outcomes) {
  std::vector<std::string> undecodable;
  std::vector<std::string> damaged;
  for (const preview::InitialOutcome& outcome : outcomes) {
    if (!outcome.result && outcome.result.error().undecodable) undecodable.push_back(outcome.uid);
    if (outcome.result && outcome.result->damaged) damaged.push_back(outcome.uid);
  }
  if (!undecodable.empty()) on_undecodable.notify(undecodable);
  if (!damaged.empty()) on_damaged.notify(damaged);
}

// Decided under the lock that `kick` takes, so that no request slips in as the thread ends.
bool PreviewPipeline::keep_draining() {
  const auto state = state_.lock();
  state->draining = queue_.ready() > 0 && !quitting_.is_cancelled();
  return state->draining;
}

// What earlier sessions left undone

void PreviewPipeline::start_resume() {
  const std::optional<PreviewStore> previews = store();
  if (!previews) return;
  const auto state = state_.lock();
  cancel(state->resume);
  const CancellationToken token = state->resume.emplace();

  spawn("preview-old-cache-cleanup", std::bind_front(remove_old_cache, *previews, token));
  if (!spawn("preview-resume", std::bind_front(&PreviewPipeline::run_resume, this, *previews,
                                               file_time_now(app_.clock()), token))) {
    cancel(state->resume);
    log_line("could not start preview recovery");
  }
}

void PreviewPipeline::run_resume(const PreviewStore& store, files::FileTime started_at,
                                 const CancellationToken& cancel) {
  if (const auto swept = store.remove_stale_temps(started_at); !swept) {
    log_line("preview temp cleanup failed: {}", swept.error().diagnostic);
  }
  const SqlResult<void> queued = resume_missing(app_.state<library::CatalogState>(), store, queue_,
                                                app_.clock(), cancel, [this] { kick(); });
  if (!queued && !cancel.is_cancelled()) {
    log_line("missing previews were not looked for: {}", queued.error().message);
  }
  kick();
}

void PreviewPipeline::cancel_resume() {
  cancel(state_.lock()->resume);
}

// Upgrades

void PreviewPipeline::set_raw_first(bool enabled) {
  state_.lock()->raw_first = enabled;
  if (enabled) {
    start_upgrades();
  } else {
    cancel(state_.lock()->upgrades);
  }
}

bool PreviewPipeline::start_upgrades() {
  const auto may_start = [&](const State& state) {
    // Photos kept aside for drives that do not answer hold up no upgrade: some may never answer.
    return state.raw_first && !state.upgrades && queue_.ready() == 0 && !quitting_.is_cancelled();
  };
  const std::optional<PreviewStore> previews = store();
  if (!previews || !may_start(*state_.lock())) return false;
  const auto backlog = UpgradeBacklog::open(*previews);
  if (!backlog || backlog->count().value_or(0) == 0) return false;

  const auto state = state_.lock();
  if (!may_start(*state)) return false;
  if (!spawn("preview-upgrades", std::bind_front(&PreviewPipeline::run_upgrades, this, *previews,
                                                 *backlog, state->upgrades.emplace()))) {
    state->upgrades.reset();
  }
  return state->upgrades.has_value();
}

void PreviewPipeline::run_upgrades(const PreviewStore& store, const UpgradeBacklog& backlog,
                                   const CancellationToken& cancel) {
  const ScopeExit deregister([&] {
    if (const auto state = state_.lock(); state->upgrades == cancel) state->upgrades.reset();
  });
  const std::scoped_lock turn(upgrade_turn_);
  auto& catalog = app_.state<library::CatalogState>();
  // Known, not held: the run must not keep the library locked once it is left.
  const std::weak_ptr<const catalog::CatalogLease> library = catalog.lease();
  if (library.expired()) return;
  const auto known = std::make_shared<KnownFacts::element_type>();
  const auto outcomes = preview::run_upgrades_observed(
      backlog, store, catalog.roots(), catalogued_in(catalog, library, known),
      app_.state<preview::CullingActivity>(), cancel, queue_.observer(),
      preview::upgrade_read_limit,
      [known](const preview::PendingUpgrade& upgrade, const files::File& file) {
        std::optional<import::ImportedFacts> facts;
        if (const auto kept = known->lock(); kept->contains(upgrade.uid)) {
          facts = kept->at(upgrade.uid);
        }
        return facts && import::is_same_photo(file, *facts);
      });
  if (!outcomes) report_unavailable();
}

std::optional<catalog::CatalogConnection> PreviewPipeline::take_out_set_aside_reader(
    std::optional<std::uint64_t> left_opening) {
  const auto kept = set_aside_reader_.lock();
  if (left_opening) kept->left_opening = *left_opening;
  return std::exchange(kept->reader, std::nullopt);
}

void PreviewPipeline::leave_library() {
  // Its photos are looked for again when it is next opened.
  queue_.withdraw_waiting();
  const std::uint64_t leaving = app_.state<library::CatalogState>().opening();
  close_off_the_leaving(take_out_set_aside_reader(leaving));
  const auto state = state_.lock();
  cancel(state->resume);
  cancel(state->upgrades);
}

// A close may wait for the left library's disk, which the leaving must not: the leaving waits a
// short while for the left library's connections to close, and then goes on without them.
void PreviewPipeline::close_off_the_leaving(std::optional<catalog::CatalogConnection> reader) {
  if (!reader) return;
  // A thread that could not be started closes it here, as its task goes.
  (void)spawn("preview-reader-close", [reader = std::move(reader)]() mutable { reader.reset(); });
}

void PreviewPipeline::shut_down() {
  quitting_.cancel();
  leave_library();
}

}  // namespace vorlen::import_ipc
