#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalog/store/cull_state.h"
#include "catalog/store/edit_error.h"
#include "catalog/store/logical_photo.h"
#include "files/descriptor.h"

// What the sidebar says about shoots. Every count is of logical photos.
namespace vorlen::catalog {

// A shoot's place in the list, which runs from the most recently active.
struct ShootKey {
  std::int64_t activity = 0;  // Seconds since 1970.
  std::int64_t id = 0;
};

// Counters that rise with every change to what the list shows of a shoot's photos, whoever made
// it: while they stand, a summary read before is as the shoot's photos are.
struct ShootRevisions {
  std::int64_t membership = 0;
  std::int64_t decision = 0;
  std::int64_t photos = 0;

  bool operator==(const ShootRevisions&) const = default;
};

struct ShootRecord {
  ShootKey key;
  std::string uid;
  std::string name;
  std::optional<ImageId> cover_image_id;
  std::int64_t cull_passes = 0;
  bool cull_skipped = false;
  std::optional<std::string> description;
  std::optional<std::string> genre;
  std::optional<std::string> color;
  ShootRevisions revisions;
};

// A shoot without a stored cover gets its earliest pick here, or else its earliest photo.
struct ShootSummary : ShootRecord {
  int cover_rotation = 0;
  std::optional<ImageId> cover_pair_id;  // The cover's other file, if it is one of a pair.
  std::int64_t photo_count = 0;
  std::int64_t pick_count = 0;
  std::optional<std::int64_t> earliest_capture;
  bool decided = false;                 // About any photo.
  std::optional<std::int64_t> root_id;  // If one root holds all its photos.
  bool all_missing = false;
};

// A logical photo of a shoot, as what the list shows of the shoot is summed from it.
struct ShootPhoto {
  ImageId id = 0;  // The owner's.
  std::optional<ImageId> partner;
  std::optional<std::int64_t> capture_ts;
  std::int64_t root_id = 0;
  CullState cull = CullState::unflagged;
  bool missing = false;

  bool is_pick() const { return cull == CullState::pick; }
  auto time_rank() const { return std::tuple(!capture_ts, capture_ts, id); }
  auto cover_rank() const { return std::pair(!is_pick(), time_rank()); }
};

// A shoot's summary with what a decision moves it by, so that a decision on some of its photos
// reads only those photos, and with its photos, so that photos joining or leaving it need not read
// the others.
struct ShootTally {
  ShootSummary summary;
  std::vector<ImageId> ids;        // Its logical photos, in ascending order.
  std::vector<CullState> culls;    // Theirs, in the same order.
  std::vector<ShootPhoto> photos;  // The same, as they are.
  std::vector<ImageId> members;    // The files that the shoot holds, in ascending order.
  std::int64_t unflagged = 0;
  bool cover_chosen = false;  // The cover is the earliest pick or photo rather than a stored one.
  std::optional<std::int64_t> cover_capture;  // Of a chosen cover, to rank the others by.
};

// A logical photo as a decision left it.
struct DecidedPhoto {
  ImageId id = 0;
  CullState cull = CullState::unflagged;
  std::optional<std::int64_t> capture_ts;
};

// Reads every photo of the shoot.
SqlResult<ShootTally> tally_shoot(sqlite::Connection& db, const ShootRecord& record);
// The photos of `ids` that the tally holds, as they are now.
SqlResult<std::vector<DecidedPhoto>> decided_photos(sqlite::Connection& db, const ShootTally& tally,
                                                    ImageIds ids);
// Moves the tally by those photos, and reads its cover again where that may have changed: the
// whole shoot only when the earliest pick lost its pick.
SqlResult<void> move_tally(sqlite::Connection& db, ShootTally& tally,
                           std::span<const DecidedPhoto> decided);

// Brings the tally to the photos that the shoot holds now, where nothing that the shoot's
// revisions tell of but its membership changed since it was summed: reads which files it holds,
// the photos of those that joined it, and the cover where that changed.
SqlResult<void> follow_membership(sqlite::Connection& db, ShootTally& tally,
                                  const ShootRecord& record);

// `limit` is kept between 1 and 500.
SqlResult<std::vector<ShootRecord>> list_shoot_records(sqlite::Connection& db,
                                                       std::optional<ShootKey> after,
                                                       std::uint32_t limit);
// Reads every photo of the shoot.
SqlResult<ShootSummary> summarize_shoot(sqlite::Connection& db, const ShootRecord& record);
// `list_shoot_records` with each one summarized.
SqlResult<std::vector<ShootSummary>> list_shoots(sqlite::Connection& db,
                                                 std::optional<ShootKey> after,
                                                 std::uint32_t limit);
// In the order of `uids`, leaving out those that name no shoot.
SqlResult<std::vector<ShootSummary>> shoot_cull_facts(sqlite::Connection& db,
                                                      const std::vector<std::string>& uids);

// Whether every photo of the shoot was set aside, another file having taken each one's place.
SqlResult<bool> all_set_aside(sqlite::Connection& db, std::int64_t shoot_id);

// The row ids of the shoots that hold any of these logical photos, in no order.
SqlResult<std::vector<std::int64_t>> shoots_of_photos(sqlite::Connection& db, ImageIds ids);
// The row ids of the shoots whose stored cover is a file of any of these logical photos.
SqlResult<std::vector<std::int64_t>> shoots_covered_by(sqlite::Connection& db, ImageIds ids);

// The revisions of the shoots with these row ids, by id; a shoot that is gone is left out.
SqlResult<std::vector<std::pair<std::int64_t, ShootRevisions>>> shoot_revisions(
    sqlite::Connection& db, std::span<const std::int64_t> ids);

SqlResult<std::int64_t> count_shoots(sqlite::Connection& db);
SqlResult<std::int64_t> count_library_photos(sqlite::Connection& db);

// The library's files in blocks of ids, each with a counter that rises whenever the number of
// photos owned by its files may change, whoever changed it.
struct PhotoBlock {
  std::int64_t block = 0;
  std::int64_t revision = 0;
};
SqlResult<std::vector<PhotoBlock>> photo_blocks(sqlite::Connection& db);
// The logical photos whose owners lie in the block: the library's count is the sum over blocks.
SqlResult<std::int64_t> count_block_photos(sqlite::Connection& db, std::int64_t block);

struct RootInfo {
  std::int64_t id = 0;
  std::string path;
  std::optional<std::string> label;

  bool operator==(const RootInfo&) const = default;
};

// The roots that are folders, as opposed to the phone's cloud.
SqlResult<std::vector<RootInfo>> root_infos(sqlite::Connection& db);

// The deepest folder that holds all of a shoot's files; nothing unless they lie in one root.
Edited<std::optional<Path>> shoot_folder_path(sqlite::Connection& db, std::string_view uid);

// Whether originals from the phone have yet to be placed in the library.
SqlResult<bool> awaits_phone_originals(sqlite::Connection& db, std::string_view shoot_uid);
SqlResult<std::vector<std::string>> first_image_uids(sqlite::Connection& db, std::int64_t shoot_id,
                                                     std::uint32_t limit);

}  // namespace vorlen::catalog
