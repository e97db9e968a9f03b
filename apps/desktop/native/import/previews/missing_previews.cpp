#include "native/import/previews/missing_previews.h"

#include <fmt/core.h>

#include <algorithm>
#include <limits>
#include <set>
#include <span>

#include "base/log.h"
#include "import/stored_paths.h"
#include "native/library/writer.h"

namespace vorlen::import_ipc {
namespace {

constexpr int page_size = 500;
// Leaves most of the queue to the photos that are imported meanwhile.
constexpr std::size_t max_queued = preview::InitialQueue::capacity / 10;
constexpr auto back_off = std::chrono::milliseconds(250);

// A catalog that is locked even against reading (a checkpoint, a recovery, another program) is
// waited out, longer each time, until it has stayed locked for a minute without a break.
constexpr Duration first_locked_pause = std::chrono::milliseconds(250);
constexpr Duration longest_locked_pause = std::chrono::seconds(4);
constexpr Duration locked_limit = std::chrono::minutes(1);
constexpr Duration pause_slice = std::chrono::milliseconds(50);

struct Photo {
  std::int64_t id;
  std::string uid;
  std::int64_t root_id;
  std::string rel_path;
  bool is_raw = false;
  // Not for one that is missing, nor for a JPEG that is paired, which shows its RAW's preview.
  bool wants_own = true;
};

// Whether a photo wants a preview of its own.
constexpr std::string_view wants_own = R"(
    i.missing_since IS NULL AND (i.file_type = 'raw' OR NOT EXISTS (
        SELECT 1 FROM images p
        WHERE p.id = i.pair_image_id AND p.file_type = 'raw' AND p.missing_since IS NULL)))";

// A query of `Photo` rows, the photo's table named `i`.
std::string photos_query(std::string_view from) {
  return fmt::format("SELECT i.id, i.uid, i.root_id, i.rel_path, i.file_type = 'raw', {} {}",
                     wants_own, from);
}

// The latest debt so far, which a look that starts now sees: the number that the list gave last,
// which stays when the photos that held the latest debts are removed.
SqlResult<std::int64_t> last_debt(sqlite::Connection& db) {
  return db.one<std::int64_t>(
      "SELECT coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'previews_owed'), 0)");
}

// Every photo that wants a preview of its own, the newest first; `below` is the id of the last one
// seen.
SqlResult<std::vector<Photo>> page_of_all(sqlite::Connection& db, std::int64_t below) {
  return db.all<Photo>(
      photos_query(fmt::format("FROM images i WHERE i.id < ?1 AND {} ORDER BY i.id DESC LIMIT ?2",
                               wants_own)),
      below, page_size);
}

struct Debt {
  Photo photo;
  std::int64_t seq;
};

// The photos owed a preview after `after` and up to `through`, the latest debt first; `below` is
// the debt of the last one seen.
SqlResult<std::vector<Debt>> page_of_debts(sqlite::Connection& db, std::int64_t after,
                                           std::int64_t through, std::int64_t below) {
  return db.all<Debt>(photos_query(R"(, o.seq
      FROM previews_owed o JOIN images i ON i.id = o.image_id
      WHERE o.seq > ?1 AND o.seq <= ?2 AND o.seq < ?3 ORDER BY o.seq DESC LIMIT ?4)"),
                      after, through, below, page_size);
}

// The photos of a folder, in the order of their paths; `after` is the path of the last one seen.
SqlResult<std::vector<Photo>> page_of_folder(sqlite::Connection& db, std::int64_t root_id,
                                             const std::string& after) {
  return db.all<Photo>(photos_query(R"(FROM images i WHERE i.root_id = ?1 AND i.rel_path > ?2
      ORDER BY i.rel_path LIMIT ?3)"),
                       root_id, after, page_size);
}

// The photos with these ids that are still in the catalog.
SqlResult<std::vector<Photo>> photos_among(sqlite::Connection& db,
                                           std::span<const std::int64_t> ids) {
  std::string list;
  for (const std::int64_t id : ids) list += fmt::format("{}{}", list.empty() ? "" : ",", id);
  return db.all<Photo>(photos_query(R"(FROM images i
      WHERE i.id IN (SELECT value FROM json_each(?1)) ORDER BY i.id DESC)"),
                       "[" + list + "]");
}

// Sleeps on `clock`, in slices, so that closing the library is never held up. Answers whether the
// pass may go on.
bool pause(const Clock& clock, Duration duration, const CancellationToken& cancel) {
  const Instant until = clock.now() + duration;
  while (!cancel.is_cancelled() && clock.now() < until) {
    clock.sleep_for(std::min(pause_slice, until - clock.now()));
  }
  return !cancel.is_cancelled();
}

// The result of `read()`, tried again while the catalog refuses it for a lock. What is answered
// after a cancel or after `locked_limit` is the last refusal.
template <class Read>
auto patiently(const Clock& clock, const CancellationToken& cancel, Read read) {
  auto result = read();
  const Instant give_up_at = clock.now() + locked_limit;
  Duration wait = first_locked_pause;
  while (!result && result.error().is_busy() && clock.now() < give_up_at &&
         pause(clock, wait, cancel)) {
    wait = std::min(wait * 2, longest_locked_pause);
    result = read();
  }
  return result;
}

SqlResult<std::optional<catalog::CatalogConnection>> open_patient_reader(
    library::CatalogState& catalog) {
  std::optional<catalog::CatalogConnection> reader = TRY(catalog.open_reader());
  if (reader) reader->set_busy_timeout(library::reader_patience);
  return reader;
}

// A small photo has no thumb of its own, so the full preview is the one to ask for.
bool has_preview(const preview::PreviewStore& store, const std::string& uid) {
  return store.has({uid, preview::PreviewKind::full});
}

// Queues each photo that it is handed which lacks a preview, and keeps what the next look begins
// with: the photos that lack one, and the folders that were out of reach.
class Look {
 public:
  Look(library::CatalogState& catalog, const preview::PreviewStore& store,
       preview::QueuedLibrary library, preview::InitialQueue& queue,
       const CancellationToken& cancel, const std::function<void()>& kick)
      : catalog_(catalog),
        store_(store),
        library_(std::move(library)),
        queue_(queue),
        cancel_(cancel),
        kick_(kick) {}

