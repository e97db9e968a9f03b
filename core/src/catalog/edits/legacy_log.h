#pragma once

#include <optional>
#include <string>

#include "catalog/edits/selection.h"
#include "catalog/edits/transaction.h"

namespace vorlen::catalog {

using OptionalText = std::optional<std::string>;

// Writes edits to the change log in the vocabulary of version 1.3. It does nothing in an ordinary
// library, and nothing about a photo that 1.3 never knew.
class LegacyLog {
 public:
  LegacyLog(sqlite::Connection& db, LibraryMode mode)
      : db_(db), active_(mode != LibraryMode::normal) {}

  Edited<void> cull(const ImageRef& photo, const OptionalText& before, const OptionalText& after);

  // Of a row that has just been inserted.
  Edited<void> shoot_created(const std::string& uid);
  Edited<void> shoot_field(const std::string& uid, std::string_view field,
                           const OptionalText& before, const OptionalText& after);
  Edited<void> shoot_cover(const std::string& uid, std::optional<ImageId> before,
                           std::optional<ImageId> after);
  Edited<void> scene_name(const std::string& uid, const std::string& before,
                          const std::string& after);

  // Both while the membership row exists.
  Edited<void> joined(const std::string& shoot_uid, const ImageRef& photo);
  Edited<void> leaving(const std::string& shoot_uid, const ImageRef& photo);

 private:
  SqlResult<bool> covers(const ImageRef& photo);

  sqlite::Connection& db_;
  bool active_;
};

}  // namespace vorlen::catalog
