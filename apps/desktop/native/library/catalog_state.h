#pragma once

#include <atomic>

#include "base/listeners.h"
#include "catalog/edits/history/cull_history.h"
#include "catalog/store/catalog_connection.h"
#include "catalog/store/wal_checkpointer.h"
#include "catalog/sync/device.h"
#include "files/identity.h"
#include "files/library_roots.h"
#include "native/bridge/library_binding.h"
#include "native/library/search_readers.h"
#include "native/library/trashes_under_way.h"
#include "native/library/volume_probes.h"

namespace vorlen::library {

enum class Leaving { for_another_library, for_quit };

// The open library's catalog, and what belongs to it in memory. No catalog is open until the
// library commands install one.
//
// The catalog lock is taken before the history's, and never while a slow drive is waited for.
class CatalogState {
 public:
  using Connection = catalog::CatalogConnection;

  explicit CatalogState(const Clock& clock = system_clock()) : clock_(clock), trashes_(clock) {}

  // The catalog lock, with the writer if a library is open. It does not ask `serves_call`.
  Locked<std::optional<Connection>> lock() { return writer_.lock(); }

  // Which opening of a library is open: each opening in this run has a number of its own, from 1;
  // 0 when none is open.
  std::uint64_t opening();
  // The open catalog's name among the copies of its library (`catalog::identify_catalog`), or of
  // the last one open. Without the catalog lock, which a long write may hold.
  std::string catalog_name() const { return catalog_name_.copy(); }
  // Where the open catalog's file is, where what the file is could not be read, and its name may
  // then be another copy's too; empty otherwise.
  std::string catalog_place() const { return catalog_place_.copy(); }
  // The same, for a caller that holds the catalog lock.
  std::uint64_t opening_under_lock() const { return opening_; }
  // How often the open catalog was opened again on its drive in this run (`reconnect`), where
  // commits may have been lost, though its opening goes on.
  std::uint64_t reconnections() const { return reconnections_.load(); }
  // Whether the open catalog may serve the call that this thread runs, which is bound to the
  // library that the page loaded (`bridge::LibraryBinding`). Under the catalog lock.
  bool serves_call() const { return bridge::LibraryBinding::admits(opening_); }

  // The result of `body(writer)`, run under the catalog lock, or else the error `no_catalog`, also
  // for a call that the open catalog does not serve.
  //
  //   return state.with_writer(ImportErrorCode::no_catalog_open,
  //                            [&](sqlite::Connection& db) -> BoundaryResult<ShootDto> { … });
  template <class Error, class Body>
  auto with_writer(Error no_catalog, Body body) -> std::invoke_result_t<Body, Connection&> {
    const auto writer = lock();
    if (!*writer || !serves_call()) return fail(std::move(no_catalog));
    return body(**writer);
  }

  // A connection of the caller's own, to use without the lock; nothing when no library is open or
  // the open one does not serve the call. It is opened, which reads the catalog's disk, with the
  // lock let go, so it may be of a library that was left meanwhile: a caller that must not use
  // one of those compares its lease, or its opening (`open_worker_in_opening`).
  // Quitting waits a short while for it to be closed.
  SqlResult<std::optional<Connection>> open_reader();
  SqlResult<std::optional<Connection>> open_worker();
  // A worker's connection, and the opening that it is of.
  struct OpenedWorker {
    Connection db;
    std::uint64_t opening = 0;
  };
  SqlResult<std::optional<OpenedWorker>> open_worker_in_opening();
  // A reader, but nothing when the catalog lock would have to be waited for, or on any failure.
  // Its opening still reads the catalog's disk.
  std::optional<Connection> try_open_reader();
  // Null when no library is open, or the open one does not serve the call. A job that keeps it can
  // tell whether its library still is.
  catalog::CatalogLease::Share lease();

  // Runs `search(reader)` on a connection of its own that a newer generation interrupts. Its error
  // type must be constructible from `StaleSearch` and from `sqlite::Error`.
  template <class Search>
  auto with_search_reader(std::uint32_t generation, Search search)
      -> std::invoke_result_t<Search, sqlite::Connection&> {
    std::optional<Connection> reader = TRY(open_reader());
    if (!reader) return fail(StaleSearch{});
    return searches_.run(generation, *reader, std::move(search));
  }

  // Runs `edit()`, and once more if it failed only because `db` had yet to be bound for sync.
  template <class Edit>
  auto retry_unbound(sqlite::Connection& db, Edit edit) {
    auto result = edit();
    if (!result && result.error().sync_unbound &&
        bind_sync(db, catalog::sync::BindingTurn::again)) {
      return edit();
    }
    return result;
  }
  // Lets `db` record its edits for the phone, as this installation. Answers whether it can now.
  bool bind_sync(sqlite::Connection& db, catalog::sync::BindingTurn turn) const;
  // Names the installation's folder, once, and binds the open catalog.
  void bind_sync_installation(const Path& folder);

  Locked<catalog::CullHistory> history() { return history_.lock(); }
  const files::LibraryRoots& roots() const { return roots_; }
  const VolumeProbes& volume_probes() const { return volume_probes_; }
  // Whether the root's folder waits on a drive that is there but has not answered: it is still
  // being opened, or a look at it outlived its caller's patience. Ask before the root's handle,
  // since either ends by setting the handle first.
  bool waits_on_drive(std::int64_t root_id) const {
    return roots_.is_opening(root_id) || volume_probes_.is_unanswered(root_id);
  }
  SearchReaders& searches() { return searches_; }
  // The moves of the library's photos to the Trash, which a quit lets finish the photo in hand.
  TrashesUnderWay& trashes() { return trashes_; }

