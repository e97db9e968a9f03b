#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalog/store/logical_photo.h"

// Runs of near-identical frames. Readers always see one whole grouping of a shoot, also while it
// is being rebuilt.
namespace vorlen::catalog::bursts {

constexpr std::size_t min_frames = 2;
constexpr std::size_t max_frames = 32;

struct Member {
  ImageId id = 0;  // Of the logical photo.
  std::string uid;
  std::int64_t position = 0;
  bool missing = false;
};

struct Burst {
  std::int64_t id = 0;
  std::int64_t shoot_id = 0;
  std::string shoot_uid;
  std::vector<Member> members;  // Never empty.
  // More than there are members when frames have gone since the best was chosen.
  std::size_t expected_count = 0;
  bool incomplete = false;  // A frame has gone, or its file is missing.
  std::optional<ImageId> preferred;

  std::vector<ImageId> frame_ids() const;
};

// By id.
SqlResult<std::vector<Burst>> list(sqlite::Connection& db, std::int64_t shoot_id);
SqlResult<std::optional<Burst>> get(sqlite::Connection& db, std::int64_t burst_id);

// A row of `image_groups` that parts the old groups, with smaller ids, from those of a rebuild.
struct Marker {
  // Stored as the row's `algo_version`.
  enum class State { writing = -1, complete = -2 };

  std::int64_t id = 0;
  State state = State::writing;
};

// The ids between `above` and `below`, both left out.
struct GroupRange {
  std::int64_t above;
  std::int64_t below;
};

SqlResult<std::optional<Marker>> active_marker(sqlite::Connection& db, std::int64_t shoot_id);
// The groups that readers do not see, and that are to be deleted.
GroupRange losing_side(const Marker& marker);

}  // namespace vorlen::catalog::bursts
