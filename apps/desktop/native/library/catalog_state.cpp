#include "native/library/catalog_state.h"

#include <algorithm>

#include "base/json/codec.h"
#include "base/log.h"
#include "base/uuid.h"
#include "catalog/roots/roots.h"
#include "catalog/store/catalog_identity.h"
#include "catalog/sync/device.h"
#include "files/bounded.h"
#include "native/telemetry/jobs.h"

namespace vorlen::library {
namespace {

using namespace std::chrono_literals;

constexpr auto workers_grace = 3s;
constexpr auto workers_poll = 10ms;
constexpr auto checkpoint_patience = 1s;
// How long a quit waits, past the grace above, for the next file of a photo that is part way to
// the Trash, so that no RAW goes without its JPEG. A move within a drive is a rename, and a drive
// that sleeps answers once it has spun up, in a few seconds; one that has not moved a file in this
// long is not answering, and the quit must not wait for it for ever.
constexpr auto photo_in_hand_patience = 10s;

// The opening has listed them once already.
std::vector<files::RootPath> root_paths(sqlite::Connection& db) {
  auto roots = CatalogState::list_roots(db);
  if (roots) return std::move(*roots);
  log_line("could not list library roots: {}", roots.error().message);
  return {};
}

std::optional<files::SourceIdentity> identity_of_catalog(const CatalogState::Connection& writer) {
  auto found = files::SourceIdentity::of_entry(writer.lease()->dir(), catalog::catalog_file_name);
  if (!found) log_line("the catalog file could not be looked at: {}", found.error().message);
  return found ? std::optional(std::move(*found)) : std::nullopt;
}

void record_identities(const files::LibraryRoots& roots, sqlite::Connection& db) {
  for (const files::IdentityRead& read : roots.take_identities_read()) {
    const SqlResult<bool> recorded =
        catalog::record_identity_read(db, read.root_id, read.path, read.found);
    if (!recorded) log_line("a folder's identity was not recorded: {}", recorded.error().message);
  }
}

}  // namespace

SqlResult<std::vector<files::RootPath>> CatalogState::list_roots(sqlite::Connection& db) {
  // A damaged row closes its own folder only; the others stay open.
  struct Stored {
    std::int64_t id = 0;
    std::string path;
    std::optional<std::string> identity;
  };
  std::vector<Stored> stored = TRY(db.all_decoded<Stored>(
      "SELECT id, path, identity FROM roots ORDER BY id", [](const sqlite::Error& error) {
        log_line("a library root that could not be read was left out: {}", error.message);
      }));
  std::vector<files::RootPath> roots;
  for (Stored& root : stored) {
    // An identity that can't be read is none: the root is then taken by its path alone.
    std::optional<files::SourceIdentity> known;
    if (root.identity) known = json::read<files::SourceIdentity>(*root.identity).ok();
    std::vector<files::RecordedPhoto> photos;
    if (known && files::known_only_within_a_mount(*known)) {
      photos = TRY(catalog::recorded_photos(db, root.id));
    }
    roots.push_back({root.id, std::move(root.path), std::move(known), std::move(photos)});
  }
  return roots;
}

auto CatalogState::beside_writer(const std::optional<Connection>& writer) const
    -> std::optional<BesideWriter> {
  if (!writer || !serves_call()) return std::nullopt;
  return BesideWriter{writer->beside(), opening_};
}

auto CatalogState::beside_writer() -> std::optional<BesideWriter> {
  return beside_writer(*lock());
}

// Each of these opens with the catalog lock let go: an opening reads the catalog's schema from its
// disk, and one that stops answering would hold everyone who waits for the lock, a switch to
// another library among them.
SqlResult<std::optional<CatalogState::Connection>> CatalogState::open_reader() {
  const std::optional<BesideWriter> beside = beside_writer();
  if (!beside) return std::nullopt;
  return TRY(Connection::open_reader_beside(beside->writer));
}

std::optional<CatalogState::Connection> CatalogState::try_open_reader() {
  std::optional<BesideWriter> beside;
  if (const auto writer = writer_.try_lock()) beside = beside_writer(**writer);
  if (!beside) return std::nullopt;
  return Connection::open_reader_beside(beside->writer).ok();
}

SqlResult<std::optional<CatalogState::Connection>> CatalogState::open_worker() {
  const std::optional<BesideWriter> beside = beside_writer();
  if (!beside) return std::nullopt;
  return TRY(Connection::open_worker_beside(beside->writer));
}

SqlResult<std::optional<CatalogState::OpenedWorker>> CatalogState::open_worker_in_opening() {
  const std::optional<BesideWriter> beside = beside_writer();
  if (!beside) return std::nullopt;
  return OpenedWorker{TRY(Connection::open_worker_beside(beside->writer)), beside->opening};
}

std::uint64_t CatalogState::opening() {
  const auto writer = lock();
  return opening_;
}

catalog::CatalogLease::Share CatalogState::lease() {
  const auto writer = lock();
  return *writer && serves_call() ? (*writer)->lease() : nullptr;
}

bool CatalogState::bind_sync(sqlite::Connection& db, catalog::sync::BindingTurn turn) const {
  const std::optional<Path> folder = sync_installation_.copy();
  return folder && catalog::sync::bind_installation(db, *folder, turn).has_value();
}

void CatalogState::bind_sync_installation(const Path& folder) {
  if (const auto installation = sync_installation_.lock(); !*installation) *installation = folder;
  if (const auto writer = lock(); *writer) bind_sync(**writer, catalog::sync::BindingTurn::opening);
}

CatalogState::Left CatalogState::replace(Connection writer) {
  std::optional<files::SourceIdentity> catalog_file = identity_of_catalog(writer);
  const std::optional<Path> folder = writer.lease()->dir().path().ok();
  std::string name =
      catalog::identify_catalog(
          writer, catalog_file,
          folder ? std::optional(*folder / catalog::catalog_file_name) : std::nullopt)
          .value_or(new_uid());
  std::string place = catalog_file ? std::string() : folder.value_or(Path()).native();
  telemetry::jobs::walk(writer, telemetry::jobs::Interrupted{});
  bind_sync(writer, catalog::sync::BindingTurn::opening);
  Left left{nullptr, leave_for_another()};
  const std::vector<files::RootPath> roots = root_paths(writer);
  const files::MountTable mounts = files::read_mount_table();
  // Its connection is opened with the catalog lock let go, as any other.
  auto checkpointer = catalog::WalCheckpointer::start(writer);
  files::LibraryRoots::Opening opening;
  {
    // All under the one lock, so that nobody sees one library's rows with another's folders.
    const auto open = lock();
    if (closing_) return left;
    history()->clear();
    opening = roots_.begin_opening(roots, mounts);
    if (*open) left.lease = (*open)->lease();
    // Closed by `let_go`, with no lock held.
    left.writer = std::exchange(*open, std::move(writer));
    catalog_file_ = std::move(catalog_file);
    catalog_name_.exchange(std::move(name));
    catalog_place_.exchange(std::move(place));
    opening_ = ++openings_;
    volume_probes_.next_library();
    install_checkpointer(std::move(checkpointer));
  }
  if (left.lease) left_libraries_.lock()->push_back({left.lease->folder(), left.lease});
  // The folders' drives are waited for with the catalog free meanwhile, as at a reconnection; the
  // areas hear of the opening once they have answered or the wait is over.
  roots_.wait_for_opening(opening);
  record_identities_read();
  on_opened.notify();
  return left;
}

std::optional<catalog::UnwrittenSteps> CatalogState::reconnect(
    const catalog::CatalogLease::Share& lost, Connection writer) {
  const auto still_open = [&](const std::optional<Connection>& open) {
    return !closing_ && open && open->lease() == lost;
  };
  if (!still_open(*lock())) return std::nullopt;
  // The same library, whose opening goes on.
  bind_sync(writer, catalog::sync::BindingTurn::again);
  stop_checkpointer();
  // The old connections' work can only fail on the dead files, and should end.
  lost->closing().cancel();
  searches_.reset();
  const std::vector<files::RootPath> roots = root_paths(writer);
  const files::MountTable mounts = files::read_mount_table();
  auto checkpointer = catalog::WalCheckpointer::start(writer);
  catalog::UnwrittenSteps unwritten;
  files::LibraryRoots::Opening opening;
  {
    const auto open = lock();
    if (!still_open(*open)) return std::nullopt;
    // Folders on the drive that came back were open on the one that went.
    opening = roots_.begin_opening(roots, mounts);
    *open = std::move(writer);
    ++reconnections_;
    install_checkpointer(std::move(checkpointer));
    // Before any other call writes, which could make a lost decision look changed elsewhere.
    auto set_aside = history()->set_aside_unwritten(**open);
    if (set_aside) {
      unwritten = std::move(*set_aside);
    } else {
      log_line("what reached the library's drive could not be told: {}", set_aside.error().message);
    }
  }
  // The folders' drives are waited for as at the opening, but with the catalog free meanwhile.
  roots_.wait_for_opening(opening);
  record_identities_read();
  return unwritten;
}

void CatalogState::record_identities_read() {
  // Under the one lock that the table's roots are replaced under, so that they are this library's.
  if (const auto open = lock(); *open) record_identities(roots_, **open);
}

bool CatalogState::is_open_catalog_file(Connection& writer) {
  const std::optional<files::SourceIdentity> found = identity_of_catalog(writer);
  std::optional<files::SourceIdentity> open;
  {
    const auto installed = lock();
    open = catalog_file_;
  }
  // What the found file keeps inside it is read with the open library free.
  return found && open && catalog::is_same_catalog_file(writer, *open, *found, catalog_name());
}

void CatalogState::let_go(Left left) const {
  // A checkpoint under way is interrupted, but it may still be waiting for a drive that has stopped
  // answering. Its connection holds the lease until it ends, which the wait below then tells.
  if (left.checkpointer) {
    files::run_with_deadline(
        checkpoint_patience,
        [stopping = std::move(*left.checkpointer)]() mutable { stopping.stop(); });
  }
  // Its close checkpoints the log, once the checkpointer's connection has closed, on the same
  // drive.
  if (left.writer) {
    files::run_with_deadline(checkpoint_patience,
                             [closing = std::move(left.writer)]() mutable { closing.reset(); });
  }
  // Its background work is ending, and until it has, that library could not be opened again.
  if (left.lease) wait_for_other_holders(left.lease);
}

std::optional<catalog::WalCheckpointer> CatalogState::leave_for_another() {
  std::optional<catalog::WalCheckpointer> checkpointer = take_checkpointer();
  if (const catalog::CatalogLease::Share old = lease()) {
    old->closing().cancel();
    on_leaving.notify(Leaving::for_another_library);
  }
  searches_.reset();
  return checkpointer;
}

void CatalogState::install_checkpointer(SqlResult<catalog::WalCheckpointer> started) {
  if (started) {
    checkpointer_ = std::move(*started);
  } else {
    // Without it the catalog's commits checkpoint the log themselves, as SQLite would.
    log_line("catalog checkpoints stay with its commits: {}", started.error().message);
  }
}

std::optional<catalog::WalCheckpointer> CatalogState::take_checkpointer() {
  const auto open = lock();
  return std::exchange(checkpointer_, std::nullopt);
}

void CatalogState::stop_checkpointer() {
  // A checkpoint under way is interrupted, but it may still be waiting for the disk.
  if (std::optional<catalog::WalCheckpointer> stopping = take_checkpointer()) stopping->stop();
}

void CatalogState::quit() {
  std::optional<Connection> writer = [&] {
    const auto open = lock();
    closing_ = true;
    opening_ = 0;
    return std::exchange(*open, std::nullopt);
  }();
  // Before the log is truncated, which a checkpoint under way would keep from finishing.
  stop_checkpointer();
  if (writer) writer->lease()->closing().cancel();
  on_leaving.notify(Leaving::for_quit);
  searches_.reset();
  if (writer) close_at_quit(std::move(*writer));
}

void CatalogState::close_at_quit(Connection writer) const {
  const bool is_alone = wait_for_other_holders(writer.lease(), true);
  if (trashes_.photo_in_hand()) {
    log_bare("a photo was still part way to the Trash at quit; its drive stopped answering");
  }
  writer.set_busy_timeout(checkpoint_patience);
  if (is_alone) {
    telemetry::jobs::end_for_quit(writer);
  } else {
    log_bare("catalog workers still stopping at quit; retaining SQLite recovery files");
  }
  const bool blocked = writer.one<bool>("PRAGMA wal_checkpoint(TRUNCATE)").value_or(true);
  if (blocked) log_bare("catalog checkpoint incomplete at quit; retaining SQLite recovery files");
}

bool CatalogState::wait_for_left_library(const Path& folder) {
  // Looked at through the weak pointers alone: a share taken here could be the last, whose lock
  // would then go on this thread.
  const auto still_held = [&] {
    auto left = left_libraries_.lock();
    std::erase_if(*left, [](const LeftLibrary& library) { return library.lease.expired(); });
    return std::ranges::any_of(
        *left, [&](const LeftLibrary& library) { return library.folder == folder; });
  };
  const Instant deadline = clock_.now() + workers_grace;
  while (still_held() && clock_.now() < deadline) clock_.sleep_for(workers_poll);
  return !still_held();
}

bool CatalogState::let_go_of_every_library(Duration patience) const {
  const auto let_go = [] { return catalog::CatalogLease::held_in_process() == 0; };
  const Instant deadline = clock_.now() + patience;
  while (!let_go() && clock_.now() < deadline) clock_.sleep_for(workers_poll);
  return let_go();
}

bool CatalogState::wait_for_other_holders(const catalog::CatalogLease::Share& lease,
                                          bool for_photo_in_hand) const {
  const auto is_alone = [&] { return lease.use_count() == 1; };
  // Its move holds no connection while its files move, and takes one for its rows only after.
  const auto photo_in_hand = [&] { return for_photo_in_hand && trashes_.photo_in_hand(); };
  const auto photo_advancing = [&] {
    return for_photo_in_hand && trashes_.photo_advancing(photo_in_hand_patience);
  };
  const Instant deadline = clock_.now() + workers_grace;
  while ((!is_alone() || photo_in_hand()) && (clock_.now() < deadline || photo_advancing())) {
    clock_.sleep_for(workers_poll);
  }
  return is_alone();
}

}  // namespace vorlen::library
