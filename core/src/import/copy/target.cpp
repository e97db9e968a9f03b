/*
 * Puts files into the destination without replacing what is there. A file is created under a
 * temporary name, and `publish` then renames it to its final one. Both go through chains of open
 * folders, cached by folder path, while cached listings answer which names would collide. When an
 * operation fails, the destination is checked again, so that a lost drive pauses the run instead
 * of failing file after file.
 */
#include "import/copy/target.h"

#include <algorithm>
#include <ranges>

#include "base/text.h"
#include "files/contained.h"
#include "files/device_error.h"
#include "files/names.h"
#include "files/publish_probe.h"
#include "import/copy/safe_names.h"

namespace vorlen::import::copy {
namespace {

using files::TempRemoval;
using ledger::FileError;

// Applies to chains and listings separately. A full cache is emptied as a whole before the next
// folder goes in.
constexpr std::size_t max_cached_folders = 128;

// For "a/b" the chain holds the folders root, a and b, and the names a and b. `dirs` is thus
// always one longer than `names`, which `is_intact` relies on. Each folder is reached from the one
// opened before it, not by its full path.
IoResult<Chain> open_chain(const files::Dir& root, std::string_view folder) {
  Chain chain;
  chain.dirs.push_back(TRY(root.duplicate()));
  if (folder.empty()) return chain;
  for (const std::string_view name : text::split(folder, '/')) {
    chain.dirs.push_back(TRY(files::create_dir_nofollow(chain.folder(), name)));
    chain.names.emplace_back(name);
  }
  return chain;
}

}  // namespace

// Goes from the deepest folder up to the root and ends at the first failure.
IoResult<void> Chain::flush() const {
  for (const files::Dir& dir : std::views::reverse(dirs)) TRY(dir.sync());
  return {};
}

// Compares the folder that each name leads to now with the one held open. A folder that was moved
// or replaced since makes this false, and so does an identity that cannot be read.
bool Chain::is_intact() const {
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto named = files::child_dir_identity(dirs[i], names[i]);
    const auto held = files::dir_identity(dirs[i + 1]);
    if (!named || !held || *named != *held) return false;
  }
  return true;
}

Step<> Target::guard() const {
  const Whereabouts::Visit here = visit();
  switch (destination_.check()) {
    case GuardVerdict::gone: return fail(pauses_.gone);
    case GuardVerdict::changed: return fail(pauses_.changed);
    case GuardVerdict::overlaps_source: return fail(ImportError::copy_overlaps_source());
    case GuardVerdict::ok: break;
  }
  return {};
}

Step<> Target::prove_usable() const {
  const Whereabouts::Visit here = visit();
  using enum files::AtomicPublish;
  // Comes before the sweeps, so that nothing is removed from a destination that has gone or
  // changed.
  TRY(guard());
  (void)files::sweep_publish_probes(root());
  (void)files::Quarantine::sweep(root(), tag_);
  const files::AtomicPublish found = files::check_atomic_publish(root());
  if (found == supported) return {};
  // The drive may have gone during the probe. Asking again reports that as a pause, not as a lack
  // of support.
  TRY(guard());
  if (found == unsupported) return fail(ImportError::cannot_publish_safely());
  if (found == cleanup_failed) return fail(ImportError::probe_cleanup());
  return {};
}

// Lack of space is tested first and pauses the run, a used-up quota included. Next comes the state
// of the destination, then a device error with a root that no longer answers. Only what is left is
// blamed on the single file.
Fault Target::dest_err(const IoError& error) const {
  if (error.kind == IoErrorKind::storage_full || error.os_error == EDQUOT) {
    return Stop(PauseReason::destination_full);
  }
  if (Step<> guarded = guard(); !guarded) return std::move(guarded).error();
  if (files::is_device_error(error) && !root().metadata()) return Stop(pauses_.gone);
  return FileError::write_failed;
}

// Callers share ownership of the chain, so one they still hold survives when the cache is emptied,
// as can happen between the two lookups in `publish`.
FileStep<std::shared_ptr<const Chain>> Target::chain_of(std::string_view rel) {
  const Whereabouts::Visit here = visit();
  const std::string folder(files::dir_of(rel));
  if (const auto known = chains_.find(folder); known != chains_.end()) return known->second;
  auto chain = std::make_shared<const Chain>(TRY(judge(open_chain(root(), folder))));
  if (chains_.size() >= max_cached_folders) chains_.clear();
  return chains_[folder] = std::move(chain);
}

