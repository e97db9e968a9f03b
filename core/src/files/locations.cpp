/*
 * Opens a folder and turns it into a location for copies, or into the reason why it cannot be one.
 * Pinning takes the folder through the guard, the sources, the publish probe and its identity, in
 * that order; verifying opens it anew, guards it again and compares the identity with the stored
 * one. The first check that fails ends the call with its error. Variants with a limit run the same
 * functions through the folder's drive.
 */
#include "files/locations.h"

#include "base/text.h"
#include "base/unicode.h"
#include "files/drive.h"
#include "files/overlap.h"
#include "files/publish_probe.h"
#include "files/replace_file.h"

namespace vorlen::files {
namespace {

constexpr std::string_view default_folder = "Pictures/Vorlen";

// Goes on with the path that the guard returns, not the one passed in. `unopenable` lets a new
// choice fail as `not_a_folder` and a known location as `unavailable`; whatever the guard fails
// with becomes `protected_`.
LocationResult<VerifiedLocation> open_guarded(const Path& folder, LocationError unopenable,
                                              const Surroundings& around) {
  Dir dir = TRY(Dir::open(folder).or_error(unopenable));
  Path path = TRY(guard_handle(dir, folder, around.protected_library, around.mounts)
                      .or_error(LocationError::protected_));
  // Failing to learn the space refuses nothing: it is passed on as no value, which is not 0 bytes
  // free.
  const IoResult<DiskSpace> space = dir.space();
  const bool network = volume_class(path, around.mounts) == VolumeClass::network;
  return VerifiedLocation{std::move(dir), std::move(path),
                          space ? std::optional(space->available) : std::nullopt, network};
}

// The first source that is not apart decides the error. The limit is handed over anew for each
// source, so it bounds one comparison and not the loop.
LocationResult<void> refuse_sources(const Path& folder, const std::vector<Path>& sources,
                                    const MountTable& mounts) {
  for (const Path& source : sources) {
    switch (source_overlap_within(location_look_limit, source, folder, mounts)) {
      case SourceOverlap::apart: continue;
      case SourceOverlap::same_share: return fail(LocationError::may_same_as_source);
      case SourceOverlap::overlaps: return fail(LocationError::overlaps_source);
    }
  }
  return {};
}

// A folder that cannot be written to fails later, at the first copy, with a better error.
LocationResult<void> require_safe_publishing(const Dir& dir) {
  switch (check_atomic_publish(dir)) {
    case AtomicPublish::unsupported: return fail(LocationError::cannot_publish_safely);
    case AtomicPublish::cleanup_failed: return fail(LocationError::probe_cleanup);
    default: return {};
  }
}

}  // namespace

std::string_view message_of(LocationError error) {
  switch (error) {
    case LocationError::not_a_folder: return "not a usable folder";
    case LocationError::protected_: return "that folder cannot be used";
    case LocationError::overlaps_source: return "overlaps a source";
    case LocationError::may_same_as_source: return "may be the same place as a source";
    case LocationError::unavailable: return "not available";
    case LocationError::changed: return "not the folder that was chosen";
    case LocationError::damaged: return "setting damaged";
    case LocationError::cannot_publish_safely: return "cannot publish copies safely";
    case LocationError::probe_cleanup: return "the check could not clean up";
  }
  // Reaching this is undefined behaviour, so a new error needs its own case above.
  std::unreachable();
}

LocationResult<ChosenLocation> pin_location(const Path& folder, const std::vector<Path>& sources,
                                            const Surroundings& around) {
  VerifiedLocation location = TRY(open_guarded(folder, LocationError::not_a_folder, around));
  if (!unicode::is_valid(location.path.native()))
    return fail(LocationError::not_a_folder);  // It could not be stored.
  // Has to come before the probe, which writes into the folder: nothing may be written inside a
  // source.
  TRY(refuse_sources(location.path, sources, around.mounts));
  TRY(require_safe_publishing(location.dir));
  // Taken from the open handle, so it belongs to the folder just checked even if the path names
  // another by now.
  const SourceIdentity identity = TRY(
      SourceIdentity::of_dir(location.dir, around.mounts).or_error(LocationError::not_a_folder));
  return ChosenLocation{{.path = location.path, .identity = identity}, std::move(location)};
}

LocationResult<VerifiedLocation> verify_location(const PinnedLocation& location,
                                                 const Surroundings& around) {
  VerifiedLocation found = TRY(open_guarded(location.path, LocationError::unavailable, around));
  const SourceIdentity identity =
      TRY(SourceIdentity::of_dir(found.dir, around.mounts).or_error(LocationError::unavailable));
  // Suppose a drive was pinned at /mnt/card and only the bare folder is left there. It opens, but
  // with another identity: empty, it gives `unavailable`; with a file in it, `changed`.
  if (identity.same_as(location.identity)) return found;
  // The empty folder on which a drive is usually mounted is no other location, but an absent one.
  return fail(is_drive_connected(location.path, around.mounts) ? LocationError::changed
                                                               : LocationError::unavailable);
}

std::optional<LocationResult<VerifiedLocation>> verify_location_within(
    Duration limit, const PinnedLocation& location, const Surroundings& around) {
  // Captured by copy, because the look can outlast this call, and with it the caller's references,
  // once the limit has passed.
  return drive_of(location.path)->call(limit, [location, around] {
    return verify_location(location, around);
  });
}

std::optional<LocationResult<ChosenLocation>> pin_location_within(Duration limit,
                                                                  const Path& folder,
                                                                  const std::vector<Path>& sources,
                                                                  const Surroundings& around) {
  return drive_of(folder)->call(
      limit, [folder, sources, around] { return pin_location(folder, sources, around); });
}

LocationResult<std::optional<PinnedLocation>> read_pinned(const Path& file) {
  const IoResult<std::string> stored = read_text(file);
  if (!stored && stored.error().kind != IoErrorKind::not_found) return fail(LocationError::damaged);
  // Text such as `/a/path` counts as nothing stored, while `{"version":1` starts an object and
  // fails below as damaged.
  if (!stored || !text::trim(*stored).starts_with('{')) return std::nullopt;
  PinnedLocation location =
      TRY(json::read<PinnedLocation>(*stored).or_error(LocationError::damaged));
  // Raising the default in `PinnedLocation` makes files stored with the earlier number damaged,
  // unless this line admits them.
  if (location.version != PinnedLocation().version) return fail(LocationError::damaged);
  return location;
}

IoResult<void> write_pinned(const Path& file, const PinnedLocation& location) {
  return replace_file(file, json::write(location));
}

LocationResult<ProposedLocation> propose_default_location(const Path& home,
                                                          const Surroundings& around) {
  const VerifiedLocation parent = TRY(open_guarded(home, LocationError::not_a_folder, around));
  // The space is that of the home folder, as the proposed one may not exist yet.
  return ProposedLocation{label_parts(parent.path / default_folder), parent.free_bytes};
}

LocationResult<ChosenLocation> create_default_location(const Path& home,
                                                       const std::vector<Path>& sources,
                                                       const Surroundings& around) {
  const VerifiedLocation parent = TRY(open_guarded(home, LocationError::not_a_folder, around));
  const Path folder = parent.path / default_folder;
  // Asked before anything is made; `pin_location` asks again, but only once the folder exists.
  TRY(refuse_sources(folder, sources, around.mounts));
  TRY(parent.dir.ensure_dir(default_folder).or_error(LocationError::not_a_folder));
  // Only the home folder has been guarded so far; what was made or found beneath it is opened and
  // judged here.
  return pin_location(folder, sources, around);
}

}  // namespace vorlen::files
