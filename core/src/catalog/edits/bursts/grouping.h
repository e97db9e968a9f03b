#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalog/store/logical_photo.h"

// Deciding which frames of a shoot form bursts. Nothing here writes.
namespace vorlen::catalog::bursts {

struct Candidate {
  ImageId id = 0;
  std::optional<std::int64_t> capture_ts;
  std::optional<std::int64_t> camera_id;
  std::optional<std::string> phash;
  std::optional<double> focal_length;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  // The capture time is the file's own, since the photo said none.
  bool dated_by_file = false;
};

// Whether `next` can join a run that began with `anchor` and has come as far as `last`. Only the
// capture time is required; any other fact counts when both frames have it. A frame dated by its
// file and from an unknown camera joins no run: files copied together share their time, and
// nothing else would keep such frames apart.
bool compatible(const Candidate& anchor, const Candidate& last, const Candidate& next);

// Logical photos in position order.
using Group = std::vector<ImageId>;

// The runs of the shoot's frames, followed by the groups that the photographer once chose from,
// as far as their frames are in no run. A photo is in one group at most.
SqlResult<std::vector<Group>> plan_groups(sqlite::Connection& db, std::int64_t shoot_id);

// A digest of everything in the shoot that `plan_groups` and the burst list depend on.
SqlResult<std::string> fingerprint(sqlite::Connection& db, std::int64_t shoot_id);

}  // namespace vorlen::catalog::bursts
