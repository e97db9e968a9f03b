#include "native/import/previews/missing_previews.h"

#include <algorithm>
#include <limits>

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
};

// A JPEG that is paired shows its RAW's preview.
SqlResult<std::vector<Photo>> page_before(sqlite::Connection& db, std::int64_t id) {
  return db.all<Photo>(R"(
      SELECT id, uid, root_id, rel_path, file_type = 'raw' FROM images i
      WHERE id < ?1 AND missing_since IS NULL
        AND (file_type = 'raw' OR NOT EXISTS (
              SELECT 1 FROM images p
              WHERE p.id = i.pair_image_id AND p.file_type = 'raw' AND p.missing_since IS NULL))
      ORDER BY id DESC LIMIT ?2)",
                       id, page_size);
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

}  // namespace

SqlResult<void> resume_missing(library::CatalogState& catalog, const preview::PreviewStore& store,
                               preview::InitialQueue& queue, const Clock& clock,
                               const CancellationToken& cancel, const std::function<void()>& kick) {
  std::optional<catalog::CatalogConnection> reader =
      TRY(patiently(clock, cancel, [&] { return open_patient_reader(catalog); }));
  std::int64_t before = std::numeric_limits<std::int64_t>::max();
  while (reader && !cancel.is_cancelled()) {
    const std::vector<Photo> page =
        TRY(patiently(clock, cancel, [&] { return page_before(*reader, before); }));
    if (page.empty()) break;
    before = page.back().id;

    for (const Photo& photo : page) {
      const files::SourceResult<files::RootHandle> root = catalog.roots().get(photo.root_id);
      if (!root || has_preview(store, photo.uid)) continue;
      const std::string path(import::beneath_root(photo.rel_path));
      const auto kind = photo.is_raw ? preview::OriginalKind::raw : preview::OriginalKind::other;
      (void)queue.submit_resume({photo.uid, path, *root, photo.root_id, kind}, cancel);
    }
    if (!queue.is_empty()) kick();
    while (queue.len() >= max_queued && !cancel.wait_for(back_off)) {}
  }
  return {};
}

}  // namespace vorlen::import_ipc