// The pointer leads into the cache and is good only until a later call empties it. Names are read
// before the entry is made, so a failed read leaves no empty listing behind.
FileStep<Target::Listing*> Target::listing_of(std::string_view rel) {
  const std::string folder(files::dir_of(rel));
  if (const auto known = listings_.find(folder); known != listings_.end()) return &known->second;
  const std::shared_ptr<const Chain> chain = TRY(chain_of(rel));
  std::vector<std::string> names = TRY(judge(chain->folder().names()));
  if (listings_.size() >= max_cached_folders) listings_.clear();
  Listing& listing = listings_[folder];
  for (std::string& name : names) {
    // Temporary files with this tag are left out, as they must not count as collisions.
    if (!files::is_temp_name(name, tag_)) listing.emplace(collision_key(name), std::move(name));
  }
  return &listing;
}

// Several names can share a key: where a disk holds both "A.jpg" and "a.jpg", asking for either
// returns both.
FileStep<std::vector<std::string>> Target::colliding_with(std::string_view rel) {
  const Whereabouts::Visit here = visit();
  const Listing* listing = TRY(listing_of(rel));
  std::vector<std::string> paths;
  for (auto [at, end] = listing->equal_range(collision_key(files::name_of(rel))); at != end; ++at) {
    paths.push_back(files::join(files::dir_of(rel), at->second));
  }
  return paths;
}

FileStep<files::File> Target::create_temp(std::string_view rel, ledger::TempRecord& temp,
                                          const RecordTemp& record) {
  const Whereabouts::Visit here = visit();
  const std::shared_ptr<const Chain> chain = TRY(chain_of(rel));
  const std::string name = files::temp_name(tag_);
  temp = {files::join(files::dir_of(rel), name)};
  // Recorded before the file exists, so that an interrupted run leaves no file the record doesn't
  // name. The identity can only follow after creation; without it `try_remove` leaves the file in
  // place.
  TRY(record());
  files::File file = TRY(judge(chain->folder().create_new(name)));
  temp.identify(TRY(judge(file.metadata())).id);
  TRY(record());
  return file;
}

// Answers false if the name is already taken; the temporary file then keeps its own name.
FileStep<bool> Target::publish(std::string_view temp_rel, std::string_view rel) {
  const Whereabouts::Visit here = visit();
  const std::shared_ptr<const Chain> from = TRY(chain_of(temp_rel));
  const std::shared_ptr<const Chain> to = TRY(chain_of(rel));
  Listing* listing = TRY(listing_of(rel));
  const std::string_view name = files::name_of(rel);
  const IoResult<void> renamed =
      from->folder().rename_noreplace(files::name_of(temp_rel), to->folder(), name);
  if (!renamed && renamed.error().kind != IoErrorKind::already_exists) {
    if (renamed.error().kind != IoErrorKind::unsupported) return fail(dest_err(renamed.error()));
    return fail(FileError::publish_unsupported);
  }
  // Also reached when the name was taken, so that the listing learns of a file that appeared after
  // it was read.
  listing->emplace(collision_key(name), name);
  return renamed.has_value();
}

bool Target::is_temp_name(std::string_view rel) const {
  return files::is_temp_name(files::name_of(rel), tag_);
}

TempRemoval Target::remove_temp(const ledger::TempRecord& temp) {
  const Whereabouts::Visit here = visit();
  const TempRemoval outcome = temp.rel ? try_remove(temp) : TempRemoval::gone;
  // Repeated attempts on the same file list its path only once.
  if (!files::is_cleared(outcome) && std::ranges::count(temps_left_, *temp.rel) == 0) {
    temps_left_.push_back(*temp.rel);
  }
  return outcome;
}

TempRemoval Target::try_remove(const ledger::TempRecord& temp) {
  // On a drive that was pulled every file seems to be gone, and none may be forgotten for that.
  if (destination_.check() == GuardVerdict::gone) return TempRemoval::stuck;
  if (const auto found = if_found(root().stat(*temp.rel)); found && !*found) {
    return TempRemoval::gone;
  }
  const std::optional<files::FileId> identity = temp.identity();
  // Without a recorded identity nothing shows that the file at this path is the one that was
  // created, so it stays.
  if (!identity) return TempRemoval::left_in_place;
  // Opened at the first removal that needs it and then kept for later ones. If opening fails, the
  // next removal tries again.
  if (!quarantine_) {
    IoResult<files::Quarantine> opened = files::Quarantine::open(root(), tag_);
    if (!opened) return TempRemoval::stuck;
    quarantine_.emplace(std::move(*opened));
  }
  return quarantine_->remove_temp(root(), *temp.rel, *identity);
}

}  // namespace vorlen::import::copy