  // What a library that was left still holds once another is open: a share of its lease, which its
  // background work may still hold, its checkpointer, which may be waiting for its drive, and its
  // writer, whose close checkpoints the log on that drive.
  struct Left {
    catalog::CatalogLease::Share lease;
    std::optional<catalog::WalCheckpointer> checkpointer;
    std::optional<Connection> writer;
  };

  // Makes `writer` the open catalog, in place of any other, and starts its checkpointer. After
  // `quit` it is closed instead. Answers what the old library still holds, its writer among it, for
  // `let_go`.
  [[nodiscard]] Left replace(Connection writer);
  // Puts `writer`, a fresh connection to the open library's catalog, in place of the writer of
  // `lost`, whose drive went away and came back: what was open on it stays dead. It is the same
  // library, so its opening and history stay, and a call that the page made before is served.
  // The steps of the history whose commits never reached the drive are set aside, and answered.
  // Answers nothing, closing `writer`, when `lost` is no longer the open library's.
  std::optional<catalog::UnwrittenSteps> reconnect(const catalog::CatalogLease::Share& lost,
                                                   Connection writer);
  // Whether `writer` is a connection to the very catalog file that the open library opened,
  // rather than to a copy of it at the same place, which holds the same rows, ids and binding.
  // Where the file is known only within one mount, as on a share that was mounted again, the one
  // at that place that keeps the open library's name inside it is taken for it. Looks at the file
  // and reads it with the catalog lock free; what can't be told is another file.
  bool is_open_catalog_file(Connection& writer);
  // Records what each folder that the roots' table knew again by a photo of its own was found to
  // be, so that the next look at its path knows it by that. Nothing is looked at.
  void record_identities_read();
  // The library's folders, which an opening must be able to list: without them every shoot would
  // show offline. A row that cannot be read is logged and left out, so that it closes only its own
  // folder.
  static SqlResult<std::vector<files::RootPath>> list_roots(sqlite::Connection& db);
  // Stops the left library's checkpointer and closes its writer, leaving each to end by itself
  // after a second, and gives the other holders of its lease up to three seconds to let go of it
  // too, so that it can be opened again. Never under a lock that commands take.
  void let_go(Left left) const;
  // Closes the catalog for good, waiting up to three seconds for the other connections to close,
  // and beyond them for a photo that is part way to the Trash, for as long as its files keep
  // moving. The checkpointer has stopped before.
  void quit();
  // Whether the library in `folder`, if this process left it for another, has been let go of by
  // the work that still held it, such as a query that outlived the switch on a disk that answered
  // late: waits up to three seconds for the last of it to end, with nothing held. Its lock is this
  // process's own until then, which opening it again must not take for another application's.
  bool wait_for_left_library(const Path& folder);
  // After `quit`, whether this process has let go of every library by the end of `patience`, as
  // it must before a program that starts in its place can open one: a connection kept past the
  // quit's grace holds its library's lock.
  bool let_go_of_every_library(Duration patience) const;

  // Listeners run without the catalog lock. They must not wait for long, nor use `LibraryState`.
  //
  // The time to cancel work and drop connections. Before a switch the old catalog is still open. At
  // a quit it is already out of reach, and listeners are told even if there was none.
  Listeners<Leaving> on_leaving;
  // A catalog has been installed, as the first or in place of another.
  Listeners<> on_opened;

 private:
  // What a connection beside the open writer is opened from, and the opening that it is of.
  struct BesideWriter {
    Connection::Beside writer;
    std::uint64_t opening = 0;
  };
  // Under the catalog lock, which `writer` is of: nothing when no library is open or the open one
  // does not serve the call.
  std::optional<BesideWriter> beside_writer(const std::optional<Connection>& writer) const;
  std::optional<BesideWriter> beside_writer();
  // Answers the checkpointer of the library that is left, which is still to be stopped.
  std::optional<catalog::WalCheckpointer> leave_for_another();
  std::optional<catalog::WalCheckpointer> take_checkpointer();
  // Under the catalog lock: the open catalog's checkpointer, started before it was taken.
  void install_checkpointer(SqlResult<catalog::WalCheckpointer> started);
  void stop_checkpointer();
  void close_at_quit(Connection writer) const;
  // Whether `lease` was left with this one share within three seconds, or, at a quit, once no photo
  // is part way to the Trash either.
  bool wait_for_other_holders(const catalog::CatalogLease::Share& lease,
                              bool for_photo_in_hand = false) const;

  const Clock& clock_;
  TrashesUnderWay trashes_;
  Guarded<std::optional<Connection>> writer_;
  // The open catalog's, under the catalog lock; stopped without it, before the catalog goes.
  std::optional<catalog::WalCheckpointer> checkpointer_;
  bool closing_ = false;                          // Under the catalog lock.
  std::uint64_t opening_ = 0;                     // Under the catalog lock.
  std::atomic<std::uint64_t> reconnections_ = 0;  // Raised under the catalog lock.
  // The open catalog's file as it was found at the opening, under the catalog lock.
  Guarded<std::string> catalog_place_;
  std::optional<files::SourceIdentity> catalog_file_;
  Guarded<std::string> catalog_name_;
  std::uint64_t openings_ = 0;
  Guarded<catalog::CullHistory> history_;
  Guarded<std::optional<Path>> sync_installation_;
  files::LibraryRoots roots_;
  VolumeProbes volume_probes_;
  SearchReaders searches_;
  // The libraries left for another, known until the last holder of each has let go.
  struct LeftLibrary {
    Path folder;
    std::weak_ptr<const catalog::CatalogLease> lease;
  };
  Guarded<std::vector<LeftLibrary>> left_libraries_;
};

}  // namespace vorlen::library
