#pragma once

#include "base/json/value.h"
#include "base/sqlite/connection.h"
#include "catalog/companion/companion.h"
#include "files/descriptor.h"

// Photos that the phone took, which this computer learns of through the cloud.
namespace vorlen::catalog::phone_placement {

// Whether a joined record belongs to a shoot that the phone started: its `_shoots` lists one
// with a "uid" whose "origin" is "phone".
bool is_phone_record(const json::Value& snapshot);

// The root under which the photos of phone shoots stand until their originals are placed.
struct PlacedRoot {
  std::int64_t root_id = 0;
  std::string uid;
  Path path;
};

// Makes the phone's photo known here: its shoot, the cloud root, the photo with its facts, and the
// versions of its fields, so that what the log says next merges with them.
companion::CompanionResult<PlacedRoot> materialize_join(sqlite::Connection& db,
                                                        const Path& installation,
                                                        std::string_view library,
                                                        std::string_view record,
                                                        const json::Value& snapshot);

// Applies again the library's entries that waited for this record.
companion::CompanionResult<void> retry_held(sqlite::Connection& db, std::string_view library,
                                            std::string_view record);

NAMED_ENUM(PlacementStatus, offered, deferred, placing, retrying, placed, unavailable);

PlacementStatus shoot_status(std::string_view prompt_state, bool unavailable,
                             const std::optional<std::string>& retry);

// A phone shoot that the user may keep on this computer.
struct OfferedShoot {
  std::string shoot_uid;
  std::string name;
  std::int64_t photos = 0;
  PlacementStatus status = PlacementStatus::offered;
};

// At most 20: finished placements first, then those not begun, then the rest.
companion::CompanionResult<std::vector<OfferedShoot>> offered_shoots(sqlite::Connection& db);

// Records that the store holds the phone photo's thumbnail or preview, when its hash is the one
// that the photo names for that kind.
companion::CompanionResult<void> mark_cached(sqlite::Connection& db, std::string_view photo,
                                             bool thumb, std::string_view hash);

struct VerifiedHash {
  std::optional<std::string> content_hash;
  std::optional<std::string> final_name;
  std::optional<std::string> state;
  bool placed = false;
};

companion::CompanionResult<std::vector<VerifiedHash>> verified_hashes(sqlite::Connection& db,
                                                                      std::string_view shoot);

// What the placement of a shoot's originals reads.
companion::CompanionResult<std::string> pinned_destination(sqlite::Connection& db,
                                                           std::string_view shoot);
companion::CompanionResult<std::string> root_uid(sqlite::Connection& db, std::int64_t root_id);
// Makes the photo stand for the file placed at `rel_path` in the root. It is on the disk when this
// returns, since the cloud is told next, and a power cut must not then leave the photo unplaced.
companion::CompanionResult<void> link_placed(sqlite::Connection& db, std::string_view photo,
                                             std::int64_t root_id, std::string_view rel_path,
                                             std::string_view name);
companion::CompanionResult<std::int64_t> image_id(sqlite::Connection& db, std::string_view photo);
companion::CompanionResult<bool> has_unplaced(sqlite::Connection& db, std::string_view shoot);
// The library's own roots, without those that only stand for the cloud.
companion::CompanionResult<std::vector<Path>> library_root_paths(sqlite::Connection& db);
// Whether the folder lies below one of the roots; a root itself is not below itself.
bool lies_inside(const Path& destination, const std::vector<Path>& roots);

}  // namespace vorlen::catalog::phone_placement
