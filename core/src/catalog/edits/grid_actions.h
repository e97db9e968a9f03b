#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalog/edits/selection.h"

// Putting a selection into a shoot. A RAW file and its JPEG always travel together.
namespace vorlen::catalog {

struct AddToShootRequest {
  std::vector<ImageId> image_ids;
  std::optional<std::string> target_shoot_uid;  // A new shoot when there is none.
};

struct MoveToShootRequest {
  std::vector<ImageId> image_ids;
  // The shoot that the photos leave. Without one they leave every shoot but the target.
  std::optional<std::string> source_shoot_uid;
  std::optional<std::string> target_shoot_uid;  // A new shoot when there is none.
  bool confirmed = false;                       // The user agreed to several shoots losing photos.
};

struct EditResult {
  std::optional<std::string> created_uid;
  bool changed = false;
};

Edited<EditResult> add_to_shoot(sqlite::Connection& db, const AddToShootRequest& request);
// The shoots that the photos, with the files that travel with them, are in: those that a move
// without a source takes them out of, the target among them if it holds any. Changes nothing.
Edited<std::vector<std::string>> shoots_of_selection(sqlite::Connection& db, ImageIds ids);
// A shoot whose cover leaves has none afterwards, and one that is left empty stays.
Edited<EditResult> move_to_shoot(sqlite::Connection& db, const MoveToShootRequest& request);

}  // namespace vorlen::catalog
