/*
 * Keeps watch on the folders of a copy while it runs. `Source::is_gone` and `Destination::check`
 * look at the disk afresh on each call, and `Whereabouts::Visit` marks the folder being worked in
 * for as long as it lives.
 */
#include "import/copy/plan.h"

#include <algorithm>

#include "files/overlap.h"

namespace vorlen::import::copy {

// A null `whereabouts` makes the visit do nothing. Otherwise the former folder is kept in
// `before_`, so nested visits must end in reverse order to lead back correctly.
Whereabouts::Visit::Visit(const Whereabouts* whereabouts, Path folder) : whereabouts_(whereabouts) {
  if (whereabouts_ != nullptr) before_ = whereabouts_->at_.exchange(std::move(folder));
}

Whereabouts::Visit::~Visit() {
  if (whereabouts_ != nullptr) whereabouts_->at_.exchange(std::move(before_));
}

bool Source::is_gone(ImportEnv& env) const {
  const Path mounted_at = files::volume_key(path, files::read_mount_table());
  // An empty key on either side proves nothing, so `source_gone` then decides alone.
  const bool is_unmounted =
      !mounted_at.empty() && !mount_point.empty() && mounted_at != mount_point;
  return is_unmounted || env.source_gone(*dir);
}

GuardVerdict Destination::check() const {
  const files::Surroundings around;
  if (const auto found = files::verify_location(pinned, around); !found) {
    return found.error() == files::LocationError::unavailable ? GuardVerdict::gone
                                                              : GuardVerdict::changed;
  }
  // The path can check out while the open handle stands for another folder, so the handle's
  // identity is compared too.
  const auto held = files::SourceIdentity::of_dir(*dir, around.mounts);
  if (!held) return GuardVerdict::gone;
  if (!held->same_as(pinned.identity)) return GuardVerdict::changed;

  const bool overlaps = std::ranges::any_of(apart_from, [&](const Path& other) {
    // A card that was pulled overlaps nothing; that it is gone is found where it is read.
    return files::stat_path(other) &&
           (files::copy_destination_overlaps_source(other, pinned.path, around.mounts) ||
            files::handle_overlaps_source(*dir, other));
  });
  return overlaps ? GuardVerdict::overlaps_source : GuardVerdict::ok;
}

}  // namespace vorlen::import::copy