  bool can_reach(std::int64_t root_id) const {
    return static_cast<bool>(catalog_.roots().get(root_id));
  }

  void take(const Photo& photo) {
    const files::SourceResult<files::RootHandle> root = catalog_.roots().get(photo.root_id);
    // A folder's photos are looked at once it is back, and the store is not asked about each of
    // them meanwhile.
    if (!root) {
      out_of_reach_.insert(photo.root_id);
      return;
    }
    if (!photo.wants_own || has_preview(store_, photo.uid)) return;
    lacking_.insert(photo.id);
    const std::string path(import::beneath_root(photo.rel_path));
    const auto kind = photo.is_raw ? preview::OriginalKind::raw : preview::OriginalKind::other;
    (void)queue_.submit_resume(
        {photo.uid, path, library_.roots, photo.root_id, kind, library_.catalog}, cancel_);
  }

  void keep_out_of_reach(std::int64_t root_id) { out_of_reach_.insert(root_id); }

  // After each page.
  void hand_on() const {
    if (queue_.ready() > 0) kick_();
    // What waits aside for a drive that does not answer holds up no other drive's photos.
    while (queue_.ready() >= max_queued && !cancel_.wait_for(back_off)) {}
  }

  preview::LookedOver found(std::int64_t through) && {
    return {through,
            {lacking_.begin(), lacking_.end()},
            {out_of_reach_.begin(), out_of_reach_.end()},
            previews_};
  }

