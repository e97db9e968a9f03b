#pragma once

#include <functional>
#include <mutex>

#include "native/library/catalog_state.h"
#include "native/library/lifecycle/last_library.h"
#include "native/library/lifecycle/library_status.h"

namespace vorlen::library {

enum class Commit { open, create };

// Decides which library is open. One operation runs at a time, and what the user chooses wins over
// a reopening that is still under way, except that opening the very library that is reopening
// waits for the reopening and answers with it. Its lock is taken before the catalog's, and is not
// held while a library is checked, made or migrated.
class LibraryState {
 public:
  // The reopening that `begin_reopen` announced.
  struct Reopen {
    Remembered library;
    std::uint64_t generation;
  };

  LibraryState(CatalogState& catalog, Env env) : catalog_(catalog), env_(std::move(env)) {}

  const Env& env() const { return env_; }
  // Never waits: a switch holds the state's lock while the library that it leaves stops its work.
  LibraryStatus status() const { return shown_.copy(); }
  // The selected folder, or else the last library's.
  std::optional<Path> last_folder() const;

  // Reads which library was open last. The status becomes `reopening`, or `welcome` if none was.
  std::optional<Reopen> begin_reopen();
  // Opens it and sets the status. Answers the error, unless the user has moved on meanwhile. Must
  // follow every reopening that `begin_reopen` announced.
  std::optional<LibraryError> finish_reopen(const Reopen& reopen);

  // Notes the folder for the next `open` or `create`. It must have passed `guard_folder`.
  LibraryResult<void> select_folder(Path folder);
  // How many folders have been selected so far, for `select_default_folder`.
  std::uint64_t selections() const;
  // Like `select_folder`, for a folder that was looked for while no other was chosen: unless one
  // was selected since `selections` answered `seen`, which it keeps. Answers the folder selected.
  LibraryResult<Path> select_default_folder(std::uint64_t seen, Path folder);
  LibraryResult<LibraryStatus> open();
  LibraryResult<LibraryStatus> create(std::string_view name);
  // Repeats an `open` or `create` that was refused for its lock or its volume, or else tries the
  // remembered library again.
  LibraryResult<LibraryStatus> retry();
  // How far the catalog of the library that `open` or `retry` is opening has been updated for this
  // version, while that goes on. A reopening says it in its status instead. Never waits, as
  // `status` does not.
  std::optional<status::Upgrading> upgrading() const { return upgrading_.copy(); }

  enum class Reconnect {
    not_needed,  // Its drive did not go away, or another library operation is running.
    done,
    drive_away,  // It went and has not come back yet.
  };
  // Opens the open library's catalog afresh if its drive went away and has come back, since
  // nothing that was open on it can work again. It is a commit of the same library, which stays
  // open as it was: the status stays `ready` and the page's calls are still served. `failed_on` is
  // the catalog that a call failed on: one opened afresh since, by a call that failed beside it, is
  // `done` for it too, and such calls wait for one another rather than fail. Another catalog file
  // at the place, such as a copy of the library on another drive, is opened as another opening,
  // without the history, and the status says so.
  Reconnect reconnect_lost(const catalog::CatalogLease::Share& failed_on);
  // After the history's steps that never reached the drive were made again, `left` of them
  // still wait; the status tells of them until none does.
  void note_unwritten_left(std::size_t left);

  // With a cloud service, the account decides whether the user may get to a library at all.
  void set_sign_in_gate(std::function<bool()> is_allowed);
  LibraryResult<void> require_sign_in() const;

  // Listeners run with no lock held.
  //
  // The time to start background work: start-up has settled, with a library or without one, or
  // the user has opened one.
  Listeners<> on_resume_background;
  // After that, when the user chose the library.
  Listeners<Commit> on_selected;

 private:
  // Nothing for the library that is open already.
  using Opened = std::optional<catalog::CatalogConnection>;

  struct Request {
    Commit kind;
    files::DisplayLabel label;
  };
  struct Inner {
    LibraryStatus status;
    std::optional<Path> selected_folder;
    std::uint64_t selections = 0;
    std::optional<Remembered> remembered;
    std::optional<Request> unfinished_commit;
    std::uint64_t generation = 0;   // Grows with each commit, which outdates a reopening.
    std::optional<Path> reopening;  // The folder of the reopening under way, which holds its lock.
    bool busy = false;
    std::function<bool()> sign_in_gate;
  };

  LibraryResult<LibraryStatus> commit(const Request& request);
  LibraryResult<Path> begin_commit(Commit kind);
  LibraryResult<Opened> open_and_remember(Commit kind, const Path& selected,
                                          const Remembered& library);
  void note_failed_commit(const Request& request, const LibraryError& error);

  LibraryResult<Remembered> begin_retry();
  LibraryResult<Opened> open_existing(const Remembered& library);
  // Sets the status, which `status` answers from then on. Under the state's lock.
  void show(Inner& inner, LibraryStatus status);
  // Releases `inner` before it waits for the library that was left.
  LibraryStatus install(Locked<Inner> inner, Opened opened, const Remembered& library,
                        std::optional<std::string> notice = std::nullopt);
  Reconnect open_afresh(catalog::CatalogConnection writer);
  // Tells in the status of the steps that the reconnection set aside.
  void tell_unwritten(const catalog::UnwrittenSteps& unwritten);

  CatalogState& catalog_;
  const Env env_;
  Guarded<Inner> inner_;
  std::mutex reconnecting_;       // One reconnection at a time.
  Guarded<LibraryStatus> shown_;  // The status, also while the state's lock is held long.
  Guarded<std::optional<status::Upgrading>> upgrading_;  // The same for `upgrading`.
  std::condition_variable reopen_settled_;
};

}  // namespace vorlen::library
