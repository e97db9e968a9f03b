#include "native/library/lifecycle/library_state.h"

#include "base/log.h"
#include "base/unicode.h"
#include "native/library/lifecycle/create_library.h"
#include "native/library/lifecycle/open_library.h"
#include "native/library/lifecycle/v1_refusal.h"

namespace vorlen::library {
namespace {

LibraryError operation_in_progress() {
  return unavailable("Another library operation is in progress.");
}

LibraryError not_remembered(Commit kind, const IoError& error) {
  if (kind == Commit::open) {
    return unavailable(
        "The library could not be opened because Vorlen could not remember its location.",
        classify(error));
  }
  return kept_folder(unavailable(
      "Vorlen could not remember the new library's location, so it did not open it. You can open "
      "that folder with Open an existing library.",
      classify(error)));
}

// The lock holds the library all the same; only whoever looks into its lock file learns less.
std::optional<std::string> opening_notice(CatalogState& catalog) {
  const catalog::CatalogLease::Share lease = catalog.lease();
  if (!lease || !lease->owner_unrecorded()) return std::nullopt;
  const bool full = lease->owner_unrecorded()->kind == IoErrorKind::storage_full;
  return full ? "The library's disk is full. Vorlen opened the library, but changes may not be "
                "saved until you free some space on it."
              : "Vorlen opened the library, but could not write to its folder. Changes may not "
                "be saved.";
}

}  // namespace

std::optional<Path> LibraryState::last_folder() const {
  const auto inner = inner_.lock();
  if (inner->selected_folder || !inner->remembered) return inner->selected_folder;
  return inner->remembered->folder;
}

std::optional<LibraryState::Reopen> LibraryState::begin_reopen() {
  const auto inner = inner_.lock();
  inner->remembered = read_last_library(env_);
  if (!inner->remembered) {
    show(*inner, status::Welcome{remembered_paths_notice(env_)});
    return std::nullopt;
  }
  show(*inner, status::Reopening{inner->remembered->label});
  inner->reopening = inner->remembered->folder;
  return Reopen{*inner->remembered, ++inner->generation};
}

std::optional<LibraryError> LibraryState::finish_reopen(const Reopen& reopen) {
  const auto& [folder, label] = reopen.library;
  const ScopeExit settled([&] {
    inner_.lock()->reopening.reset();
    reopen_settled_.notify_all();
  });
  auto lease = validate_with_deadline(folder, env_);
  if (inner_.lock()->generation != reopen.generation) return std::nullopt;
  // While its catalog is brought up to date for this version, the status says how far it is.
  const auto upgrading = [&](int done, int steps) {
    const auto inner = inner_.lock();
    if (inner->generation != reopen.generation) return;
    if (const auto* reopening = std::get_if<status::Reopening>(&inner->status)) {
      status::Reopening told = *reopening;
      told.upgrade = status::Upgrade{done, steps};
      show(*inner, std::move(told));
    }
  };
  auto opened = lease ? open_validated(std::move(*lease), env_, upgrading) : fail(lease.error());

  auto inner = inner_.lock();
  if (inner->generation != reopen.generation) return std::nullopt;
  if (opened) {
    install(std::move(inner), std::move(*opened), reopen.library);
    return std::nullopt;
  }
  const LibraryError& error = opened.error();
  show(*inner,
       refusal_status(error).value_or(status::ReopenFailed{label, reopen_cause(error, folder)}));
  return error;
}

LibraryResult<void> LibraryState::select_folder(Path folder) {
  const auto inner = inner_.lock();
  if (inner->busy) return fail(operation_in_progress());
  inner->selected_folder = std::move(folder);
  ++inner->selections;
  inner->unfinished_commit.reset();  // It was meant for the folder before.
  return {};
}

std::uint64_t LibraryState::selections() const {
  return inner_.lock()->selections;
}

LibraryResult<Path> LibraryState::select_default_folder(std::uint64_t seen, Path folder) {
  {
    const auto inner = inner_.lock();
    // The user chose a folder while the default was looked for, which is slow on a drive that
    // sleeps: the choice stands.
    if (inner->selections != seen && inner->selected_folder) return *inner->selected_folder;
  }
  TRY(select_folder(folder));
  return folder;
}

LibraryResult<LibraryStatus> LibraryState::open() {
  const Path folder = inner_.lock()->selected_folder.value_or(Path());
  const std::string name = folder.filename();
  return commit({Commit::open, files::DisplayLabel::from_name_or(unicode::trim(name), "Library")});
}

LibraryResult<LibraryStatus> LibraryState::create(std::string_view name) {
  const std::optional<files::DisplayLabel> label = files::DisplayLabel::of(unicode::trim(name));
  if (label) return commit({Commit::create, *label});
  return fail(LibraryError{LibraryErrorCode::invalid_name,
                           "Enter a library name without path characters."});
}

LibraryResult<LibraryStatus> LibraryState::retry() {
  const std::optional<Request> unfinished = inner_.lock()->unfinished_commit;
  if (unfinished) return commit(*unfinished);

  const Remembered library = TRY(begin_retry());
  const ScopeExit done([&] { inner_.lock()->busy = false; });
  Opened opened = TRY(open_existing(library));
  return install(inner_.lock(), std::move(opened), library);
}

LibraryState::Reconnect LibraryState::reconnect_lost(
    const catalog::CatalogLease::Share& failed_on) {
  const std::scoped_lock one_at_a_time(reconnecting_);
  const catalog::CatalogLease::Share lost = catalog_.lease();
  if (!lost || !failed_on) return Reconnect::not_needed;
  // Another call that failed beside this one has opened it again meanwhile.
  if (lost != failed_on) return Reconnect::done;
  if (lost->is_in_place())
    return lost->drive_answers() ? Reconnect::not_needed : Reconnect::drive_away;
  {
    const auto inner = inner_.lock();
    if (inner->busy || !std::holds_alternative<status::Ready>(inner->status)) {
      return Reconnect::not_needed;
    }
    inner->busy = true;
    ++inner->generation;
  }
  const ScopeExit done([&] { inner_.lock()->busy = false; });
  auto opened = validate_with_deadline(lost->folder(), env_);
  auto writer = opened ? open_validated(std::move(*opened), env_) : fail(opened.error());
  if (!writer) {
    log_line("the library's drive is not back yet: {}", writer.error().message);
    return Reconnect::drive_away;
  }
  if (!catalog_.is_open_catalog_file(*writer)) return open_afresh(std::move(*writer));
  // Another library opened meanwhile, and this one's drive is of no more concern.
  const std::optional<catalog::UnwrittenSteps> unwritten =
      catalog_.reconnect(lost, std::move(*writer));
  if (!unwritten) return Reconnect::not_needed;
  log_line("the library's catalog was opened again on its drive");
  if (unwritten->steps > 0) {
    log_line("{} steps of the history had not reached the library's drive", unwritten->steps);
    tell_unwritten(*unwritten);
  }
  return Reconnect::done;
}

void LibraryState::tell_unwritten(const catalog::UnwrittenSteps& unwritten) {
  constexpr std::size_t names_told = 5;
  status::Unwritten told;
  {
    const auto writer = catalog_.lock();
    // With those that an earlier reconnection set aside, if they still wait.
    told.decisions = static_cast<std::uint32_t>(catalog_.history()->unwritten());
    for (const catalog::ImageId id : unwritten.ids) {
      if (told.photos.size() == names_told || !*writer) break;
      auto name = (*writer)->optional<std::string>("SELECT filename FROM images WHERE id = ?1", id);
      if (name && *name) told.photos.push_back(std::move(**name));
    }
  }
  told.other_photos = static_cast<std::uint32_t>(unwritten.ids.size() - told.photos.size());
  const auto inner = inner_.lock();
  if (auto* ready = std::get_if<status::Ready>(&inner->status)) {
    status::Ready shown = *ready;
    shown.unwritten = std::move(told);
    show(*inner, std::move(shown));
  }
}

void LibraryState::note_unwritten_left(std::size_t left) {
  const auto inner = inner_.lock();
  auto* ready = std::get_if<status::Ready>(&inner->status);
  if (ready == nullptr || !ready->unwritten) return;
  status::Ready shown = *ready;
  if (left == 0) {
    shown.unwritten.reset();
  } else {
    shown.unwritten->decisions = static_cast<std::uint32_t>(left);
  }
  show(*inner, std::move(shown));
}

// Another drive of the same name, or a copy of the library put in its place, holds the same rows
// and ids: the history and the calls of the page, which were of the library that went, must not act
// on it. A call bound to the opening that went is then refused, so the page loads afresh.
LibraryState::Reconnect LibraryState::open_afresh(catalog::CatalogConnection writer) {
  log_line("another catalog is at the library's place now, and is opened afresh");
  auto inner = inner_.lock();
  if (!inner->remembered) return Reconnect::not_needed;
  const Remembered library = *inner->remembered;
  install(std::move(inner), std::move(writer), library,
          "The library's drive came back with another copy of this library on it. Vorlen opened "
          "that copy afresh: what you did while the drive was away was not saved to it, and Undo "
          "starts over.");
  return Reconnect::done;
}

void LibraryState::set_sign_in_gate(std::function<bool()> is_allowed) {
  inner_.lock()->sign_in_gate = std::move(is_allowed);
}

LibraryResult<void> LibraryState::require_sign_in() const {
  const std::function<bool()> is_allowed = inner_.lock()->sign_in_gate;
  if (is_allowed && is_allowed()) return {};
  return fail(LibraryError{LibraryErrorCode::not_allowed, "Sign in before opening a library"});
}

LibraryResult<LibraryStatus> LibraryState::commit(const Request& request) {
  const Path selected = TRY(begin_commit(request.kind));
  const ScopeExit done([&] { inner_.lock()->busy = false; });
  const Remembered library{
      request.kind == Commit::create ? selected / request.label.text() : selected, request.label};
  LibraryResult<Opened> opened = open_and_remember(request.kind, selected, library);
  if (!opened) {
    note_failed_commit(request, opened.error());
    return fail(opened.error());
  }
  auto inner = inner_.lock();
  inner->selected_folder.reset();
  inner->unfinished_commit.reset();
  return install(std::move(inner), std::move(*opened), library);
}

LibraryResult<Path> LibraryState::begin_commit(Commit kind) {
  auto inner = inner_.lock();
  // The reopening holds the library's lock, which would refuse this process as if it were
  // another. Once it has settled, its library is open already, or its failure is worth repeating.
  inner.wait(reopen_settled_, [&] {
    return kind != Commit::open || !inner->reopening || inner->reopening != inner->selected_folder;
  });
  if (inner->busy) return fail(operation_in_progress());
  if (!inner->selected_folder) {
    return fail(LibraryError{LibraryErrorCode::not_found, "Choose a library folder first."});
  }
  if (!env_.config_dir) return fail(unavailable("App configuration is unavailable."));
  inner->busy = true;
  ++inner->generation;
  return *inner->selected_folder;
}

// A library whose place could not be saved is closed again: the next launch would not find it.
LibraryResult<LibraryState::Opened> LibraryState::open_and_remember(Commit kind,
                                                                    const Path& selected,
                                                                    const Remembered& library) {
  Opened opened;
  if (kind == Commit::create) {
    opened = TRY(create_library(selected, library.label, env_));
  } else {
    opened = TRY(open_existing(library));
  }
  TRY(write_last_library(library, env_).map_error(std::bind_front(not_remembered, kind)));
  return opened;
}

void LibraryState::note_failed_commit(const Request& request, const LibraryError& error) {
  const auto inner = inner_.lock();
  // The library that is open stays so, and the refusal is the answer to the switch alone: as a
  // status it would cover the open library, and a retry would try the other one.
  if (std::holds_alternative<status::Ready>(inner->status)) return;
  if (std::optional<LibraryStatus> refusal = refusal_status(error)) {
    show(*inner, std::move(*refusal));
    inner->unfinished_commit = request;
  } else if (const auto* reopening = std::get_if<status::Reopening>(&inner->status)) {
    // The commit has outdated the reopening, which will now never set a status.
    show(*inner, status::ReopenFailed{reopening->label, cause::Other{}});
  }
}

LibraryResult<Remembered> LibraryState::begin_retry() {
  const auto inner = inner_.lock();
  if (inner->busy || std::holds_alternative<status::Reopening>(inner->status)) {
    return fail(operation_in_progress());
  }
  if (!inner->remembered) {
    return fail(LibraryError{LibraryErrorCode::not_found, "There is no remembered library."});
  }
  inner->busy = true;
  return *inner->remembered;
}

LibraryResult<LibraryState::Opened> LibraryState::open_existing(const Remembered& library) {
  const Path& folder = library.folder;
  if (const auto held = catalog_.lease(); held && held->folder() == folder && held->is_in_place()) {
    return std::nullopt;
  }
  if (!catalog_.wait_for_left_library(folder)) return fail(still_closing());
  const ScopeExit settled([&] { upgrading_.exchange(std::nullopt); });
  const auto upgrading = [&](int done, int steps) {
    upgrading_.exchange(status::Upgrading{library.label, {done, steps}});
  };
  return TRY(open_validated(TRY(validate_with_deadline(folder, env_)), env_, upgrading));
}

void LibraryState::show(Inner& inner, LibraryStatus status) {
  inner.status = status;
  shown_.exchange(std::move(status));
}

LibraryStatus LibraryState::install(Locked<Inner> inner, Opened opened, const Remembered& library,
                                    std::optional<std::string> notice) {
  CatalogState::Left left;
  LibraryStatus status;
  {
    const Locked<Inner> held = std::move(inner);
    if (opened) left = catalog_.replace(std::move(*opened));
    held->remembered = library;
    if (!notice) notice = opening_notice(catalog_);
    status = status::Ready{library.label, catalog_.opening(), std::move(notice)};
    show(*held, status);
  }
  catalog_.let_go(std::move(left));
  return status;
}

}  // namespace vorlen::library