 private:
  library::CatalogState& catalog_;
  const preview::PreviewStore& store_;
  preview::QueuedLibrary library_;
  preview::InitialQueue& queue_;
  const CancellationToken& cancel_;
  const std::function<void()>& kick_;
  // Taken before the first photo is looked at: a clear meanwhile leaves a record of nothing.
  std::optional<files::SourceIdentity> previews_ = store_.previews_identity();
  std::set<std::int64_t> lacking_;
  std::set<std::int64_t> out_of_reach_;
};

}  // namespace

SqlResult<void> resume_missing(library::CatalogState& catalog, const preview::PreviewStore& store,
                               preview::InitialQueue& queue, const Clock& clock,
                               const CancellationToken& cancel, const std::function<void()>& kick) {
  const std::uint64_t opening = catalog.opening();
  std::optional<catalog::CatalogConnection> reader =
      TRY(patiently(clock, cancel, [&] { return open_patient_reader(catalog); }));
  // What was looked over is kept for the catalog that was open while the reader was opened.
  const preview::PreviewStore own = store.for_catalog(catalog.catalog_name());
  preview::QueuedLibrary library{catalog.roots().bound_to_current(), catalog.catalog_name()};
  if (!reader || catalog.opening() != opening) return {};

  const std::int64_t through = TRY(patiently(clock, cancel, [&] { return last_debt(*reader); }));
  std::optional<preview::LookedOver> before = own.looked_over();
  // Debts are never numbered again: a catalog with fewer is not the one that was looked over.
  if (before && before->through > through) before.reset();
  Look look(catalog, own, std::move(library), queue, cancel, kick);
  if (before) {
    // Those that lacked one last time, those in the folders that are back, then those owed one
    // since. The queue takes each photo once.
    for (std::size_t first = 0; first < before->lacking.size() && !cancel.is_cancelled();
         first += page_size) {
      const auto ids =
          std::span(before->lacking)
              .subspan(first, std::min<std::size_t>(page_size, before->lacking.size() - first));
      for (const Photo& photo :
           TRY(patiently(clock, cancel, [&] { return photos_among(*reader, ids); }))) {
        look.take(photo);
      }
      look.hand_on();
    }
    for (const std::int64_t root_id : before->out_of_reach) {
      if (!look.can_reach(root_id)) {
        look.keep_out_of_reach(root_id);
        continue;
      }
      std::string after;
      while (!cancel.is_cancelled()) {
        const std::vector<Photo> page =
            TRY(patiently(clock, cancel, [&] { return page_of_folder(*reader, root_id, after); }));
        if (page.empty()) break;
        after = page.back().rel_path;
        for (const Photo& photo : page) look.take(photo);
        look.hand_on();
      }
    }
    std::int64_t below = std::numeric_limits<std::int64_t>::max();
    while (!cancel.is_cancelled()) {
      const std::vector<Debt> page = TRY(patiently(
          clock, cancel, [&] { return page_of_debts(*reader, before->through, through, below); }));
      if (page.empty()) break;
      below = page.back().seq;
      for (const Debt& debt : page) look.take(debt.photo);
      look.hand_on();
    }
  } else {
    std::int64_t below = std::numeric_limits<std::int64_t>::max();
    while (!cancel.is_cancelled()) {
      const std::vector<Photo> page =
          TRY(patiently(clock, cancel, [&] { return page_of_all(*reader, below); }));
      if (page.empty()) break;
      below = page.back().id;
      for (const Photo& photo : page) look.take(photo);
      look.hand_on();
    }
  }
  // Only a whole look lets the next one look at less.
  if (cancel.is_cancelled()) return {};
  if (const auto kept = own.record_looked_over(std::move(look).found(through)); !kept) {
    log_line("what the look for missing previews found was not kept: {}", kept.error().diagnostic);
  }
  return {};
}

}  // namespace vorlen::import_ipc
