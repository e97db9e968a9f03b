#pragma once

#include "base/clock.h"
#include "files/identity.h"
#include "files/labels.h"
#include "files/protected_library.h"

// Folders that the user chose to have copies written to. Each is pinned by its identity, so that
// another folder or drive at the same path is never taken for it.
namespace vorlen::files {

struct PinnedLocation {
  std::uint32_t version = 1;
  std::string path;
  SourceIdentity identity;

  bool operator==(const PinnedLocation&) const = default;
};
JSON_RECORD(PinnedLocation, version, path, identity);

// A location that is there now. Everything is written through `dir`.
struct VerifiedLocation {
  Dir dir;
  Path path;
  std::optional<std::uint64_t> free_bytes;
  bool network = false;
};

struct ChosenLocation {
  PinnedLocation pinned;
  VerifiedLocation verified;
};

enum class LocationError {
  not_a_folder,
  protected_,
  overlaps_source,
  may_same_as_source,
  unavailable,
  changed,
  damaged,
  cannot_publish_safely,
  probe_cleanup,
};

std::string_view message_of(LocationError error);

template <class T>
using LocationResult = Result<T, LocationError>;

// What locations are judged against. By default, what holds for the application at this moment.
struct Surroundings {
  ProtectedLibrary protected_library = ProtectedLibrary::vorlen_source_library();
  MountTable mounts = read_mount_table();
};

// Accepts a folder that is clear of the protected library and of all `sources`, and on which files
// can be published safely.
LocationResult<ChosenLocation> pin_location(const Path& folder, const std::vector<Path>& sources,
                                            const Surroundings& around = {});
// `unavailable` while it is not there, `changed` when another folder is.
LocationResult<VerifiedLocation> verify_location(const PinnedLocation& location,
                                                 const Surroundings& around = {});

// How long a look at a location may take before its drive is taken as one that does not answer. A
// disk that sleeps has spun up by then, and a command that waits for it still answers before the
// quit gives up on the page.
inline constexpr Duration location_look_limit = std::chrono::seconds(3);
// `verify_location`, or nothing when its drive has not answered within `limit`; the look is then
// left to end by itself.
std::optional<LocationResult<VerifiedLocation>> verify_location_within(
    Duration limit, const PinnedLocation& location, const Surroundings& around = {});

// `pin_location` through the folder's drive, or nothing when that has not answered within `limit`;
// the look, and the probe that it writes and removes, are then left to end by themselves, and what
// they find is not kept.
std::optional<LocationResult<ChosenLocation>> pin_location_within(Duration limit,
                                                                  const Path& folder,
                                                                  const std::vector<Path>& sources,
                                                                  const Surroundings& around = {});

// Nothing when the file is missing or holds no JSON object; `damaged` when it is unusable
// otherwise.
LocationResult<std::optional<PinnedLocation>> read_pinned(const Path& file);
IoResult<void> write_pinned(const Path& file, const PinnedLocation& location);

struct ProposedLocation {
  std::vector<DisplayLabel> labels;
  std::optional<std::uint64_t> free_bytes;
};

// Describes Pictures/Vorlen in the home folder without making it.
LocationResult<ProposedLocation> propose_default_location(const Path& home,
                                                          const Surroundings& around = {});
// Makes and pins that folder. Nothing is made inside a source.
LocationResult<ChosenLocation> create_default_location(const Path& home,
                                                       const std::vector<Path>& sources,
                                                       const Surroundings& around = {});

}  // namespace vorlen::files
